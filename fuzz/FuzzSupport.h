#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Fuzz {

// Ends the run with a message when a property does not hold; libFuzzer keeps the input.
void Check(bool condition, const char* what, std::string_view detail = {});

// A directory for the files of one target, on a memory file system where there is one, so
// that the flushes of atomic writes cost little; removed at exit.
const std::string& ScratchDirectory();

// Takes bytes off the front of the input, for the choices a target makes.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : Rest(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t Byte() {
        if (Rest.empty())
            return 0;
        const auto b = static_cast<std::uint8_t>(Rest.front());
        Rest.remove_prefix(1);
        return b;
    }
    // Up to `count` bytes.
    std::string_view Take(std::size_t count) {
        const auto piece = Rest.substr(0, count);
        Rest.remove_prefix(piece.size());
        return piece;
    }
    // Bytes up to the next `separator` (which is dropped), or all that is left.
    std::string_view Until(char separator) {
        const auto at = Rest.find(separator);
        const auto piece = Rest.substr(0, at);
        Rest.remove_prefix(at == std::string_view::npos ? Rest.size() : at + 1);
        return piece;
    }
    std::string_view All() {
        const auto all = Rest;
        Rest = {};
        return all;
    }
    bool Empty() const noexcept { return Rest.empty(); }

private:
    std::string_view Rest;
};

} // namespace Fuzz

#pragma once

#include "Iso8601.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A command to shops and its result, as JSON on the broker:
//   {"id":"…","op":"vol","args":["30%"],"raw":false,"expires":"2026-12-17T15:00:00Z"}
//   {"id":"…","ok":true,"reason":""}
// "op" and "args" are sonvexctl's command word and its arguments; "raw" is its --raw;
// "expires" may be left out (the command never expires).
namespace Fleet {

// A command message that cannot be read; `Id` is its id where one could be read.
class CommandError : public std::runtime_error {
public:
    CommandError(const std::string& reason, std::string id)
        : std::runtime_error(reason), Id(std::move(id)) {}
    std::string Id;
};

inline constexpr std::size_t MaxIdLength = 128;
inline constexpr std::size_t MaxCommandBytes = 16384;

struct Command {
    std::string Id;
    std::string Op;
    std::vector<std::string> Args;
    bool Raw = false;
    std::optional<WallTime> Expires;
};

struct Result {
    std::string Id;
    bool Ok = false;
    std::string Reason;
};

// Whether an id can be kept: 1..128 printable bytes, no blank or control character.
bool ValidId(std::string_view id) noexcept;

std::string ComposeCommand(const Command& command);
// Throws CommandError.
Command ParseCommand(std::string_view json);

std::string ComposeResult(const Result& result);
// Nothing for a message that is no result.
std::optional<Result> ParseResult(std::string_view json);

// A fresh random id (128 bits, hex).
std::string NewId();

} // namespace Fleet

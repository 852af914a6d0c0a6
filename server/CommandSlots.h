#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

// The command mailbox: 51 slots, filled lowest free first by the connection threads and
// emptied lowest occupied first by the player thread, so commands run in slot order.
class CommandSlots {
public:
    static constexpr std::size_t Count = 51;

    // Stores a non-empty line in the lowest free slot; false when every slot is taken (the
    // line is dropped).
    bool Put(std::string line);

    // Empties the lowest occupied slot and returns its line.
    std::optional<std::string> Take();

    std::size_t Waiting() const;

private:
    /** This lock protects Slots; an empty text marks a free slot. */
    mutable std::mutex Lock;
    std::array<std::string, Count> Slots;
};

#include "CommandSlots.h"

#include <algorithm>

bool CommandSlots::Put(std::string line) {
    if (line.empty())
        return false;
    const std::lock_guard guard(Lock);
    for (auto& slot : Slots) {
        if (slot.empty()) {
            slot = std::move(line);
            return true;
        }
    }
    return false;
}

std::optional<std::string> CommandSlots::Take() {
    const std::lock_guard guard(Lock);
    for (auto& slot : Slots) {
        if (!slot.empty()) {
            std::string line = std::move(slot);
            slot.clear();
            return line;
        }
    }
    return std::nullopt;
}

std::size_t CommandSlots::Waiting() const {
    const std::lock_guard guard(Lock);
    return static_cast<std::size_t>(
        std::count_if(Slots.begin(), Slots.end(), [](const auto& slot) { return !slot.empty(); }));
}

#pragma once

#include "LineFramer.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

// The received lines of one connection, in order. An empty line is kept as an empty text,
// because the pump treats it like a read that found nothing: it ends a chain of folder or
// schedule lines. Lines over the protocol's limit are dropped by the framer.
class TLineQueue {
public:
    void Feed(std::string_view bytes);

    // The next received line (possibly empty), or nothing when no line is complete.
    std::optional<std::string> Take();

    std::size_t Size() const noexcept { return Lines.size(); }
    std::size_t Overflows() const noexcept { return Framer.Overflows(); }

private:
    void Drain();

    Protocol::LineFramer Framer;
    std::deque<std::string> Lines;
    std::size_t LineBytes = 0; // bytes of the current unfinished line
    bool LineStartsWithCR = false;
};

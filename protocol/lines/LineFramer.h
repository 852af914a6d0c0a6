#pragma once

#include "Messages.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace Protocol {

// Cuts a received byte stream into lines: split at LF, drop one CR before it, keep other CRs,
// skip empty lines. A trailing piece without LF is never delivered. A line longer than the
// limit is not delivered either: its bytes are dropped as they arrive, up to its LF, so the
// reader neither keeps failing on the same bytes nor buffers without bound. Overflows()
// counts such a line once Next() has reached its place in the stream, so a reader that closes
// the connection on an overflow still gets every good line sent before it.
class LineFramer {
public:
    explicit LineFramer(std::size_t maxLength = MaxLineLength) : MaxLength(maxLength) {}

    void Feed(std::string_view bytes);

    // The next complete line, or nothing when no complete line is buffered.
    std::optional<std::string> Next();

    // Whether a complete line is buffered and not taken yet.
    bool HasLine() const noexcept { return Start < Tail; }

    // Lines refused for their length so far.
    std::size_t Overflows() const noexcept { return OverflowCount; }

    // Bytes held for lines that are not complete yet or not taken yet.
    std::size_t Buffered() const noexcept { return Buffer.size() - Start; }

private:
    void Refuse();
    void Compact();

    std::size_t MaxLength;
    std::string Buffer;
    std::size_t Start = 0;   // first byte not yet delivered
    std::size_t Tail = 0;    // first byte after the last LF in Buffer: the incomplete line
    bool Discarding = false; // inside an overlong line, dropping bytes up to its LF
    // Places in Buffer where a refused line was; Next() counts them when it gets there.
    std::deque<std::size_t> Refused;
    std::size_t OverflowCount = 0;
};

} // namespace Protocol

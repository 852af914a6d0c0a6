#pragma once

#include "Messages.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Protocol {

// Cuts a received byte stream into lines: split at LF, drop one CR before it, keep other CRs,
// skip empty lines. A trailing piece without LF is never delivered. A line longer than the
// limit is not delivered either: its bytes are dropped up to its LF and Overflows() counts it,
// so the reader neither keeps failing on the same bytes nor buffers without bound.
class LineFramer {
public:
    explicit LineFramer(std::size_t maxLength = MaxLineLength) : MaxLength(maxLength) {}

    void Feed(std::string_view bytes);

    // The next complete line, or nothing when no complete line is buffered.
    std::optional<std::string> Next();

    // Lines refused for their length so far.
    std::size_t Overflows() const noexcept { return OverflowCount; }

    // Bytes held for lines that are not complete yet.
    std::size_t Buffered() const noexcept { return Buffer.size() - Start; }

private:
    void Compact();

    std::size_t MaxLength;
    std::string Buffer;
    std::size_t Start = 0;      // first byte not yet delivered
    std::size_t Scanned = 0;    // bytes from Start already known to hold no LF
    bool Discarding = false;    // inside an overlong line, dropping bytes up to its LF
    std::size_t OverflowCount = 0;
};

} // namespace Protocol

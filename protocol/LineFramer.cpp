/*
 * Turns chunks of any size into whole lines: Feed appends to one buffer, and Next searches it for
 * the next LF. Start and Scanned carry the position from call to call. An overlong piece is
 * noticed only in Next, which then makes Feed drop input up to the next LF.
 */
#include "LineFramer.h"

namespace Protocol {

void LineFramer::Feed(std::string_view bytes) {
    while (!bytes.empty() && Discarding) {
        const auto lf = bytes.find('\n');
        if (lf == std::string_view::npos)
            return;
        bytes.remove_prefix(lf + 1);
        Discarding = false;
    }
    Buffer.append(bytes);
}

std::optional<std::string> LineFramer::Next() {
    for (;;) {
        // Resumes behind the bytes already searched, so a long line arriving in small chunks is
        // not rescanned from its beginning.
        const auto lf = Buffer.find('\n', Start + Scanned);
        if (lf == std::string::npos) {
            Scanned = Buffer.size() - Start;
            if (Scanned > MaxLength) {
                // The line already exceeds the limit: drop it and the rest of it still to come.
                ++OverflowCount;
                Buffer.clear();
                Start = Scanned = 0;
                Discarding = true;
            }
            Compact();
            return std::nullopt;
        }
        std::size_t length = lf - Start;
        const std::size_t begin = Start;
        Start = lf + 1;
        Scanned = 0;
        if (length > MaxLength) {
            ++OverflowCount;
            continue;
        }
        // The CR goes after the length test, so it counts toward the limit.
        if (length > 0 && Buffer[begin + length - 1] == '\r')
            --length;
        if (length == 0)
            continue;
        std::string line = Buffer.substr(begin, length);
        Compact();
        return line;
    }
}

void LineFramer::Compact() {
    if (Start == Buffer.size()) {
        Buffer.clear();
        Start = 0;
    } else if (Start > 4096 && Start * 2 > Buffer.size()) {
        Buffer.erase(0, Start);
        Start = 0;
    }
}

} // namespace Protocol

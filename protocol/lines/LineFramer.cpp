/*
 * Sorts bytes as they arrive: the buffer before Tail holds only complete lines, and behind it lies
 * one unfinished piece within the limit. Feed moves Tail forward and Next moves Start toward it.
 * Refused keeps the positions of dropped lines, so Next counts them in stream order.
 */
#include "LineFramer.h"

namespace Protocol {

void LineFramer::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
        if (Discarding) {
            if (lf == std::string_view::npos)
                return;
            bytes.remove_prefix(lf + 1);
            Discarding = false;
            continue;
        }
        // Never more than MaxLength, so the unsigned subtractions below cannot wrap.
        const std::size_t pending = Buffer.size() - Tail;
        if (lf == std::string_view::npos) {
            // Refuse an endless line as soon as it passes the limit instead of holding it.
            if (bytes.size() > MaxLength - pending) {
                Refuse();
                Discarding = true;
                return;
            }
            Buffer.append(bytes);
            return;
        }
        // With a limit of 10 and 6 bytes pending, an LF at index 4 completes a line and one at
        // index 5 refuses it.
        if (lf > MaxLength - pending) {
            Refuse();
        } else {
            Buffer.append(bytes.substr(0, lf + 1));
            Tail = Buffer.size();
        }
        bytes.remove_prefix(lf + 1);
    }
}

void LineFramer::Refuse() {
    // Drops the unfinished piece alone; complete lines before Tail stay deliverable.
    Buffer.resize(Tail);
    Refused.push_back(Tail);
}

std::optional<std::string> LineFramer::Next() {
    for (;;) {
        // A place equal to Start means that each line before it has been taken. Several refused
        // lines may share one place.
        while (!Refused.empty() && Refused.front() <= Start) {
            Refused.pop_front();
            ++OverflowCount;
        }
        if (Start == Tail) {
            Compact();
            return std::nullopt;
        }
        // Every byte before Tail belongs to a complete line, so an LF follows Start.
        const std::size_t lf = Buffer.find('\n', Start);
        std::size_t length = lf - Start;
        const std::size_t begin = Start;
        Start = lf + 1;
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
    // Waiting places forbid the reset: they would point past the new Start and be counted too
    // late.
    if (Start == Buffer.size() && Refused.empty()) {
        Buffer.clear();
        Start = Tail = 0;
    } else if (Start > 4096 && Start * 2 > Buffer.size()) {
        Buffer.erase(0, Start);
        // Tail and the places shift with the bytes. Places before Start were popped in Next, so
        // none wraps below zero.
        Tail -= Start;
        for (auto& place : Refused)
            place -= Start;
        Start = 0;
    }
}

} // namespace Protocol

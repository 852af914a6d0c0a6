/*
 * Splits received bytes at LF, passes them to the framer and queues its finished lines, adding the
 * empty ones itself. Bytes may arrive in pieces of any size, so LineBytes and LineStartsWithCR
 * carry an unfinished line from one Feed to the next.
 */
#include "LineQueue.h"

void TLineQueue::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
        // The piece includes its LF, so at most one line ends per turn and the order holds.
        const auto piece = bytes.substr(0, lf == std::string_view::npos ? bytes.size() : lf + 1);
        bytes.remove_prefix(piece.size());
        if (LineBytes == 0)
            LineStartsWithCR = piece.front() == '\r';
        Framer.Feed(piece);
        if (lf == std::string_view::npos) {
            LineBytes += piece.size();
            Drain();
            break;
        }
        // The framer skips empty lines; they are noticed here so that they keep their place.
        const std::size_t length = LineBytes + piece.size() - 1;
        // "\n" has length 0 and "\r\n" length 1 with a leading CR: both are empty. "a\n" also has
        // length 1 but is not.
        const bool empty = length == 0 || (length == 1 && LineStartsWithCR);
        LineBytes = 0;
        if (empty)
            Lines.emplace_back();
        else
            Drain();
    }
}

std::optional<std::string> TLineQueue::Take() {
    if (Lines.empty())
        return std::nullopt;
    auto line = std::move(Lines.front());
    Lines.pop_front();
    return line;
}

void TLineQueue::Drain() {
    while (auto line = Framer.Next())
        Lines.push_back(std::move(*line));
}

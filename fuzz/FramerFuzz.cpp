// The line framer against a plain split of the whole stream: any bytes, fed in any chunking,
// give the same lines and the same count of refused lines; buffering stays within one line.
#include "FuzzSupport.h"
#include "LineFramer.h"

#include <string>
#include <vector>

namespace {

struct Expected {
    std::vector<std::string> Lines;
    std::size_t Refused = 0;
    std::size_t Pending = 0; // bytes of a trailing piece without LF, kept for later
};

Expected Split(std::string_view stream, std::size_t limit) {
    Expected expected;
    for (;;) {
        const auto lf = stream.find('\n');
        if (lf == std::string_view::npos)
            break;
        auto line = stream.substr(0, lf);
        stream.remove_prefix(lf + 1);
        if (line.size() > limit) {
            ++expected.Refused;
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            expected.Lines.emplace_back(line);
    }
    if (stream.size() > limit)
        ++expected.Refused;
    else
        expected.Pending = stream.size();
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    // Small limits reach the refusal paths with small inputs; 0 stands for the protocol's own.
    const std::size_t limit = input.Byte() % 64;
    const std::size_t maxLength = limit == 0 ? Protocol::MaxLineLength : limit;
    const std::uint8_t chunking = input.Byte();
    const bool drainAlways = (chunking & 0x80) != 0;
    const std::string_view stream = input.All();

    Protocol::LineFramer framer(maxLength);
    std::vector<std::string> lines;
    const auto drain = [&] {
        while (auto line = framer.Next()) {
            Fuzz::Check(line->size() <= maxLength, "a line longer than the limit");
            Fuzz::Check(!line->empty(), "an empty line delivered");
            Fuzz::Check(line->find('\n') == std::string::npos, "an LF inside a line");
            lines.push_back(std::move(*line));
        }
        Fuzz::Check(framer.Buffered() <= maxLength, "more than one line's bytes buffered");
    };
    // Chunk sizes cycle through a pattern taken from the input: single bytes, small pieces,
    // everything at once.
    std::size_t at = 0;
    std::size_t step = 0;
    while (at < stream.size()) {
        const std::size_t pattern = (chunking & 0x7f) + 1;
        std::size_t chunk = 1 + (step * 7919 + pattern * (step % 5)) % pattern;
        if (pattern == 128)
            chunk = stream.size();
        framer.Feed(stream.substr(at, chunk));
        at += chunk;
        ++step;
        if (drainAlways || step % 3 == 0)
            drain();
    }
    drain();

    const auto expected = Split(stream, maxLength);
    Fuzz::Check(lines == expected.Lines, "lines differ from a plain split of the stream");
    Fuzz::Check(framer.Overflows() == expected.Refused, "refused lines miscounted");
    Fuzz::Check(framer.Buffered() == expected.Pending, "the incomplete line is not kept whole");
    return 0;
}

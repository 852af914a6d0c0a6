#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Protocol {

// A line as a receiver takes it apart: the name is characters 1-3, character 4 is skipped,
// the argument runs from character 5, cut to the receiver's limit.
struct Line {
    std::string Name;
    std::string Argument;
};

// "name argument", without the CR LF that the writer adds.
std::string BuildLine(std::string_view name, std::string_view argument = {});

// Text cut to at most `limit` bytes, never inside a UTF-8 character.
std::string CutText(std::string_view text, std::size_t limit);

// The line's name and its argument cut to `limit` characters (empty for four characters or
// fewer).
Line SplitLine(std::string_view line, std::size_t limit);

} // namespace Protocol

/*
 * Joins a word and its argument with one blank, and takes a line apart by fixed positions without
 * looking at the separator.
 */
#include "Line.h"

namespace Protocol {

std::string BuildLine(std::string_view name, std::string_view argument) {
    std::string line;
    line.reserve(name.size() + 1 + argument.size());
    line.append(name).append(1, ' ').append(argument);
    return line;
}

Line SplitLine(std::string_view line, std::size_t limit) {
    Line result;
    result.Name = std::string(line.substr(0, 3));
    // The size test also keeps substr from throwing on a line shorter than four characters.
    if (line.size() > 4)
        result.Argument = std::string(line.substr(4, limit));
    return result;
}

} // namespace Protocol

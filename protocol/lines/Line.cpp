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
    if (line.size() > 4)
        result.Argument = std::string(line.substr(4, limit));
    return result;
}

std::string CutText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return std::string(text);
    std::size_t end = limit;
    // Back over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u)
        --end;
    return std::string(text.substr(0, end));
}

} // namespace Protocol

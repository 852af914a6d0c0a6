#include "Refusal.h"

#include "Messages.h"

namespace Protocol {

std::string CutText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return std::string(text);
    std::size_t end = limit;
    // Back over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u)
        --end;
    return std::string(text.substr(0, end));
}

std::string RefusalArgument(std::string_view command, std::string_view reason) {
    std::string quoted = CutText(command, RefusalCommandLimit);
    if (quoted.size() < command.size())
        quoted += "…";
    return CutText(quoted + ": " + std::string(reason), RefusalLimit);
}

} // namespace Protocol

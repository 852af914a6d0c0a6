/*
 * Cuts the command first, marks that cut with an ellipsis, then cuts the joined text as a whole.
 */
#include "Refusal.h"

#include "Line.h"
#include "Messages.h"

namespace Protocol {

std::string RefusalArgument(std::string_view command, std::string_view reason) {
    std::string quoted = CutText(command, RefusalCommandLimit);
    if (quoted.size() < command.size())
        quoted += "…";
    return CutText(quoted + ": " + std::string(reason), RefusalLimit);
}

} // namespace Protocol

#pragma once

#include <string>
#include <string_view>

namespace Protocol {

// The argument of a "rej" line and the text of its log line: the command, cut where long, and
// the reason, together within RefusalLimit.
std::string RefusalArgument(std::string_view command, std::string_view reason);

} // namespace Protocol

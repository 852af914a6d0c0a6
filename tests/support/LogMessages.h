#pragma once

#include <string>
#include <vector>

namespace TestSupport {

// The messages of a service log ("log.txt"), each line's time stamp and the three blanks after
// it removed; a line without them is given whole.
std::vector<std::string> LogMessages(const std::string& path);

} // namespace TestSupport

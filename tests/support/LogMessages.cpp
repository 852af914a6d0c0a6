/*
 * Reads a whole log at once and cuts each line after its first run of three blanks, so later such
 * runs stay in the message.
 */
#include "LogMessages.h"

#include "TempDir.h"

#include <sstream>

namespace TestSupport {

std::vector<std::string> LogMessages(const std::string& path) {
    std::vector<std::string> messages;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto gap = line.find("   ");
        messages.push_back(gap == std::string::npos ? line : line.substr(gap + 3));
    }
    return messages;
}

} // namespace TestSupport

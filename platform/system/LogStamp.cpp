/*
 * Formats a moment as local date and time, using one buffer twice and appending by the length
 * strftime returns.
 */
#include "LogStamp.h"

namespace Platform {

std::string LogTimeStamp(std::time_t moment) {
    std::tm local{};
    ::localtime_r(&moment, &local);
    char buffer[128];
    std::string stamp(buffer, std::strftime(buffer, sizeof buffer, "%x", &local));
    stamp += ' ';
    stamp.append(buffer, std::strftime(buffer, sizeof buffer, "%X", &local));
    return stamp;
}

} // namespace Platform

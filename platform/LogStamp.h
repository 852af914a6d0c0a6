#pragma once

#include <ctime>
#include <string>

namespace Platform {

// The log's time stamp of a moment in local time: the locale's short date ("%x") and, unless
// the time is exactly 00:00:00, a space and the locale's long time ("%X").
std::string LogTimeStamp(std::time_t moment);

} // namespace Platform

#pragma once

#include <ctime>
#include <string>

namespace Platform {

// The log's time stamp of a moment in local time: the locale's short date ("%x"), a space and
// the locale's long time ("%X"), also at exactly 00:00:00, so every line says when it was.
std::string LogTimeStamp(std::time_t moment);

} // namespace Platform

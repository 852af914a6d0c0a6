#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace Fleet {

using WallTime = std::chrono::system_clock::time_point;

// "YYYY-MM-DDTHH:MM[:SS[.fraction]]" followed by "Z", "+HH:MM", "-HH:MM" or nothing (the
// machine's local time); a blank may stand for the "T". Nothing for any other text or an
// impossible date.
std::optional<WallTime> ParseIso8601(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ".
std::string FormatIso8601(WallTime time);

} // namespace Fleet

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace Protocol {

// The crossfade between tracks as "settings.ini" and the "cfd" line write it: seconds, 0 to 10,
// with up to three decimals ("2.5"); 0 is off.
inline constexpr std::chrono::milliseconds LongestCrossfade{10000};

// Nothing for a malformed or out-of-range text.
std::optional<std::chrono::milliseconds> ParseCrossfade(std::string_view text);
// The shortest text ParseCrossfade reads back as `length` ("0", "2.5", "1.25").
std::string FormatCrossfade(std::chrono::milliseconds length);

} // namespace Protocol

/*
 * Converts a crossfade length between seconds in text and milliseconds, in whole numbers
 * throughout, so nothing is rounded.
 */
#include "CrossfadeLength.h"

#include <algorithm>

namespace Protocol {

namespace {

// True for an empty text as well, so ParseCrossfade tests for emptiness separately.
bool Digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<std::chrono::milliseconds> ParseCrossfade(std::string_view text) {
    // Digits and at most three decimals: no sign, exponent, spaces or "inf" as a parser of
    // doubles would take them.
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view part = point == std::string_view::npos ? "" : text.substr(point + 1);
    if (whole.empty() || whole.size() > 2 || !Digits(whole) || !Digits(part) || part.size() > 3 ||
        (point != std::string_view::npos && part.empty()))
        return std::nullopt;
    std::chrono::milliseconds::rep value = 0;
    for (const char c : whole)
        value = value * 10 + (c - '0');
    value *= 1000;
    // The first decimal is worth 100 ms, the next 10, the last 1: "1.25" gives 1000 + 200 + 50 =
    // 1250.
    std::chrono::milliseconds::rep scale = 100;
    for (const char c : part) {
        value += (c - '0') * scale;
        scale /= 10;
    }
    // Two whole digits reach up to 99, so the limit is tested on the sum: "10.001" fails.
    if (value > LongestCrossfade.count())
        return std::nullopt;
    return std::chrono::milliseconds(value);
}

std::string FormatCrossfade(std::chrono::milliseconds length) {
    const auto value = length.count();
    std::string text = std::to_string(value / 1000);
    if (const auto rest = value % 1000; rest != 0) {
        // Adding 1000 keeps leading zeros: a rest of 50 gives "1050", then "050", then "05".
        std::string decimals = std::to_string(1000 + rest).substr(1);
        while (decimals.back() == '0')
            decimals.pop_back();
        text += "." + decimals;
    }
    return text;
}

} // namespace Protocol

/*
 * Checks time fields as text and compares schedule windows as plain HHMM numbers, with the overlap
 * test built from four range checks.
 */
#include "SheduleWindow.h"

#include "Integer.h"

#include <cstdint>

namespace Protocol {

std::string PadTimeField(std::string_view text) {
    return text.size() == 1 ? "0" + std::string(text) : std::string(text);
}

bool IsTimeField(std::string_view text, int maximum) noexcept {
    if (text.size() != 2)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return (text[0] - '0') * 10 + (text[1] - '0') <= maximum;
}

bool InRange(std::string_view value, std::string_view low, std::string_view high) {
    const auto v = static_cast<std::uint32_t>(StrToInt(value));
    const auto l = static_cast<std::uint32_t>(StrToInt(low));
    const auto h = static_cast<std::uint32_t>(StrToInt(high));
    // Both ends count, so windows that only touch at 1000 already meet.
    return l <= v && v <= h;
}

bool SheduleWindowsMeet(std::string_view from, std::string_view to, std::string_view oldFrom,
                        std::string_view oldTo) {
    // The first two tests miss a new window that encloses the old: 0800-2000 around 0900-1000 is
    // caught only because 900 lies within 800..2000.
    return InRange(from, oldFrom, oldTo) || InRange(to, oldFrom, oldTo) ||
           InRange(oldFrom, from, to) || InRange(oldTo, from, to);
}

} // namespace Protocol

/*
 * Compares three integer texts as unsigned numbers, so "-1" becomes 4294967295 and falls outside 0
 * to 10.
 */
#include "InRange.h"

#include "Integer.h"

#include <cstdint>

bool InRange(std::string_view value, std::string_view low, std::string_view high) {
    const auto v = static_cast<std::uint32_t>(Protocol::StrToInt(value));
    const auto l = static_cast<std::uint32_t>(Protocol::StrToInt(low));
    const auto h = static_cast<std::uint32_t>(Protocol::StrToInt(high));
    return l <= v && v <= h;
}

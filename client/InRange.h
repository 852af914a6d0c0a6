#pragma once

#include <string_view>

// Whether low <= value <= high, the three texts converted strictly to integers and compared
// as unsigned 32-bit numbers; throws Protocol::ConvertError for a text that is no integer.
bool InRange(std::string_view value, std::string_view low, std::string_view high);

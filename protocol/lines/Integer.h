#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Protocol {

// A text that is not a 32-bit integer.
class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(std::string_view text);
};

// Strict conversion: leading spaces, one sign, then decimal digits or hexadecimal digits after
// "$", "x", "X", "0x" or "0X", and nothing after them; the value must fit 32 bits.
std::int32_t StrToInt(std::string_view text);

// Decimal text of a number, as every sender writes it.
std::string IntToStr(std::int64_t value);

} // namespace Protocol

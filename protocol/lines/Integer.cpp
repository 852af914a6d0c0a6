/*
 * Converts integers to and from text. StrToInt moves one index past blanks, sign and base prefix,
 * then gathers digits under a limit that depends on base and sign. Each failure throws a
 * ConvertError that quotes the whole input.
 */
#include "Integer.h"

namespace Protocol {

namespace {

std::string ConvertMessage(std::string_view text) {
    std::string message;
    message.reserve(text.size() + 32);
    message.append(1, '\'').append(text).append("' is not a valid integer value");
    return message;
}

// Gives -1 for a character that is no digit in this base: "a" is worth 10, which base 16 takes and
// base 10 does not.
int DigitValue(char c, int base) noexcept {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

} // namespace

ConvertError::ConvertError(std::string_view text) : std::runtime_error(ConvertMessage(text)) {}

std::int32_t StrToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches an empty text, a bare sign and a bare prefix such as "$" or "0x".
    if (i == text.size())
        throw ConvertError(text);
    // Hexadecimal texts may spell the full 32-bit pattern ($FFFFFFFF is -1), as the platform's
    // conversion allows; decimal ones must lie in the signed range.
    const std::uint64_t limit =
        base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    // Compared with the limit after each digit, so 64 bits cannot overflow however long the text
    // is. "-2147483648" just fits, as the negative decimal limit is one larger.
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0)
            throw ConvertError(text);
        value = value * base + static_cast<std::uint64_t>(digit);
        if (value > limit)
            throw ConvertError(text);
    }
    const auto bits = static_cast<std::uint32_t>(value);
    const auto result = static_cast<std::int32_t>(bits);
    // Negated as unsigned, where wrapping is defined: 0x80000000 stays itself and reads as
    // -2147483648, and "-$FFFFFFFF" gives 1.
    return negative ? static_cast<std::int32_t>(0u - bits) : result;
}

std::string IntToStr(std::int64_t value) {
    return std::to_string(value);
}

} // namespace Protocol

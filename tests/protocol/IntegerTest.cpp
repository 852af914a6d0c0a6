/*
 * Checks the conversion between text and integers used for numeric arguments. StrToInt accepts
 * decimal and prefixed hexadecimal text and yields a 32-bit value, or throws ConvertError;
 * IntToStr writes plain decimal, also for 64-bit values. Tables cover accepted and refused texts,
 * and a final test sends values out through IntToStr and back through StrToInt.
 */
#include "Integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using Protocol::ConvertError;
using Protocol::IntToStr;
using Protocol::StrToInt;

namespace {

struct Good {
    std::string Text;
    std::int32_t Value;
};

void PrintTo(const Good& good, std::ostream* out) {
    *out << '"' << good.Text << "\" -> " << good.Value;
}

class StrToIntGood : public testing::TestWithParam<Good> {};

TEST_P(StrToIntGood, Converts) {
    EXPECT_EQ(StrToInt(GetParam().Text), GetParam().Value);
}

// Decimal text must fit the signed 32-bit range, but hexadecimal text may use all 32 bits and is
// reinterpreted as signed: $FFFFFFFF is -1, and a minus sign in front turns it into 1. Leading
// spaces and any number of leading zeros are allowed.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntGood,
    testing::Values(Good{"12", 12}, Good{"0", 0}, Good{"35000", 35000}, Good{"$1F", 31},
                    Good{"x1f", 31}, Good{"X1F", 31}, Good{"0x1F", 31}, Good{"0X1F", 31},
                    Good{"0x1f", 31}, Good{"+5", 5}, Good{"-5", -5}, Good{"  7", 7},
                    Good{"   -7", -7}, Good{"-0", 0}, Good{"007", 7},
                    Good{"-2147483648", INT32_MIN}, Good{"2147483647", INT32_MAX},
                    Good{"+2147483647", INT32_MAX}, Good{"$7FFFFFFF", INT32_MAX},
                    Good{"$80000000", INT32_MIN}, Good{"$FFFFFFFF", -1}, Good{"0xffffffff", -1},
                    Good{"-$1F", -31}, Good{"-$FFFFFFFF", 1}, Good{"-$80000000", INT32_MIN},
                    Good{"$00000000001F", 31}, Good{"00000000000000000012", 12},
                    Good{"$abcdef", 0xABCDEF}));

class StrToIntBad : public testing::TestWithParam<std::string> {};

TEST_P(StrToIntBad, Throws) {
    EXPECT_THROW(StrToInt(GetParam()), ConvertError);
}

// Spaces are accepted only in front, and a sign only before the prefix, so "-$1F" converts while
// "$-1F" does not. The explicit length 3 keeps the NUL in the text; without it the entry would be
// a valid "12".
INSTANTIATE_TEST_SUITE_P(Texts, StrToIntBad,
                         testing::Values("", " ", "   ", "12 ", " 12 ", "abc", "2147483648",
                                         "-2147483649", "99999999999999999999", "$100000000",
                                         "-$100000000", "$", "x", "0x", "-", "+", "+-5", "--5",
                                         "- 5", "1 2", "12a", "$1G", "0x1F ", "\t12", "12\r",
                                         std::string("12\0", 3), "1.5", "1e3", "0b101", "$-1F",
                                         "x+1", "٣", "\xff"));

TEST(StrToInt, MessageNamesTheText) {
    try {
        StrToInt("vol abc");
        // Reached only when StrToInt returns normally; without it the test would pass with no
        // exception thrown.
        FAIL() << "no exception";
    } catch (const ConvertError& error) {
        EXPECT_NE(std::string(error.what()).find("vol abc"), std::string::npos);
    }
}

// The argument is wider than what StrToInt returns, so the smallest 64-bit value belongs to the
// table as well.
TEST(IntToStr, WritesPlainDecimal) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "0"},
        {35000, "35000"},
        {-5, "-5"},
        {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"}};
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(IntToStr(value), text);
    }
}

TEST(IntToStr, RoundTripsThroughStrToInt) {
    // Both ends of the 32-bit range are included, since a minimum has no positive counterpart and
    // is easily lost when sign and digits are handled apart.
    for (const std::int32_t value : {0, 1, -1, 65535, 775, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(StrToInt(IntToStr(value)), value);
    }
}

} // namespace

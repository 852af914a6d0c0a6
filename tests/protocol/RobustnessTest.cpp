/*
 * Feeds generated text to the framer, the integer conversion, the line splitter and the schedule
 * functions and checks properties that must hold for any input. RandomText supplies the input from
 * a given alphabet. For the framer, ReferenceSplit computes the expected lines and refusals from
 * the whole text at once, and the test then delivers the same bytes in random pieces. The other
 * tests compare with standard library results or rebuild the input from its parts.
 */
#include "Integer.h"
#include "Line.h"
#include "LineFramer.h"
#include "Messages.h"
#include "Shedule.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// Random input from a fixed seed: every function either gives its documented result or throws
// ConvertError, and the framer agrees with a plain reference split however the bytes arrive.
namespace {

using namespace std::string_view_literals;

// Lengths run from 0 to maxLength, both included. The alphabet must not be empty, since its size
// less one would wrap around. A character listed twice is picked twice as often.
std::string RandomText(std::mt19937& random, std::string_view alphabet, std::size_t maxLength) {
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text(length(random), ' ');
    for (auto& c : text)
        c = alphabet[pick(random)];
    return text;
}

struct Framed {
    std::vector<std::string> Lines;
    std::size_t Overflows = 0;
};

Framed ReferenceSplit(const std::string& bytes, std::size_t maxLength) {
    Framed result;
    std::size_t begin = 0;
    for (auto lf = bytes.find('\n'); lf != std::string::npos; lf = bytes.find('\n', begin)) {
        auto line = bytes.substr(begin, lf - begin);
        begin = lf + 1;
        // The length is tested before the CR is removed, so the CR counts towards the limit, just
        // as it does in the framer.
        if (line.size() > maxLength) {
            ++result.Overflows;
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            result.Lines.push_back(line);
    }
    // A trailing piece already over the limit is refused before its LF arrives.
    if (bytes.size() - begin > maxLength)
        ++result.Overflows;
    return result;
}

TEST(Robustness, FramerMatchesAReferenceSplitForAnyChunking) {
    // The engine's sequence is fixed by the C++ standard but the distributions are not, so another
    // standard library may produce other texts from the same seed.
    std::mt19937 random(20240501);
    for (int round = 0; round < 3000; ++round) {
        // Limits from 1 to 7 against texts of up to 60 characters make overlong lines frequent.
        const std::size_t maxLength = round % 7 + 1;
        // CR appears three times and LF twice among nine characters, so line ends are dense. The
        // sv suffix keeps the NUL at the end, which a conversion from a plain literal would drop.
        const auto bytes = RandomText(random, "ab \r\n\n\r\r\0"sv, 60);
        SCOPED_TRACE(testing::PrintToString(bytes) + " limit " + std::to_string(maxLength));
        const auto expected = ReferenceSplit(bytes, maxLength);

        Protocol::LineFramer framer(maxLength);
        Framed got;
        std::uniform_int_distribution<std::size_t> chunk(1, 12);
        for (std::size_t i = 0; i < bytes.size();) {
            const auto n = std::min(chunk(random), bytes.size() - i);
            framer.Feed(std::string_view(bytes).substr(i, n));
            i += n;
            ASSERT_LE(framer.Buffered(), bytes.size());
            // Lines are taken after about half of the pieces, so that finished lines sometimes
            // pile up and sometimes do not.
            if (random() % 2 == 0)
                while (auto line = framer.Next())
                    got.Lines.push_back(*line);
        }
        // Everything has to be taken before the comparison, because refused lines are counted only
        // as Next passes them.
        while (auto line = framer.Next())
            got.Lines.push_back(*line);
        EXPECT_EQ(got.Lines, expected.Lines);
        EXPECT_EQ(framer.Overflows(), expected.Overflows);
    }
}

TEST(Robustness, StrToIntConvertsOrThrowsConvertError) {
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        const auto text = RandomText(random, " +-$xX0123456789aFg\t", 12);
        SCOPED_TRACE(testing::PrintToString(text));
        std::int32_t value = 0;
        try {
            value = Protocol::StrToInt(text);
        } catch (const Protocol::ConvertError&) {
            // Refusal is a valid outcome for random text. Any other exception type escapes and
            // fails the test.
            continue;
        }
        // Decimal texts are checked against the library's conversion.
        const auto digits = text.find_first_not_of(' ');
        // Texts with '$' or a letter are left out, as std::stoll reads base 10 here. With at most
        // 12 characters the value cannot overflow long long.
        if (text.find_first_of("$xXaFg") == std::string::npos) {
            ASSERT_NE(digits, std::string::npos);
            EXPECT_EQ(static_cast<long long>(value), std::stoll(text.substr(digits)));
        }
    }
}

TEST(Robustness, LinesAndScheduleArgumentsOfAnyShape) {
    std::mt19937 random(99);
    for (int round = 0; round < 5000; ++round) {
        // The last two bytes are picked separately, so broken UTF-8 sequences occur too. Lengths
        // up to 140 exceed the limit of 100 that several words have.
        const auto line = RandomText(random, "volshaxyz 0123456789\r\xd0\xbf", 140);
        SCOPED_TRACE(testing::PrintToString(line));
        for (const auto limit : {Protocol::ServiceArgumentLimit(line.substr(0, 3)),
                                 Protocol::ClientArgumentLimit(line.substr(0, 3))}) {
            const auto split = Protocol::SplitLine(line, limit);
            EXPECT_EQ(split.Name, line.substr(0, 3));
            EXPECT_LE(split.Argument.size(), limit);
            // A name unknown to a side has limit 0, and then the expected argument is empty as
            // well.
            EXPECT_EQ(split.Argument, line.size() > 4 ? line.substr(4, limit) : "");
        }
        const auto argument = line.size() > 4 ? line.substr(4, 100) : std::string();
        const auto entry = Protocol::SplitShedule(argument);
        // The split must neither lose nor repeat a character, however short the argument is:
        // joining the four parts gives it back.
        EXPECT_EQ(entry.Day + entry.From + entry.To + entry.Folder, argument);
        try {
            const auto display = Protocol::SheduleDisplayLine(argument);
            EXPECT_TRUE(display.ends_with("   " + entry.Folder));
        } catch (const Protocol::ConvertError&) {
            // A refusal is accepted only when the day is missing or is not a digit; a digit there
            // must lead to a display line.
            EXPECT_TRUE(entry.Day.empty() || entry.Day[0] < '0' || entry.Day[0] > '9');
        }
    }
}

} // namespace

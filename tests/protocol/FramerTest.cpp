/*
 * Checks how LineFramer cuts a byte stream into lines. Bytes go in through Feed in pieces of any
 * size and finished lines come out of Next, which returns nothing once no complete line is left.
 * The tests cover line ends, the length limit, the count of refused lines and the bound on
 * buffered bytes. Overlong lines are counted as Next reaches them, so the tests have to take lines
 * before they read Overflows.
 */
#include "LineFramer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Protocol::LineFramer;

// Drains the framer until Next returns nothing; an unfinished line stays inside for a later Feed.
std::vector<std::string> TakeAll(LineFramer& framer) {
    std::vector<std::string> lines;
    while (auto line = framer.Next())
        lines.push_back(*line);
    return lines;
}

// Feeds the bytes in pieces of `chunk` bytes (0: all at once), taking lines after each piece.
std::vector<std::string> Frame(const std::string& bytes, std::size_t chunk,
                               LineFramer framer = LineFramer()) {
    std::vector<std::string> lines;
    // With chunk 0 the step is the whole input, so the loop runs once. The lower bound of 1 keeps
    // the step from being zero when the input is empty.
    const std::size_t step = chunk == 0 ? std::max<std::size_t>(bytes.size(), 1) : chunk;
    for (std::size_t i = 0; i < bytes.size(); i += step) {
        framer.Feed(std::string_view(bytes).substr(i, step));
        const auto got = TakeAll(framer);
        lines.insert(lines.end(), got.begin(), got.end());
    }
    return lines;
}

struct Case {
    std::string Name;
    std::string Bytes;
    std::vector<std::string> Lines;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.Name;
}

class Framing : public testing::TestWithParam<Case> {};

// Single bytes split every CR LF pair across two calls, which a framer that looks only at the
// current piece would get wrong.
TEST_P(Framing, OneByteTenBytesAndAllAtOnceGiveTheSameLines) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{10}, std::size_t{0}}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        EXPECT_EQ(Frame(GetParam().Bytes, chunk), GetParam().Lines);
    }
}

// Here nothing is taken until all bytes are in, so several finished lines wait in the buffer at
// once.
TEST_P(Framing, FeedingEverythingBeforeTakingGivesTheSameLines) {
    LineFramer framer;
    for (const char c : GetParam().Bytes)
        framer.Feed(std::string_view(&c, 1));
    EXPECT_EQ(TakeAll(framer), GetParam().Lines);
}

// Exactly as long as Protocol::MaxLineLength, so one byte more or less crosses the boundary in the
// cases below.
const std::string Long(16384, 'a');

// One CR directly before the LF is dropped, and any other CR belongs to the line. The limit is
// applied before that CR is dropped: 16383 letters plus CR make 16384 and pass, while 16384
// letters plus CR make 16385 and are refused. The case with a NUL passes explicit lengths, because
// a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, Framing,
    testing::Values(
        Case{"CrLf", "vol 35000\r\n", {"vol 35000"}}, Case{"LfAlone", "vol 35000\n", {"vol 35000"}},
        Case{"TwoCrsBeforeLfKeepOne", "vol 1\r\r\n", {"vol 1\r"}},
        Case{"CrElsewhereKept", "fcu a\rb\r\n", {"fcu a\rb"}},
        Case{"LeadingCrKept", "\rvol 1\n", {"\rvol 1"}},
        Case{"LoneCrIsNoLineEnd", "trn \rtrp \r\n", {"trn \rtrp "}},
        Case{"EmptyLinesSkipped", "\r\n\n\r\nfrf \r\n\n", {"frf "}},
        Case{"TrailingSpaceKept", "frf \r\ntrn \r\n", {"frf ", "trn "}},
        Case{"TrailingPieceWithoutLfNotDelivered", "vol 1\r\nvol 2", {"vol 1"}},
        Case{"TrailingPieceEndingInCrNotDelivered", "vol 1\r\nvol 2\r", {"vol 1"}},
        Case{"OnlyCr", "\r", {}}, Case{"Empty", "", {}},
        Case{"ManyLines",
             "vol 35000\r\nfcl \r\nfad Jazz\r\nfad Morning\r\nfcu Jazz\r\ntra 01 Intro.mp3\r\n",
             {"vol 35000", "fcl ", "fad Jazz", "fad Morning", "fcu Jazz", "tra 01 Intro.mp3"}},
        Case{"NulAndHighBytesPass",
             std::string("fad a\0b\xff\r\n", 10),
             {std::string("fad a\0b\xff", 8)}},
        Case{"LimitWithCrAccepted", Long.substr(1) + "\r\n", {Long.substr(1)}},
        Case{"LimitWithoutCrAccepted", Long + "\n", {Long}},
        Case{"OneOverLimitWithCrRefused", Long + "\r\nvol 1\r\n", {"vol 1"}},
        Case{"OneOverLimitRefused", Long + "b\nvol 1\r\n", {"vol 1"}},
        Case{"LinesAroundAnOverlongOneKept",
             "vol 1\r\n" + Long + Long + "\r\nvol 2\r\n",
             {"vol 1", "vol 2"}},
        Case{"TwoOverlongInARow", Long + "xx\n" + Long + "yy\r\n\r\ntrn \r\n", {"trn "}}));

TEST(Framer, CountsRefusedLinesOnceInStreamOrder) {
    LineFramer framer;
    framer.Feed("vol 1\r\n" + Long + "x\r\nvol 2\r\n");
    EXPECT_EQ(framer.Next(), "vol 1");
    // The overlong line is already in the buffer but not yet counted; the count follows the
    // position Next has reached in the stream.
    EXPECT_EQ(framer.Overflows(), 0u);
    EXPECT_EQ(framer.Next(), "vol 2");
    EXPECT_EQ(framer.Overflows(), 1u);
    EXPECT_EQ(framer.Next(), std::nullopt);
    // Asking again on an empty framer must not count the same refused line twice.
    EXPECT_EQ(framer.Next(), std::nullopt);
    EXPECT_EQ(framer.Overflows(), 1u);
}

TEST(Framer, ExactLimitIsNoOverflow) {
    LineFramer framer;
    framer.Feed(Long.substr(1) + "\r\n");
    EXPECT_EQ(framer.Next(), Long.substr(1));
    framer.Feed(Long + "\n");
    EXPECT_EQ(framer.Next(), Long);
    EXPECT_EQ(framer.Overflows(), 0u);
}

TEST(Framer, EndlessLineStaysBoundedAndIsCountedWithoutItsLf) {
    LineFramer framer;
    framer.Feed("vol 7\r\n");
    const std::string piece(1000, 'z');
    for (int i = 0; i < 1000; ++i) {
        framer.Feed(piece);
        // A million bytes without an LF arrive here, yet the buffer may exceed the line limit by
        // no more than 16 bytes, which leaves room for the 7 bytes of "vol 7" and its line end
        // still waiting in front.
        ASSERT_LE(framer.Buffered(), Protocol::MaxLineLength + 16);
    }
    // Not even feeding without taking lets the buffer grow.
    EXPECT_EQ(framer.Next(), "vol 7");
    EXPECT_EQ(framer.Next(), std::nullopt);
    // The line is refused as soon as it is known to be too long, without waiting for its LF, and
    // what was held of it is released.
    EXPECT_EQ(framer.Overflows(), 1u);
    EXPECT_EQ(framer.Buffered(), 0u);
    // These pieces still belong to the line already refused, so they are discarded and the count
    // stays at 1.
    for (int i = 0; i < 100; ++i) {
        framer.Feed(piece);
        EXPECT_EQ(framer.Next(), std::nullopt);
        ASSERT_LE(framer.Buffered(), Protocol::MaxLineLength);
    }
    // The end of the overlong line arrives; the next good line gets through.
    framer.Feed("zzz\r\nvol 8\r\n");
    EXPECT_EQ(framer.Next(), "vol 8");
    EXPECT_EQ(framer.Next(), std::nullopt);
    EXPECT_EQ(framer.Overflows(), 1u);
}

TEST(Framer, EndlessLineByteByByte) {
    LineFramer framer;
    // 40000 bytes are more than twice the limit, so a framer that started afresh after each
    // refusal would count 2 here.
    for (int i = 0; i < 40000; ++i) {
        framer.Feed("q");
        ASSERT_EQ(framer.Next(), std::nullopt);
        ASSERT_LE(framer.Buffered(), Protocol::MaxLineLength);
    }
    EXPECT_EQ(framer.Overflows(), 1u);
    framer.Feed("\nshd 2\n");
    EXPECT_EQ(framer.Next(), "shd 2");
    EXPECT_EQ(framer.Overflows(), 1u);
}

TEST(Framer, BufferedCountsPendingBytes) {
    LineFramer framer;
    framer.Feed("vol");
    EXPECT_EQ(framer.Buffered(), 3u);
    EXPECT_EQ(framer.Next(), std::nullopt);
    framer.Feed(" 1\r\nvo");
    // "vol 1", CR, LF and "vo" make 5 + 2 + 2 = 9 bytes. Taking the line also removes its line
    // end, which leaves 2.
    EXPECT_EQ(framer.Buffered(), 9u);
    EXPECT_EQ(framer.Next(), "vol 1");
    EXPECT_EQ(framer.Buffered(), 2u);
}

TEST(Framer, ManyLinesLeaveNoGrowingBuffer) {
    LineFramer framer;
    std::string burst;
    for (int i = 0; i < 2000; ++i)
        burst += "fad folder number " + std::to_string(i) + "\r\n";
    framer.Feed(burst);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(framer.Next(), "fad folder number " + std::to_string(i));
    EXPECT_EQ(framer.Next(), std::nullopt);
    EXPECT_EQ(framer.Buffered(), 0u);
}

TEST(Framer, SmallLimit) {
    LineFramer framer(4);
    // With a limit of 4, "abcd" fits and "abcde" does not. "ab" with two CRs is 4 bytes and keeps
    // one CR, while "abcd" with a CR is 5 bytes and is refused, which makes two overflows.
    framer.Feed("abcd\nabcde\nab\r\r\nabcd\r\n");
    EXPECT_EQ(TakeAll(framer), (std::vector<std::string>{"abcd", "ab\r"}));
    EXPECT_EQ(framer.Overflows(), 2u);
}

} // namespace

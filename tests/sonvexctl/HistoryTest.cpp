/*
 * Runs sonvexctl's history command against a live shop and compares what it prints with the CSV
 * files in the shop's history directory. The first test writes past days' files by hand, asks for
 * ranges over them and then joins in the file the service writes for today. The second gives
 * ranges that cannot be carried out and looks in the service's received commands to tell a refusal
 * made by sonvexctl from one made by the service.
 */
#include "CtlFixture.h"
#include "HistoryDates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using TestSupport::HistoryDate;
using TestSupport::HistoryHeader;

using namespace std::chrono_literals;

// True once a received line starts with "his"; rfind with position 0 looks at the start only, so
// the same letters further in do not count.
bool Asked(const CtlTest::Shop& shop) {
    const auto received = shop.CommandsReceived();
    return std::any_of(received.begin(), received.end(),
                       [](const auto& line) { return line.rfind("his", 0) == 0; });
}

// The export of a range is the range's files, one header, byte for byte.
TEST(History, PrintsTheFilesOfTheRangeAsCsv) {
    CtlTest::Shop shop;
    const std::string older =
        HistoryDate(-3) + " 21:00:00,старт,Jazz,\"Hits, vol. \"\"2\"\"\",,следующий\n" +
        HistoryDate(-3) + " 21:03:00,конец,Jazz,\"Hits, vol. \"\"2\"\"\",0:03:00," + "доиграл\n";
    const std::string old = HistoryDate(-2) + " 09:00:00,открытие,,,,часы работы\n";
    TestSupport::WriteFile(shop.Root / ("history/" + HistoryDate(-3) + ".csv"),
                           HistoryHeader + older);
    TestSupport::WriteFile(shop.Root / ("history/" + HistoryDate(-2) + ".csv"),
                           HistoryHeader + old);

    // Day -4 has no file, and the range still prints days -3 and -2 without an error.
    auto run = shop.Ctl({"history", HistoryDate(-4), HistoryDate(-2)});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, HistoryHeader + older + old);
    run = shop.Ctl({"history", HistoryDate(-2), HistoryDate(-2)});
    EXPECT_EQ(run.Out, HistoryHeader + old);
    // No day here has a file: the header alone and status 0, not an error.
    run = shop.Ctl({"history", HistoryDate(-10), HistoryDate(-5)});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, HistoryHeader);

    // Today's, which the service writes itself: it started the first track.
    const std::string today =
        TestSupport::ReadFile(shop.Root / ("history/" + HistoryDate(0) + ".csv"));
    EXPECT_NE(today.find(",старт,Demo,01 First.wav,,запуск службы\n"), std::string::npos) << today;
    run = shop.Ctl({"history"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, today);
    // Without a second date the range runs on to today, so today's file follows with its own
    // header cut off.
    run = shop.Ctl({"--json", "history", HistoryDate(-2)});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, HistoryHeader + old + today.substr(HistoryHeader.size()));
}

struct Refusal {
    std::vector<std::string> Arguments;
    std::string Message;
};

// Dates that do not read, and a range that ends before it begins, are refused before
// anything is sent.
TEST(History, BadRangesAreRefusedBeforeAnythingIsSent) {
    CtlTest::Shop shop;
    const std::vector<Refusal> refusals{
        {{"history", "2026-13-01"}, "bad date '2026-13-01'"},
        {{"history", "2026-02-29"}, "bad date '2026-02-29'"},
        {{"history", "yesterday"}, "bad date 'yesterday'"},
        {{"history", "../../etc/passwd"}, "bad date '../../etc/passwd'"},
        {{"history", "2026-12-01", "20261202"}, "bad date '20261202'"},
        {{"history", "2026-12-02", "2026-12-01"}, "the range ends before it begins"},
        {{"history", "2026-12-01", "2026-12-02", "2026-12-03"}, "usage: sonvexctl history"}};
    for (const auto& refusal : refusals) {
        const auto run = shop.Ctl(refusal.Arguments);
        EXPECT_EQ(run.Exit, 1) << refusal.Message;
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err.rfind("sonvexctl: " + refusal.Message, 0), 0u) << run.Err;
    }
    // Has to come before the request below, which does reach the service and would make this fail.
    EXPECT_FALSE(Asked(shop));
    // A start after the service's today only the service can tell.
    const auto run = shop.Ctl({"history", HistoryDate(1)});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find("the service refused the range: начало позже конца"), std::string::npos)
        << run.Err;
}

} // namespace

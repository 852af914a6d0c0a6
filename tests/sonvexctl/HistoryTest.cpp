#include "CtlFixture.h"
#include "HistoryRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {

using namespace std::chrono_literals;

const std::string Header = "время,событие,папка,трек,длительность,причина\n";

// Today and the days around it by the local clock, as the service counts them.
std::string Date(int offset) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const std::chrono::year_month_day date{
        std::chrono::year{local.tm_year + 1900},
        std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
        std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
    return Protocol::FormatHistoryDate(std::chrono::sys_days{date}.time_since_epoch().count() +
                                       offset);
}

bool Asked(const CtlTest::Shop& shop) {
    const auto received = shop.CommandsReceived();
    return std::any_of(received.begin(), received.end(),
                       [](const auto& line) { return line.rfind("his", 0) == 0; });
}

// The export of a range is the range's files, one header, byte for byte.
TEST(History, PrintsTheFilesOfTheRangeAsCsv) {
    CtlTest::Shop shop;
    const std::string older =
        Date(-3) + " 21:00:00,старт,Jazz,\"Hits, vol. \"\"2\"\"\",,следующий\n" + Date(-3) +
        " 21:03:00,конец,Jazz,\"Hits, vol. \"\"2\"\"\",0:03:00," + "доиграл\n";
    const std::string old = Date(-2) + " 09:00:00,открытие,,,,часы работы\n";
    TestSupport::WriteFile(shop.Root / ("history/" + Date(-3) + ".csv"), Header + older);
    TestSupport::WriteFile(shop.Root / ("history/" + Date(-2) + ".csv"), Header + old);

    auto run = shop.Ctl({"history", Date(-4), Date(-2)});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, Header + older + old);
    run = shop.Ctl({"history", Date(-2), Date(-2)});
    EXPECT_EQ(run.Out, Header + old);
    run = shop.Ctl({"history", Date(-10), Date(-5)});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, Header);

    // Today's, which the service writes itself: it started the first track.
    const std::string today = TestSupport::ReadFile(shop.Root / ("history/" + Date(0) + ".csv"));
    EXPECT_NE(today.find(",старт,Demo,01 First.wav,,запуск службы\n"), std::string::npos) << today;
    run = shop.Ctl({"history"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, today);
    run = shop.Ctl({"--json", "history", Date(-2)});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, Header + old + today.substr(Header.size()));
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
    EXPECT_FALSE(Asked(shop));
    // A start after the service's today only the service can tell.
    const auto run = shop.Ctl({"history", Date(1)});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find("the service refused the range: начало позже конца"), std::string::npos)
        << run.Err;
}

} // namespace

/*
 * Drives the play history directly, without a service around it, and checks the day files it
 * leaves on disk. Begin has to come first in a test, as it gives the history its folder, clock and
 * log; events follow, and the files are read back at the end. Moving the clock is what sends the
 * next event to another day's file.
 */
#include "HistoryService.h"
#include "PlayHistory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace TestSupport;
using ::testing::ElementsAre;

namespace {

using Cause = PlayHistory::Cause;

// A history in a folder of its own on a clock the test sets, its log lines kept.
class History : public ::testing::Test {
protected:
    void Begin(std::int32_t days = PlayHistory::DefaultDays) {
        Clock = Monday(0, 12, 0).time_since_epoch().count();
        Log.Begin(
            Root / "history/", days,
            [this] { return SystemTime(SystemTime::duration(Clock.load())); },
            [this](const std::string& message) {
                // The history may log from whichever thread is writing, so the list is guarded.
                const std::lock_guard lock(LogLock);
                Logged.push_back(message);
            });
    }

    std::string Day(const char* date) const {
        return Root / ("history/" + std::string(date) + ".csv");
    }

    TempDir Root;
    // Kept as a plain count so that it can be atomic: the history reads it from several threads.
    // Standing before Log, it is destroyed after it.
    std::atomic<SystemTime::rep> Clock{0};
    PlayHistory Log;
    std::mutex LogLock;
    std::vector<std::string> Logged;
};

// Announcements may come from another thread while the player writes its lines: every line
// stays whole and none is lost.
TEST_F(History, LinesFromSeveralThreadsStayWhole) {
    Begin();
    constexpr int PerThread = 300;
    std::vector<std::thread> announcers;
    for (int t = 0; t < 3; ++t)
        announcers.emplace_back([this, t] {
            for (int i = 0; i < PerThread; ++i)
                Log.Announcement("Ads",
                                 "ad " + std::to_string(t) + "," + std::to_string(i) + ".mp3",
                                 std::chrono::milliseconds(1500), "по расписанию");
        });
    for (int i = 0; i < PerThread; ++i) {
        // Held in a variable until the end of the pass, so that it is still alive when
        // TrackChanged runs.
        const auto cause = Log.Expect(Cause::Skip);
        Log.TrackChanged("Demo", "track \"" + std::to_string(i) + "\".mp3", true, true);
    }
    for (auto& thread : announcers)
        thread.join();
    const auto records = HistoryRecords(Day("2026-12-14"));
    // Three threads give 900 announcements. The 300 tracks give 300 starts but 299 ends, since the
    // last one is still playing: 1499 records.
    ASSERT_EQ(records.size(), 3u * PerThread + 2 * PerThread - 1);
    std::size_t announcements = 0;
    for (const auto& r : records) {
        ASSERT_EQ(r.size(), 6u);
        if (r[1] == "объявление") {
            ++announcements;
            // 1500 ms is written as two seconds, not cut down to one.
            EXPECT_EQ(r[4], "0:00:02");
            EXPECT_EQ(r[5], "по расписанию");
        }
    }
    EXPECT_EQ(announcements, 3u * PerThread);
}

TEST_F(History, TheDayFileChangesAtLocalMidnight) {
    Begin();
    Clock = Monday(0, 23, 59, 59).time_since_epoch().count();
    Log.Hours(false);
    Clock = Monday(1, 0, 0, 0).time_since_epoch().count();
    Log.Hours(true);
    const auto monday = HistoryRecords(Day("2026-12-14"));
    const auto tuesday = HistoryRecords(Day("2026-12-15"));
    ASSERT_EQ(monday.size(), 1u);
    ASSERT_EQ(tuesday.size(), 1u);
    EXPECT_EQ(monday[0][0], "2026-12-14 23:59:59");
    EXPECT_EQ(tuesday[0][0], "2026-12-15 00:00:00");
}

// A day's file stops at its limit, said once in the log; the next day writes again.
TEST_F(History, ADayFileStopsGrowingAtItsLimit) {
    Begin();
    const std::string name(200, 'n');
    const auto size = [&](const char* date) {
        struct stat st {};
        return ::stat(Day(date).c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    };
    std::uint64_t lines = 0;
    // The size is looked up once per 1000 lines, as a stat for each would be slow. If lines were
    // dropped more than 1024 bytes before the limit, this loop would not end.
    while (size("2026-12-14") + 1024 < PlayHistory::DayLimit) {
        for (int i = 0; i < 1000; ++i, ++lines)
            Log.Announcement("Ads", name, std::chrono::milliseconds(0), "");
    }
    // At most 1024 bytes are left, or none, and each line is over 200, so these are sure to run
    // into the limit.
    for (int i = 0; i < 1000; ++i)
        Log.Announcement("Ads", name, std::chrono::milliseconds(0), "");
    EXPECT_LE(size("2026-12-14"), PlayHistory::DayLimit);
    EXPECT_GT(size("2026-12-14"), PlayHistory::DayLimit - 1024);
    EXPECT_THAT(Logged, ElementsAre("история: файл 2026-12-14.csv достиг предела, до конца дня "
                                    "строки не пишутся"));
    Clock = Monday(1, 9, 0).time_since_epoch().count();
    Log.Announcement("Ads", "next.mp3", std::chrono::milliseconds(0), "");
    EXPECT_EQ(HistoryRecords(Day("2026-12-15")).size(), 1u);
    // Counts calls, in steps of 1000, so the limit took more than one batch to reach.
    EXPECT_GT(lines, 1000u);
}

} // namespace

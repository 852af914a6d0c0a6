#include "AtomicFile.h"
#include "HistoryRange.h"
#include "HistoryService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace TestSupport;
using ::testing::ElementsAre;

namespace {

// These play no track to its end, so no two streams ever overlap: what is watched here are the
// service's threads, not GStreamer's.

TEST_F(ServiceHistory, ATrackLeftPlayingByACrashEndsOnceAtTheNextStartAndAHalfLineIsCutOff) {
    Prepare("");
    MakeDirectory(Service / "history");
    const std::string header(HistoryCsv::Header);
    WriteFile(Day("2026-12-13"), header + "\n2026-12-13 21:00:00,старт,Old,\"x,y.wav\",,следующий\n"
                                          "2026-12-13 21:03:10,ст");
    ASSERT_TRUE(Service.Start());
    ASSERT_TRUE(Service.Stop());
    Service.Thread.reset();
    ASSERT_TRUE(Service.Start());
    ASSERT_TRUE(Service.Stop());

    EXPECT_EQ(ReadFile(Day("2026-12-13")),
              header + "\n2026-12-13 21:00:00,старт,Old,\"x,y.wav\",,следующий\n");
    const auto records = HistoryRecords(Day("2026-12-14"));
    EXPECT_THAT(Events(records), ElementsAre(Event("конец", "Old", "x,y.wav", "перезапуск"),
                                             Event("старт", "Demo", First, "запуск службы"),
                                             Event("конец", "Demo", First, "остановка службы"),
                                             Event("старт", "Demo", First, "запуск службы"),
                                             Event("конец", "Demo", First, "остановка службы")));
    // How long it played before the service died is not known.
    EXPECT_EQ(records.front()[4], "");
}

TEST_F(ServiceHistory, DayFilesOlderThanTheDaysToKeepGoAtStartAndAtMidnight) {
    Prepare("history_days=1\r\n");
    MakeDirectory(Service / "history");
    for (const char* name : {"2026-12-10.csv", "2026-12-11.csv", "2026-12-12.csv", "notes.txt",
                             "2026-12-1.csv", "2020-01-01.csv.bak"})
        WriteFile(Service / ("history/" + std::string(name)),
                  std::string(HistoryCsv::Header) + "\n");
    MakeDirectory(Service / "history/2020-01-02.csv");
    const auto exists = [&](const char* name) {
        struct stat st {};
        return ::stat((Service / ("history/" + std::string(name))).c_str(), &st) == 0;
    };
    ASSERT_TRUE(Service.Start());
    EXPECT_FALSE(exists("2026-12-10.csv"));
    EXPECT_TRUE(exists("2026-12-11.csv"));
    EXPECT_TRUE(exists("2026-12-12.csv"));

    // Past midnight, with nothing else happening, the next day's oldest goes.
    Service.SetNow(Monday(1, 0, 0, 5));
    EXPECT_TRUE(WaitFor([&] { return !exists("2026-12-11.csv"); }));
    EXPECT_TRUE(exists("2026-12-12.csv"));
    EXPECT_TRUE(exists("2026-12-14.csv"));
    for (const char* name : {"notes.txt", "2026-12-1.csv", "2020-01-01.csv.bak", "2020-01-02.csv"})
        EXPECT_TRUE(exists(name)) << name;
    EXPECT_EQ(Service.CountLog("история: удалено старых файлов: 1"), 2u);
}

// A start with the clock a year ahead finds every file too old by its date; it removes only
// what the days to keep do not cover by number either.
TEST_F(ServiceHistory, AClockThatRunsAheadAtStartDoesNotDeleteTheHistory) {
    Prepare("history_days=3\r\n", LocalTimePoint(2027, 12, 14, 10, 0));
    MakeDirectory(Service / "history");
    const std::vector<std::string> days{"2026-12-09", "2026-12-10", "2026-12-11", "2026-12-12",
                                        "2026-12-13"};
    for (const auto& day : days)
        WriteFile(Day(day.c_str()), std::string(HistoryCsv::Header) + "\n");
    ASSERT_TRUE(Service.Start());
    EXPECT_TRUE(Service.WaitForLog("история: удалено старых файлов: 1"));
    EXPECT_FALSE(Platform::FileExists(Day("2026-12-09")));
    for (std::size_t i = 1; i < days.size(); ++i)
        EXPECT_TRUE(Platform::FileExists(Day(days[i].c_str()))) << days[i];
}

TEST_F(ServiceHistory, AHistoryThatCannotBeWrittenIsLoggedOnceAndTheMusicGoesOn) {
    Prepare("");
    WriteFile(Service / "history", "not a folder");
    ASSERT_TRUE(Service.Start());
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    for (const auto& track : {Second, First, Second}) {
        client.Send("trn");
        client.ReadUntilLine("tra " + track);
    }
    const auto failures = [&] {
        std::size_t count = 0;
        for (const auto& m : Service.LogMessages())
            count += m.rfind("не удалось записать историю: ", 0) == 0;
        return count;
    };
    EXPECT_EQ(failures(), 1u);
    // Once it can be written again, it is, and the log says so.
    ::unlink((Service / "history").c_str());
    client.Send("trn");
    client.ReadUntilLine("tra " + First);
    EXPECT_TRUE(Service.WaitForLog("история снова записывается"));
    // The track whose start was lost still ends.
    EXPECT_THAT(Events(HistoryRecords(Day("2026-12-14"))),
                ElementsAre(Event("конец", "Demo", Second, "пропущен"),
                            Event("старт", "Demo", First, "переключение")));
    EXPECT_EQ(failures(), 1u);
}

TEST_F(ServiceHistory, RangesAreAnsweredToTheAskerOnlyAndBadOnesRefused) {
    Prepare("");
    MakeDirectory(Service / "history");
    const std::string header(HistoryCsv::Header);
    const std::string day1 = "2026-12-01 10:00:00,старт,Demo,\"a,\"\"b\"\".mp3\",,следующий\n";
    const std::string day3 = "2026-12-03 10:00:00,открытие,,,,часы работы\n";
    WriteFile(Day("2026-12-01"), header + "\n" + day1);
    WriteFile(Day("2026-12-03"), header + "\n" + day3);
    // A link in the folder is not followed, even with a day's name.
    ::symlink((Service / "settings.ini").c_str(), Day("2026-12-02").c_str());
    ASSERT_TRUE(Service.Start());
    LineClient asker(Service.Port);
    LineClient other(Service.Port);
    asker.ReadUntilLine("trs ply");
    other.ReadUntilLine("trs ply");
    asker.Drain(300ms);
    other.Drain(300ms);

    const auto ask = [&](const std::string& line) {
        asker.Send(line);
        return asker.ReadUntil(
            [](const auto& l) { return l.rfind("hie ", 0) == 0 || l.rfind("hir ", 0) == 0; });
    };
    EXPECT_THAT(ask("his 2026-12-01 2026-12-01"),
                ElementsAre("hil " + header, "hil " + day1.substr(0, day1.size() - 1), "hie 1"));
    EXPECT_THAT(ask("his 2026-11-01 2026-12-05"),
                ElementsAre("hil " + header, "hil " + day1.substr(0, day1.size() - 1),
                            "hil " + day3.substr(0, day3.size() - 1), "hie 2"));
    EXPECT_THAT(ask("his 2026-12-02 2026-12-02"), ElementsAre("hil " + header, "hie 0"));
    // Today only, and from a day up to today.
    const auto today = ask("his");
    ASSERT_GE(today.size(), 3u);
    EXPECT_EQ(today[1].rfind("hil 2026-12-14 09:58:00,старт,Demo", 0), 0u) << today[1];
    EXPECT_EQ(ask("his 2026-12-03").size(), today.size() + 1);
    // A line longer than any client may take is no line of the service's: it is left out.
    WriteFile(Day("2026-12-04"), header + "\n" + day3 + std::string(20000, 'x') + "\n" + day3);
    EXPECT_THAT(ask("his 2026-12-04 2026-12-04"),
                ElementsAre("hil " + header, "hil " + day3.substr(0, day3.size() - 1),
                            "hil " + day3.substr(0, day3.size() - 1), "hie 2"));

    for (const char* bad :
         {"his 2026-12-05 2026-12-01", "his 2026-02-30", "his 2026-12-15", "his ../../etc/passwd",
          "his 2026-12-01 2026-12-02 2026-12-03", "his 20261201"}) {
        const auto lines = ask(bad);
        ASSERT_EQ(lines.size(), 1u) << bad;
        EXPECT_EQ(lines[0].rfind("hir ", 0), 0u) << bad << ": " << lines[0];
    }
    // Nothing of it reaches the other client, which sees the player go on as usual.
    asker.Send("trn");
    EXPECT_THAT(other.ReadUntilLine("tra " + Second), ElementsAre("tra " + Second));
}

TEST_F(ServiceHistory, AYearOfHistoryIsExportedWholeWithoutTheClientBeingCutOff) {
    Prepare("");
    MakeDirectory(Service / "history");
    const std::string header(HistoryCsv::Header);
    // 400 days up to yesterday (all kept by default) of 400 lines, about 20 MB: far past a
    // connection's 4 MiB of unsent lines.
    std::size_t lines = 0;
    const std::string name(60, 'x');
    const auto first = Protocol::ParseHistoryDate("2026-12-13").value() - 399;
    for (int d = 0; d < 400; ++d) {
        const auto day = first + d;
        const auto date = Protocol::FormatHistoryDate(day);
        std::string text = header + "\n";
        for (int i = 0; i < 400; ++i, ++lines)
            text += date + " 10:00:00,старт,Demo," + name + std::to_string(i) + ".mp3,,следующий\n";
        WriteFile(Day(date.c_str()), text);
    }
    ASSERT_TRUE(Service.Start());
    LineClient asker(Service.Port);
    LineClient other(Service.Port);
    asker.ReadUntilLine("trs ply");
    other.ReadUntilLine("trs ply");
    other.Drain(300ms);
    asker.Send("his " + Protocol::FormatHistoryDate(first) + " 2026-12-13");
    std::size_t got = 0;
    std::string last;
    while (const auto line = asker.ReadLine(30s)) {
        if (line->rfind("hil ", 0) == 0) {
            ++got;
            last = *line;
        } else if (line->rfind("hie ", 0) == 0) {
            EXPECT_EQ(*line, "hie " + std::to_string(lines));
            break;
        }
    }
    EXPECT_EQ(got, lines + 1);
    EXPECT_EQ(last.substr(4, 11), "2026-12-13 ");
    // The player went on meanwhile, and the other client heard of nothing but that.
    asker.Send("trn");
    EXPECT_THAT(other.ReadUntilLine("tra " + Second), ElementsAre("tra " + Second));
}

} // namespace

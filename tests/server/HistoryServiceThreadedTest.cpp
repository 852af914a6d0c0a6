/*
 * Runs the real player thread on a temporary directory and checks the history it keeps, one CSV
 * file per day. A test prepares settings, tracks and sometimes old day files, starts the service,
 * drives it with line clients and a settable clock, then compares the files or the answers to his
 * requests with the expected records. The clock stands still between SetNow calls while audio runs
 * in real time, so the short track can end by itself and the long ones last until something cuts
 * them off. Waiting for a tra or trs line keeps a test in step with the service.
 */
#include "HistoryRange.h"
#include "HistoryService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace TestSupport;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The names hold a comma, quotes and non-ASCII letters, so they exercise CSV quoting and UTF-8 on
// the way into the files.
const std::string First = "a,1.wav";         // 2 s
const std::string Second = "b \"2\".wav";    // 60 s
const std::string JazzFirst = "Jäzz 1.wav";  // 60 s
const std::string JazzSecond = "Jäzz 2.wav"; // 60 s

// gtest builds a new object for each test, so directory and clock are never shared. The service
// does not run until the test calls Start, which leaves room to plant old files first.
class ServiceHistory : public ::testing::Test {
protected:
    // Demo with a short and a long track, Jazz with two long ones, on Monday 14 December 2026
    // (or the given time), with the given lines added to settings.ini.
    void Prepare(const std::string& extra, SystemTime now = Monday(0, 9, 58)) {
        Service.SetNow(now);
        Service.WriteSettings("Demo", extra);
        Service.WriteEmptyShedule();
        Service.AddTracks("Demo", {First}, 2000);
        Service.AddTracks("Demo", {Second}, 60000);
        Service.AddTracks("Jazz", {JazzFirst, JazzSecond}, 60000);
    }

    // Builds the path only. The file need not exist, so the same call serves to plant old days and
    // to read written ones.
    std::string Day(const char* date) const {
        return Service / ("history/" + std::string(date) + ".csv");
    }

    ServiceFixture Service;
};

// Joins four of a record's six fields in the form that Events returns. Time and duration are left
// out because they vary and are checked separately. Opening and closing have no folder or track,
// as in "закрытие|||часы работы".
std::string Event(const std::string& event, const std::string& folder, const std::string& track,
                  const std::string& reason) {
    return event + "|" + folder + "|" + track + "|" + reason;
}

// Whole seconds of an H:MM:SS duration.
int Seconds(const std::string& duration) {
    int h = 0;
    int m = 0;
    int s = 0;
    // All three numbers must be read: "0:01:05" gives 65, while an empty field gives -1. The
    // negative value tells a missing duration from one of zero seconds.
    if (std::sscanf(duration.c_str(), "%d:%2d:%2d", &h, &m, &s) != 3)
        return -1;
    return h * 3600 + m * 60 + s;
}

TEST_F(ServiceHistory, ADayOfSwitchesSkipsStopsHoursAndARestartHasEveryStartAndEndOnce) {
    Prepare("history_days=400\r\n[HOURS]\r\nmon=0900-2000\r\ntue=0900-2000\r\n");
    // The lines of the four files belong together and make one window: Jazz on Monday from 10:00
    // to 11:00.
    WriteFile(Service / "SheduleDay.ini", "1\r\n");
    WriteFile(Service / "SheduleFrom.ini", "1000\r\n");
    WriteFile(Service / "SheduleTo.ini", "1100\r\n");
    WriteFile(Service / "SheduleFolders.ini", "Jazz\r\n");
    ASSERT_TRUE(Service.Start());
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");

    // The short track ends by itself; a skip; the window begins while the short one plays.
    client.ReadUntilLine("tra " + Second);
    client.Send("trn");
    client.ReadUntilLine("tra " + First);
    // The clock has to move within the 2 s that First plays. The window does not cut the track
    // off: First is recorded as played out, and only then does the schedule choose what follows.
    Service.SetNow(Monday(0, 10, 0, 30));
    client.ReadUntilLine("tra " + JazzFirst);
    // Waiting for each echo before the next command gives every change its own record: pau and sto
    // each end the track, and each ply starts it again.
    for (const char* state : {"pau", "ply", "sto", "ply"}) {
        client.Send(std::string("trs ") + state);
        client.ReadUntilLine(std::string("trs ") + state);
    }
    // The clock still reads 10:00:30, inside the Jazz window, yet the folder chosen by hand holds:
    // after First, Demo goes on with Second.
    client.Send("fcu Demo");
    client.ReadUntilLine("tra " + First);
    client.ReadUntilLine("tra " + Second);
    // Closing, then the next morning's opening, into the next day's file.
    Service.SetNow(Monday(0, 20, 0, 5));
    client.ReadUntilLine("trs sto");
    Service.SetNow(Monday(1, 9, 0, 5));
    // Opening starts the track that closing cut off, as a new start in Tuesday's file.
    client.ReadUntilLine("trs ply");
    // A restart; the history does not start over.
    ASSERT_TRUE(Service.Stop());
    Service.Thread.reset();
    ASSERT_TRUE(Service.Start());
    LineClient late(Service.Port);
    // Second lasts 60 s, so no start or end is written between the export and the reading of the
    // files, which have to agree line for line.
    late.ReadUntilLine("tra " + Second);

    // The export of both days is the two files, one header.
    late.Send("his 2026-12-14 2026-12-15");
    const auto answer = late.ReadUntil([](const auto& l) { return l.rfind("hie ", 0) == 0; });
    std::vector<std::string> exported;
    for (const auto& line : answer)
        if (line.rfind("hil ", 0) == 0)
            exported.push_back(line.substr(4));
    auto files = FileLines(Day("2026-12-14"));
    const auto second = FileLines(Day("2026-12-15"));
    files.insert(files.end(), second.begin() + 1, second.end());
    EXPECT_THAT(exported, ElementsAreArray(files));
    // The closing line counts records only, so the header is taken off.
    EXPECT_EQ(answer.back(), "hie " + std::to_string(files.size() - 1));
    // Stopping writes the end of the track still playing, the last record expected for Tuesday.
    ASSERT_TRUE(Service.Stop());

    const auto monday = HistoryRecords(Day("2026-12-14"));
    // Closing has its own record before the end of the track it cuts off, just as opening comes
    // before the start it causes.
    EXPECT_THAT(
        Events(monday),
        ElementsAre(
            Event("старт", "Demo", First, "запуск службы"),
            Event("конец", "Demo", First, "доиграл"), Event("старт", "Demo", Second, "следующий"),
            Event("конец", "Demo", Second, "пропущен"),
            Event("старт", "Demo", First, "переключение"), Event("конец", "Demo", First, "доиграл"),
            Event("старт", "Jazz", JazzFirst, "расписание"),
            Event("конец", "Jazz", JazzFirst, "пауза"),
            Event("старт", "Jazz", JazzFirst, "воспроизведение"),
            Event("конец", "Jazz", JazzFirst, "остановлен"),
            Event("старт", "Jazz", JazzFirst, "воспроизведение"),
            Event("конец", "Jazz", JazzFirst, "смена папки"),
            Event("старт", "Demo", First, "смена папки"), Event("конец", "Demo", First, "доиграл"),
            Event("старт", "Demo", Second, "следующий"), Event("закрытие", "", "", "часы работы"),
            Event("конец", "Demo", Second, "закрытие")));
    const auto tuesday = HistoryRecords(Day("2026-12-15"));
    // The clock still stands at 09:00:05 during the restart, so its records are appended to the
    // same file.
    EXPECT_THAT(Events(tuesday), ElementsAre(Event("открытие", "", "", "часы работы"),
                                             Event("старт", "Demo", Second, "открытие"),
                                             Event("конец", "Demo", Second, "остановка службы"),
                                             Event("старт", "Demo", First, "запуск службы"),
                                             Event("конец", "Demo", First, "доиграл"),
                                             Event("старт", "Demo", Second, "следующий"),
                                             Event("конец", "Demo", Second, "остановка службы")));

    // Local time with seconds on the day of the file, in order; a duration on every end, and
    // the short track's natural ends last about its length.
    for (const auto* day : {&monday, &tuesday}) {
        const std::string date = day == &monday ? "2026-12-14 " : "2026-12-15 ";
        std::string previous;
        for (const auto& r : *day) {
            ASSERT_EQ(r.size(), 6u);
            EXPECT_EQ(r[0].size(), 19u) << r[0];
            EXPECT_EQ(r[0].rfind(date, 0), 0u) << r[0];
            // Stamps of fixed width compare as text in time order. Equal ones are normal, since
            // several events happen between two clock changes.
            EXPECT_LE(previous, r[0]);
            previous = r[0];
            // Holds both ways: an end needs a readable duration, and any other record must not
            // have one.
            EXPECT_EQ(r[1] == "конец", Seconds(r[4]) >= 0) << r[1] << " " << r[4];
            if (r[1] == "конец" && r[3] == First && r[5] == "доиграл") {
                // One of these plays spans the jump from 09:58:00 to 10:00:30, so a length taken
                // from the clock would be 150 s. The bounds leave the 2 s track some room for
                // rounding and delays.
                EXPECT_GE(Seconds(r[4]), 1);
                EXPECT_LE(Seconds(r[4]), 4);
            }
        }
    }
    EXPECT_EQ(monday.front()[0], "2026-12-14 09:58:00");
    EXPECT_EQ(tuesday.front()[0], "2026-12-15 09:00:05");
}

TEST_F(ServiceHistory, ATrackLeftPlayingByACrashEndsOnceAtTheNextStartAndAHalfLineIsCutOff) {
    Prepare("");
    MakeDirectory(Service / "history");
    const std::string header(HistoryCsv::Header);
    // Yesterday's file holds a start without an end, then a record broken off before its newline,
    // as a process killed while writing would leave it.
    WriteFile(Day("2026-12-13"), header + "\n2026-12-13 21:00:00,старт,Old,\"x,y.wav\",,следующий\n"
                                          "2026-12-13 21:03:10,ст");
    ASSERT_TRUE(Service.Start());
    ASSERT_TRUE(Service.Stop());
    Service.Thread.reset();
    // By the second start the old track already has its end. Writing it again would show up as an
    // extra record below.
    ASSERT_TRUE(Service.Start());
    ASSERT_TRUE(Service.Stop());

    // The old file loses only the broken line. The missing end goes into the file of the day of
    // the restart, not of the day the track began.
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

TEST_F(ServiceHistory, AFileThatCannotBePlayedEndsAsSuch) {
    Prepare("");
    // AddTracks also makes the folder, so it has to come before the plain write. a.wav is mere
    // text and comes first; b.wav gives the player something to move on to.
    Service.AddTracks("Broken", {"b.wav"}, 60000);
    WriteFile(Service / "music/Broken/a.wav", "no audio at all");
    ASSERT_TRUE(Service.Start());
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    client.Send("fcu Broken");
    // The unplayable track is still announced and given a start, so its end needs a reason of its
    // own.
    client.ReadUntilLine("tra a.wav");
    client.ReadUntilLine("tra b.wav");
    ASSERT_TRUE(Service.Stop());
    EXPECT_THAT(Events(HistoryRecords(Day("2026-12-14"))),
                ElementsAre(Event("старт", "Demo", First, "запуск службы"),
                            Event("конец", "Demo", First, "смена папки"),
                            Event("старт", "Broken", "a.wav", "смена папки"),
                            Event("конец", "Broken", "a.wav", "не воспроизводится"),
                            Event("старт", "Broken", "b.wav", "следующий"),
                            Event("конец", "Broken", "b.wav", "остановка службы")));
}

TEST_F(ServiceHistory, DayFilesOlderThanTheDaysToKeepGoAtStartAndAtMidnight) {
    // With 3 days to keep, a start on the 14th keeps the 11th (14 - 3) and removes the 10th. On
    // the 15th the limit moves to the 12th and the 11th goes.
    Prepare("history_days=3\r\n");
    MakeDirectory(Service / "history");
    // After the three real day files come names that only resemble one, by a one-digit day or a
    // further suffix. Both cleanups must leave them alone.
    for (const char* name : {"2026-12-10.csv", "2026-12-11.csv", "2026-12-12.csv", "notes.txt",
                             "2026-12-1.csv", "2020-01-01.csv.bak"})
        WriteFile(Service / ("history/" + std::string(name)),
                  std::string(HistoryCsv::Header) + "\n");
    // A directory with the name of an old day has to stay as well.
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
    // Each cleanup removes one file, the 10th at the start and the 11th after midnight, so the
    // same message appears twice.
    EXPECT_EQ(Service.CountLog("история: удалено старых файлов: 1"), 2u);
}

TEST_F(ServiceHistory, AHistoryThatCannotBeWrittenIsLoggedOnceAndTheMusicGoesOn) {
    Prepare("");
    // A plain file in the place of the folder makes every write fail until it is removed.
    WriteFile(Service / "history", "not a folder");
    ASSERT_TRUE(Service.Start());
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    // Each skip ends one track and starts another, so several writes have failed by the time the
    // messages are counted.
    for (const auto& track : {Second, First, Second}) {
        client.Send("trn");
        client.ReadUntilLine("tra " + track);
    }
    const auto failures = [&] {
        std::size_t count = 0;
        // The comparison adds 1 or 0. Only the beginning is matched, because a reason follows it.
        for (const auto& m : Service.LogMessages())
            count += m.rfind("не удалось записать историю: ", 0) == 0;
        return count;
    };
    EXPECT_EQ(failures(), 1u);
    // Once it can be written again, it is, and the log says so.
    ::unlink((Service / "history").c_str());
    // Nothing named history exists now, so the service has to make the folder itself. The skip
    // then yields two records, the end of Second and the start of First.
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
    // The track is a,"b".mp3 in CSV quoting. An answer must repeat the line just as the file has
    // it, less the newline that substr cuts off below.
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
    // Lines left over from connecting would otherwise stand in front of the first answer and break
    // the exact matches.
    asker.Drain(300ms);
    other.Drain(300ms);

    // Sends a request and returns the lines up to its last one: hie with the number of records, or
    // hir for a refusal.
    const auto ask = [&](const std::string& line) {
        asker.Send(line);
        return asker.ReadUntil(
            [](const auto& l) { return l.rfind("hie ", 0) == 0 || l.rfind("hir ", 0) == 0; });
    };
    EXPECT_THAT(ask("his 2026-12-01 2026-12-01"),
                ElementsAre("hil " + header, "hil " + day1.substr(0, day1.size() - 1), "hie 1"));
    // Days without a file add nothing, and the header comes once however many files are read.
    EXPECT_THAT(ask("his 2026-11-01 2026-12-05"),
                ElementsAre("hil " + header, "hil " + day1.substr(0, day1.size() - 1),
                            "hil " + day3.substr(0, day3.size() - 1), "hie 2"));
    EXPECT_THAT(ask("his 2026-12-02 2026-12-02"), ElementsAre("hil " + header, "hie 0"));
    // Today only, and from a day up to today.
    const auto today = ask("his");
    // The header, the start of First and hie make three; there are more if First has already
    // ended.
    ASSERT_GE(today.size(), 3u);
    EXPECT_EQ(today[1].rfind("hil 2026-12-14 09:58:00,старт,Demo", 0), 0u) << today[1];
    // The 3rd adds its single record to today's. This must be asked before the 4th has a file,
    // whose records would count too.
    EXPECT_EQ(ask("his 2026-12-03").size(), today.size() + 1);
    // A line longer than any client may take is no line of the service's: it is left out.
    WriteFile(Day("2026-12-04"), header + "\n" + day3 + std::string(20000, 'x') + "\n" + day3);
    // The records are dated the 3rd but stand in the file of the 4th: the file name decides the
    // day. Equal lines are both returned.
    EXPECT_THAT(ask("his 2026-12-04 2026-12-04"),
                ElementsAre("hil " + header, "hil " + day3.substr(0, day3.size() - 1),
                            "hil " + day3.substr(0, day3.size() - 1), "hie 2"));

    // In order: an end before its start, a date not in the calendar, a day after today, a path,
    // one date too many and a date without dashes.
    for (const char* bad :
         {"his 2026-12-05 2026-12-01", "his 2026-02-30", "his 2026-12-15", "his ../../etc/passwd",
          "his 2026-12-01 2026-12-02 2026-12-03", "his 20261201"}) {
        const auto lines = ask(bad);
        ASSERT_EQ(lines.size(), 1u) << bad;
        EXPECT_EQ(lines[0].rfind("hir ", 0), 0u) << bad << ": " << lines[0];
    }
    // Nothing of it reaches the other client, which sees the player go on as usual.
    asker.Send("trn");
    // Second comes next whether First is skipped or plays out before the command arrives, so the
    // first line is the same either way.
    EXPECT_THAT(other.ReadUntilLine("tra " + Second), ElementsAre("tra " + Second));
}

TEST_F(ServiceHistory, AYearOfHistoryIsExportedWholeWithoutTheClientBeingCutOff) {
    Prepare("");
    MakeDirectory(Service / "history");
    const std::string header(HistoryCsv::Header);
    // 400 days up to yesterday (all kept by default) of 400 lines, about 30 MiB: far past a
    // connection's 4 MiB of unsent lines.
    std::size_t lines = 0;
    const std::string name(60, 'x');
    // Going back 399 days from the 13th makes 400 with both ends counted. The oldest lies exactly
    // 400 days before the 14th, the day the service runs on.
    const auto first = Protocol::ParseHistoryDate("2026-12-13").value() - 399;
    for (int d = 0; d < 400; ++d) {
        const auto day = first + d;
        const auto date = Protocol::FormatHistoryDate(day);
        std::string text = header + "\n";
        // The count runs on across the days to 400 * 400 = 160000, the number hie has to report.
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
    // Lines are counted as they arrive, not kept, and lines about the player are passed over. If
    // the connection ends early, the loop stops without a hie and the count below is short.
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
    // Skips "hil " and takes the ten characters of the date and the space after it: the newest day
    // comes last.
    EXPECT_EQ(last.substr(4, 11), "2026-12-13 ");
    // The player went on meanwhile, and the other client heard of nothing but that.
    asker.Send("trn");
    EXPECT_THAT(other.ReadUntilLine("tra " + Second), ElementsAre("tra " + Second));
}

} // namespace

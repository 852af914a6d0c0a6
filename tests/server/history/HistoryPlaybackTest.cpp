#include "HistoryRange.h"
#include "HistoryService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

using namespace TestSupport;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Tracks that play to their end, the next one joining while the last is still on the output.
// (Under ThreadSanitizer, two streams at once give reports inside GStreamer's own libraries,
// liborc and the platform's stream end; these tests are about the history, so they are not
// among the threaded ones.)

// Whole seconds of an H:MM:SS duration.
int Seconds(const std::string& duration) {
    int h = 0;
    int m = 0;
    int s = 0;
    if (std::sscanf(duration.c_str(), "%d:%2d:%2d", &h, &m, &s) != 3)
        return -1;
    return h * 3600 + m * 60 + s;
}

TEST_F(ServiceHistory, ADayOfSwitchesSkipsStopsHoursAndARestartHasEveryStartAndEndOnce) {
    Prepare("history_days=400\r\n[HOURS]\r\nmon=0900-2000\r\ntue=0900-2000\r\n", Monday(0, 9, 58),
            2000);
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
    Service.SetNow(Monday(0, 10, 0, 30));
    client.ReadUntilLine("tra " + JazzFirst);
    for (const char* state : {"pau", "ply", "sto", "ply"}) {
        client.Send(std::string("trs ") + state);
        client.ReadUntilLine(std::string("trs ") + state);
    }
    client.Send("fcu Demo");
    client.ReadUntilLine("tra " + First);
    client.ReadUntilLine("tra " + Second);
    // Closing, then the next morning's opening, into the next day's file.
    Service.SetNow(Monday(0, 20, 0, 5));
    client.ReadUntilLine("trs sto");
    Service.SetNow(Monday(1, 9, 0, 5));
    client.ReadUntilLine("trs ply");
    // A restart; the history does not start over.
    ASSERT_TRUE(Service.Stop());
    Service.Thread.reset();
    ASSERT_TRUE(Service.Start());
    LineClient late(Service.Port);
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
    EXPECT_EQ(answer.back(), "hie " + std::to_string(files.size() - 1));
    ASSERT_TRUE(Service.Stop());

    const auto monday = HistoryRecords(Day("2026-12-14"));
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
            EXPECT_LE(previous, r[0]);
            previous = r[0];
            EXPECT_EQ(r[1] == "конец", Seconds(r[4]) >= 0) << r[1] << " " << r[4];
            if (r[1] == "конец" && r[3] == First && r[5] == "доиграл") {
                EXPECT_GE(Seconds(r[4]), 1);
                EXPECT_LE(Seconds(r[4]), 4);
            }
        }
    }
    EXPECT_EQ(monday.front()[0], "2026-12-14 09:58:00");
    EXPECT_EQ(tuesday.front()[0], "2026-12-15 09:00:05");
}

TEST_F(ServiceHistory, AFileThatCannotBePlayedEndsAsSuch) {
    Prepare("", Monday(0, 9, 58), 2000);
    Service.AddTracks("Broken", {"b.wav"}, 60000);
    WriteFile(Service / "music/Broken/a.wav", "no audio at all");
    BackDate(Service / "music/Broken/a.wav");
    ASSERT_TRUE(Service.Start());
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    client.Send("fcu Broken");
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

} // namespace

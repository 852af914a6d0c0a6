// A message between tracks and the operator's commands while it plays: a change of track, a
// pause or a stop ends it at once, so the music never sounds under it, and the play history
// holds every start and end once. Plays through GStreamer on fakesink, on a set clock.
#include "AnnouncementService.h"
#include "HistoryService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace TestSupport;
using ::testing::ElementsAreArray;
using Steady = std::chrono::steady_clock;

namespace {

// Every start is ended once before the next one, every end belongs to the start open then,
// and a message never plays inside a track's time. Empty when the history reads so.
std::string Unpaired(const std::vector<std::string>& events) {
    std::optional<std::string> open; // folder|track of the track that plays
    for (const auto& event : events) {
        const auto bar = event.find('|');
        const auto kind = event.substr(0, bar);
        const auto what = event.substr(bar + 1, event.rfind('|') - bar - 1);
        if (kind == "старт") {
            if (open)
                return "a start while " + *open + " plays: " + event;
            open = what;
        } else if (kind == "конец") {
            if (open != what)
                return "an end of no open start: " + event;
            open.reset();
        } else if (kind == "объявление" && open &&
                   event.find("между треками") != std::string::npos) {
            return "a message between tracks inside " + *open + ": " + event;
        }
    }
    return open ? "still open: " + *open : "";
}

class ServiceMessageCuts : public ServiceAnnouncements {
protected:
    // Tracks of 1 s, the 4 s message after each one; the service runs until the message after
    // the first track plays.
    void StartUntilTheMessage() {
        Service.AddTracks("Other", {"a.wav", "b.wav"}, 1000);
        Start("[long]\r\nfile=long.wav\r\nevery_tracks=1\r\n", Monday(0, 10, 0));
        Client.emplace(Service.Port);
        Client->ReadUntilLine("anc long", 10s);
        Client->Drain(300ms); // into the message; nothing else comes meanwhile
    }

    std::vector<std::string> History() {
        return Events(HistoryRecords(Service / "history/2026-12-14.csv"));
    }

    std::optional<LineClient> Client;
};

struct Cut {
    const char* Name;
    const char* Command;
    std::vector<std::string> Lines; // what every client is told, in order
    std::string Reason;             // the message's end in the history
    std::string Next;               // the history line that follows it
};

void PrintTo(const Cut& cut, std::ostream* out) {
    *out << cut.Name;
}

class ServiceMessageCutBy : public ServiceMessageCuts, public ::testing::WithParamInterface<Cut> {};

TEST_P(ServiceMessageCutBy, EndsTheMessageAtOnceAndTheHistoryStaysPaired) {
    const auto& cut = GetParam();
    StartUntilTheMessage();
    const auto sent = Steady::now();
    Client->Send(cut.Command);
    // The message ends first, long before its 4 s are over, then the command takes effect.
    EXPECT_THAT(Client->ReadUntilLine(cut.Lines.back(), 10s), ElementsAreArray(cut.Lines));
    EXPECT_LT(Steady::now() - sent, 2s);
    const bool playing = cut.Lines.back() != "trs pau" && cut.Lines.back() != "trs sto";
    if (playing) {
        // The new track plays to its end with no message left under it: the next message
        // comes after it, not the end of the old one.
        const auto more = Client->ReadUntil([](const auto& l) { return StartsWith(l, "anc"); });
        EXPECT_EQ(more.back(), "anc long") << ::testing::PrintToString(more);
    } else {
        // Nothing plays until the operator asks for it, then the track that was next.
        EXPECT_THAT(Client->Drain(1500ms), ElementsAreArray(std::vector<std::string>{}));
        Client->Send("trs ply");
        EXPECT_EQ(Client->ReadLine(), "trs ply");
        EXPECT_EQ(Client->ReadLine(10s), "anc long");
    }
    ASSERT_TRUE(Service.Stop());

    const auto history = History();
    const std::vector<std::string> wanted{Event("конец", "Demo", "1.wav", "доиграл"),
                                          Event("объявление", "announcements", "long", cut.Reason),
                                          cut.Next};
    EXPECT_NE(std::search(history.begin(), history.end(), wanted.begin(), wanted.end()),
              history.end())
        << ::testing::PrintToString(history);
    EXPECT_EQ(Unpaired(history), "") << ::testing::PrintToString(history);
    EXPECT_EQ(Service.CountLog("объявление: long"),
              static_cast<std::size_t>(
                  std::count_if(history.begin(), history.end(), [](const std::string& e) {
                      return StartsWith(e, "объявление|");
                  })));
}

INSTANTIATE_TEST_SUITE_P(Commands, ServiceMessageCutBy,
                         ::testing::Values(Cut{"Next",
                                               "trn",
                                               {"anc ", "tra 2.wav"},
                                               "прервано переключением",
                                               Event("старт", "Demo", "2.wav", "переключение")},
                                           Cut{"Previous",
                                               "trp",
                                               {"anc ", "tra 2.wav"},
                                               "прервано переключением",
                                               Event("старт", "Demo", "2.wav", "переключение")},
                                           Cut{"Folder",
                                               "fcu Other",
                                               {"anc ", "tra a.wav", "fcu Other"},
                                               "прервано сменой папки",
                                               Event("старт", "Other", "a.wav", "смена папки")},
                                           // The track before the message is over: the next one
                                           // waits, paused or stopped.
                                           Cut{"Pause",
                                               "trs pau",
                                               {"anc ", "tra 2.wav", "trs pau"},
                                               "прервано паузой",
                                               Event("старт", "Demo", "2.wav", "воспроизведение")},
                                           Cut{"Stop",
                                               "trs sto",
                                               {"anc ", "tra 2.wav", "trs sto"},
                                               "прервано остановкой",
                                               Event("старт", "Demo", "2.wav", "воспроизведение")}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Play while the message plays is no change: the message goes on, the music after it.
TEST_F(ServiceMessageCuts, PlayDuringTheMessageLetsItEndFirst) {
    StartUntilTheMessage();
    Client->Send("trs ply");
    EXPECT_EQ(Client->ReadLine(), "trs ply");
    const auto sent = Steady::now();
    EXPECT_EQ(Client->ReadLine(10s), "anc ");
    EXPECT_GE(Steady::now() - sent, 2s);
    EXPECT_EQ(Client->ReadLine(), "tra 2.wav");
    ASSERT_TRUE(Service.Stop());
    const auto history = History();
    const std::vector<std::string> wanted{
        Event("конец", "Demo", "1.wav", "доиграл"),
        Event("объявление", "announcements", "long", "между треками"),
        Event("старт", "Demo", "2.wav", "следующий")};
    EXPECT_NE(std::search(history.begin(), history.end(), wanted.begin(), wanted.end()),
              history.end())
        << ::testing::PrintToString(history);
    EXPECT_EQ(Unpaired(history), "") << ::testing::PrintToString(history);
}

// The opening hours close while a message plays: it ends with the music.
TEST_F(ServiceAnnouncements, ClosingTimeEndsTheMessage) {
    Start("[long]\r\nfile=long.wav\r\nevery_tracks=1\r\n", Monday(0, 9, 59), 1000,
          "[HOURS]\r\nmon=0900-1000\r\n");
    LineClient client(Service.Port);
    client.ReadUntilLine("anc long", 10s);
    Service.SetNow(Monday(0, 10, 30));
    const auto closed = Steady::now();
    EXPECT_THAT(client.ReadUntilLine("trs sto", 10s),
                ElementsAreArray({"anc ", "tra 2.wav", "trs sto"}));
    EXPECT_LT(Steady::now() - closed, 2s);
    EXPECT_THAT(client.Drain(1500ms), ElementsAreArray(std::vector<std::string>{}));
    ASSERT_TRUE(Service.Stop());
    const auto history = Events(HistoryRecords(Service / "history/2026-12-14.csv"));
    EXPECT_NE(std::find(history.begin(), history.end(),
                        Event("объявление", "announcements", "long", "прервано закрытием")),
              history.end())
        << ::testing::PrintToString(history);
    EXPECT_EQ(Unpaired(history), "") << ::testing::PrintToString(history);
}

// Stop means silence: a message over the music ends with it.
TEST_F(ServiceAnnouncements, StopEndsAMessageOverTheMusicToo) {
    Start("[long]\r\nfile=long.wav\r\nevery_tracks=50\r\n", Monday(0, 10, 0), 60000);
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    client.Drain(200ms);
    client.Send("anp long");
    EXPECT_EQ(client.ReadLine(), "anc long");
    const auto sent = Steady::now();
    client.Send("trs sto");
    EXPECT_THAT(client.ReadUntilLine("trs sto"), ElementsAreArray({"anc ", "trs sto"}));
    EXPECT_LT(Steady::now() - sent, 2s);
    ASSERT_TRUE(Service.Stop());
    const auto history = Events(HistoryRecords(Service / "history/2026-12-14.csv"));
    EXPECT_NE(std::find(history.begin(), history.end(),
                        Event("объявление", "announcements", "long", "прервано остановкой")),
              history.end())
        << ::testing::PrintToString(history);
    EXPECT_EQ(Unpaired(history), "") << ::testing::PrintToString(history);
}

// A service stopped while a message plays still writes how long it was heard.
TEST_F(ServiceMessageCuts, AServiceStopEndsTheMessageInTheHistory) {
    StartUntilTheMessage();
    ASSERT_TRUE(Service.Stop());
    const auto history = History();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back(),
              Event("объявление", "announcements", "long", "прервано остановкой службы"))
        << ::testing::PrintToString(history);
    EXPECT_EQ(Unpaired(history), "") << ::testing::PrintToString(history);
}

} // namespace

// Announcements in a running service on fakesink, on a clock the test sets: what clients see,
// what the log says, and that the music always goes on. Plays through GStreamer, so it stays out
// of the threaded label as the other playback tests do.
#include "AnnouncementConfig.h"
#include "AnnouncementService.h"
#include "AtomicFile.h"
#include "Line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>

using namespace TestSupport;
using ::testing::ElementsAreArray;

namespace {

// The lines from the first that starts with `first` on.
std::vector<std::string> From(const std::vector<std::string>& lines, std::string_view first) {
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return StartsWith(l, first); });
    // With no such line `at` is the end and the result is empty, so a comparison with the wanted
    // lines fails and nothing is read past the end.
    return {at, lines.end()};
}

// The lines without the "ana", "ver" and "rdy" lines that end the on-connect sequence.
std::vector<std::string> Events(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept), [](const std::string& l) {
        // "ana" and "ver" lines carry text and are matched by their beginning, while "rdy " is the
        // whole line. A test that stops reading at "trs ply" finds these lines at the head of its
        // next read.
        return !StartsWith(l, "ana ") && !StartsWith(l, "ver ") && l != "rdy ";
    });
    return kept;
}

// The lines of the play history of Monday 14 December 2026, without the time and the duration
// (event, folder, track, reason; no name here holds a comma).
std::vector<std::string> HistoryLines(const ServiceFixture& service) {
    std::vector<std::string> lines;
    const auto text = ReadFile(service / "history/2026-12-14.csv");
    std::size_t start = 0;
    // Takes lines that end in a line break; a last piece without one, such as a record still being
    // written, is left out.
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        for (std::size_t from = 0;;) {
            const auto comma = line.find(',', from);
            // At the last field `comma` is npos, and the huge count makes substr take the rest of
            // the line.
            fields.push_back(line.substr(from, comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        // Fields 0 and 4 are the time and the duration. "T,старт,Demo,1.wav,D,следующий" becomes
        // "старт,Demo,1.wav,следующий"; a line with any other number of fields is passed over.
        if (fields.size() == 6)
            lines.push_back(fields[1] + "," + fields[2] + "," + fields[3] + "," + fields[5]);
        start = end + 1;
    }
    return lines;
}

} // namespace

TEST_F(ServiceAnnouncements, WithoutTheFileNothingChanges) {
    Start("", Monday(0, 10, 0));
    LineClient client(Service.Port);
    EXPECT_THAT(client.ReadUntilLine("trs ply"), ElementsAreArray(PlainSequence));
    // The two tracks take turns, so the next "tra 1.wav" after the on-connect lines comes at the
    // second track end, and the lines up to it show both changes of track.
    const auto lines = client.ReadUntilLine("tra 1.wav");
    client.ReadUntilLine("tra 2.wav");
    EXPECT_EQ(CountLines(lines, "anc"), 0u);
    EXPECT_FALSE(Platform::FileExists(Service / "announcements.state"));
    // The word is cut before its last letter, so the singular "объявление" and the plural
    // "объявления" are both caught.
    for (const auto& message : Service.LogMessages())
        EXPECT_FALSE(StartsWith(message, "объявлени")) << message;
}

TEST_F(ServiceAnnouncements, EveryOtherTrackEndAMessagePlaysAndThenTheNextTrack) {
    Start("[jingle]\r\nfile=jingle.wav\r\nevery_tracks=2\r\n", Monday(0, 10, 0));
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    // Track 1 ends: track 2. Track 2 ends: the message, then track 1; and so on.
    EXPECT_THAT(Events(client.ReadUntilLine("anc jingle", 10s)),
                ElementsAreArray({"tra 2.wav", "anc jingle"}));
    // Taken once "anc jingle" has been read, so the time measured runs from the message's
    // beginning to the "anc " that ends it.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.ReadLine(), "anc ");
    // Played in real time, not skipped.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
    // ReadLine takes the very next line, so nothing may come in between. The third track end
    // brings 2.wav without a message; the fourth brings the message and then 1.wav: four ends, two
    // messages, as the log count below confirms.
    for (const char* line : {"tra 1.wav", "tra 2.wav", "anc jingle", "anc ", "tra 1.wav"})
        EXPECT_EQ(client.ReadLine(), line);
    EXPECT_EQ(Service.CountLog("объявление: jingle"), 2u);
    // The history: the track ends as the message begins, which is no part of its time.
    const auto history = HistoryLines(Service);
    const std::vector<std::string> wanted{"конец,Demo,2.wav,доиграл",
                                          "объявление,announcements,jingle,между треками",
                                          "старт,Demo,1.wav,следующий"};
    // Searches for the three lines as one unbroken run, so a record written between the track's
    // end, the message and the next start fails the test.
    const auto at = std::search(history.begin(), history.end(), wanted.begin(), wanted.end());
    EXPECT_NE(at, history.end()) << ::testing::PrintToString(history);
}

TEST_F(ServiceAnnouncements, AnAtMessagePlaysAtTheFirstTrackEndAfterItsMinute) {
    Start("[closing]\r\nfile=jingle.wav\r\nat=1000\r\n", Monday(0, 9, 59, 30), 1500);
    LineClient client(Service.Port);
    auto lines = client.ReadUntilLine("tra 1.wav", 10s); // the first track end before 10:00
    lines = client.ReadUntilLine("tra 2.wav", 10s);
    EXPECT_EQ(CountLines(lines, "anc"), 0u);
    // The clock passes 10:00 while 2.wav plays, so the end of that track is the first one after
    // the minute, and the message stands between it and 1.wav.
    Service.SetNow(Monday(0, 10, 0, 5));
    lines = client.ReadUntil([](const auto& l) { return StartsWith(l, "tra "); }, 10s);
    EXPECT_THAT(lines, ElementsAreArray({"anc closing", "anc ", "tra 1.wav"}));
    // Once: the minute does not fire again.
    lines = client.ReadUntilLine("tra 1.wav", 10s);
    // Two more tracks end here with the clock left at 10:00:05, still inside the message's minute.
    // Only the service's own note that it has played keeps it from coming again.
    EXPECT_EQ(CountLines(lines, "anc"), 0u);
    EXPECT_EQ(Service.CountLog("объявление: closing"), 1u);
}

struct BadMessage {
    const char* Name;
    // A plain function pointer: the lambdas given for it cannot capture, so the folder, known only
    // once the fixture is set up, comes as an argument.
    void (*Make)(const std::string& folder); // puts "bad.wav" into the messages' folder
};

// GoogleTest finds this through the argument's type and shows the case by its name; without it a
// failure would print the bytes of the struct.
void PrintTo(const BadMessage& bad, std::ostream* out) {
    *out << bad.Name;
}

class ServiceBadMessages : public ServiceAnnouncements,
                           public ::testing::WithParamInterface<BadMessage> {};

TEST_P(ServiceBadMessages, AreLoggedOnceAndTheMusicGoesOn) {
    Start("[bad]\r\nfile=bad.wav\r\nevery_tracks=1\r\n", Monday(0, 10, 0), 600);
    // The bad file is made with the service already running; it first matters when the first track
    // ends and the message comes due. The case "Missing" makes nothing.
    GetParam().Make(Service / "announcements");
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    std::vector<std::string> lines;
    // Four changes of track with every_tracks=1 make the message due four times, yet a single
    // failure is expected in the log.
    for (const char* track : {"tra 2.wav", "tra 1.wav", "tra 2.wav", "tra 1.wav"}) {
        const auto more = client.ReadUntilLine(track, 10s);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    EXPECT_EQ(CountLines(lines, "anc"), 0u);
    EXPECT_EQ(Service.CountLog("не удалось воспроизвести объявление: bad"), 1u);
    // This text is also the tail of the failure line counted above, so the two counts can hold
    // together only if CountLog does not match the middle of a message.
    EXPECT_EQ(Service.CountLog("объявление: bad"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ServiceBadMessages,
    ::testing::Values(
        BadMessage{"Missing", [](const std::string&) {}},
        BadMessage{"NotAudio", [](const std::string& f) { WriteFile(f + "/bad.wav", "text"); }},
        BadMessage{"Directory", [](const std::string& f) { MakeDirectory(f + "/bad.wav"); }},
        // A link that leads out of the folder, to a file that would play.
        BadMessage{"LinkOutside",
                   [](const std::string& f) {
                       // The target is resolved from the folder the link lies in. A failed ASSERT
                       // leaves just this lambda, which must return void for it, and the test body
                       // goes on.
                       ASSERT_EQ(::symlink("../music/Demo/1.wav", (f + "/bad.wav").c_str()), 0);
                   }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ServiceAnnouncements, ALinkInsideTheFolderPlays) {
    Start("[jingle]\r\nfile=link.wav\r\nevery_tracks=1\r\n", Monday(0, 10, 0));
    // The counterpart of the "LinkOutside" case: what decides is where the link leads, and this
    // one stays in the messages' folder. It has to exist before the first track ends, when the
    // message is due.
    ASSERT_EQ(::symlink("jingle.wav", (Service / "announcements/link.wav").c_str()), 0);
    LineClient client(Service.Port);
    client.ReadUntilLine("anc jingle", 10s);
}

TEST_F(ServiceAnnouncements, ALongMessageIsCutAtTheLimit) {
    Start("[long]\r\nfile=long.wav\r\nevery_tracks=1\r\n", Monday(0, 10, 0), 1000,
          "announce_limit=1\r\n");
    LineClient client(Service.Port);
    client.ReadUntilLine("anc long", 10s);
    const auto started = std::chrono::steady_clock::now();
    client.ReadUntilLine("anc ", 10s);
    // The whole message lasts 4 s, so an end within 3.5 s can only be the cut; the space above the
    // limit leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms);
    EXPECT_EQ(client.ReadLine(), "tra 2.wav");
    EXPECT_EQ(Service.CountLog("объявление прервано по времени: long"), 1u);
}

TEST_F(ServiceAnnouncements, AClientThatConnectsDuringAMessageIsToldOfIt) {
    Start("[long]\r\nfile=long.wav\r\nevery_tracks=1\r\n", Monday(0, 10, 0));
    LineClient first(Service.Port);
    first.ReadUntilLine("anc long", 10s);
    LineClient late(Service.Port);
    const auto lines = late.ReadUntilLine("anc long");
    EXPECT_EQ(lines.back(), "anc long");
    // The lines stop at "anc long", so a count of one means that no other "anc" line, not even an
    // empty one, came before it.
    EXPECT_EQ(CountLines(lines, "anc"), 1u);
    EXPECT_EQ(lines.front(), "vol 30000");
}

TEST_F(ServiceAnnouncements, TrackCountsGoOnAcrossARestart) {
    Start("[jingle]\r\nfile=jingle.wav\r\nevery_tracks=3\r\n", Monday(0, 10, 0), 3000);
    {
        // The block closes this client before the restart, and the lines below come from a new
        // connection to the new run.
        LineClient client(Service.Port);
        client.ReadUntilLine("tra 2.wav", 10s);
        client.ReadUntilLine("tra 1.wav", 10s); // two track ends
    }
    // Two of the three track ends are behind when the service goes down. A count that began again
    // at zero would let two more tracks end before the message.
    Restart(Monday(0, 10, 1));
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    // The first track end of the new run is the third.
    EXPECT_THAT(Events(client.ReadUntilLine("anc jingle", 10s)), ElementsAreArray({"anc jingle"}));
    EXPECT_EQ(client.ReadUntilLine("tra 2.wav", 10s).size(), 2u);
}

// What came due while the service was down is dropped: the minutes count from the moment the
// music plays again.
TEST_F(ServiceAnnouncements, MinuteCountsBeginAfreshWhenTheMusicPlaysAgainAfterARestart) {
    Start("[offer]\r\nfile=jingle.wav\r\nevery_minutes=10\r\n", Monday(0, 10, 0), 1000);
    Restart(Monday(0, 10, 5));
    LineClient client(Service.Port);
    // Counted from the first start at 10:00, the message would have been due at 10:10. Counted
    // from the restart at 10:05 it is due at 10:15, so at 10:14:50 a track end must still pass
    // without it.
    Service.SetNow(Monday(0, 10, 14, 50));
    auto lines = client.ReadUntilLine("tra 1.wav", 10s);
    lines = client.ReadUntilLine("tra 2.wav", 10s);
    // `lines` holds the second read alone, which covers the track end between "tra 1.wav" and "tra
    // 2.wav".
    EXPECT_EQ(CountLines(lines, "anc"), 0u);
    Service.SetNow(Monday(0, 10, 15));
    lines = client.ReadUntil([](const auto& l) { return StartsWith(l, "tra "); }, 10s);
    // Which track comes next depends on how far the music got before the clock was set, so the
    // last line is compared with itself; what counts is that the message begins and ends right
    // before it.
    EXPECT_THAT(From(lines, "anc"),
                ElementsAreArray(std::vector<std::string>{"anc offer", "anc ", lines.back()}));
}

TEST_F(ServiceAnnouncements, TrackCountsGoOnAcrossAScheduleSwitch) {
    // Monday from 10:01: folder Other.
    WriteFile(Service / "SheduleDay.ini", "1\r\n");
    // One entry is spread over the four files, a line in each: day 1, from 1001, to 1100, folder
    // Other.
    WriteFile(Service / "SheduleFrom.ini", "1001\r\n");
    WriteFile(Service / "SheduleTo.ini", "1100\r\n");
    WriteFile(Service / "SheduleFolders.ini", "Other\r\n");
    ShedulesWritten = true;
    Service.AddTracks("Other", {"a.wav", "b.wav"}, 1000);
    Start("[jingle]\r\nfile=jingle.wav\r\nevery_tracks=3\r\n", Monday(0, 10, 0, 30), 1000);
    LineClient client(Service.Port);
    client.ReadUntilLine("tra 2.wav", 10s); // first end
    // Set while 2.wav plays: its end is the second and leads into the other folder. The end of
    // a.wav is then the third, so the message comes before b.wav; a count kept for each folder
    // would still stand at one.
    Service.SetNow(Monday(0, 10, 1));
    auto lines = client.ReadUntilLine("fcu Other", 10s); // second end: the switch
    EXPECT_EQ(CountLines(lines, "anc"), 0u);
    lines = client.ReadUntil([](const auto& l) { return StartsWith(l, "tra b"); }, 10s);
    EXPECT_THAT(From(lines, "anc"), ElementsAreArray({"anc jingle", "anc ", "tra b.wav"}));
}

TEST_F(ServiceAnnouncements, AnAtMessageThatWaitsPastItsLatestPlaysOverTheMusic) {
    // Tracks of a minute keep any track end out of the test, so the message cannot find its usual
    // place between two tracks and has to run out of waiting time.
    Start("[closing]\r\nfile=jingle.wav\r\nat=1000\r\nlatest=1\r\n", Monday(0, 9, 59, 30), 60000);
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    Service.SetNow(Monday(0, 10, 0, 5));
    const auto set = std::chrono::steady_clock::now();
    EXPECT_THAT(Events(client.ReadUntilLine("anc closing", 10s)),
                ElementsAreArray({"anc closing"}));
    // The wall clock is already 5 s past the minute, so a wait measured from 10:00 would be over
    // at once. The bound shows that the waiting begins when the service meets the due message,
    // with 100 ms of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - set, 900ms);
    // The track played on under it: no other line came between.
    EXPECT_THAT(client.ReadUntilLine("anc ", 10s), ElementsAreArray({"anc "}));
    const auto history = HistoryLines(Service);
    EXPECT_NE(
        std::find(history.begin(), history.end(), "объявление,announcements,closing,поверх музыки"),
        history.end())
        << ::testing::PrintToString(history);
}

TEST_F(ServiceAnnouncements, ClientsAddChangeDeleteAndPlayAnnouncements) {
    Start("", Monday(0, 10, 0), 60000);
    LineClient sender(Service.Port);
    LineClient other(Service.Port);
    EXPECT_THAT(sender.ReadUntilLine("trs ply"), ElementsAreArray(PlainSequence));
    other.ReadUntilLine("trs ply");
    // The other's connecting sends every client its folder, shuffle and state again.
    sender.Drain(200ms);
    other.Drain(200ms);

    // The echo is the stored form, not the text sent: keys in lower case, days in the order of the
    // week, the default mode filled in. Names match without regard to case, so "Offer" replaces
    // "offer" as a whole and its at, mode and duck_db are gone, while "JINGLE" deletes the entry
    // and is echoed as it was stored.
    const std::vector<std::pair<const char*, const char*>> changes{
        {"ana offer;file=long.wav;at=1000;mode=duck;duck_db=9",
         "ana offer;file=long.wav;at=1000;mode=duck;duck_db=9"},
        {"ana jingle;FILE=jingle.wav;Every_Tracks=5;days=sat,mon",
         "ana jingle;file=jingle.wav;every_tracks=5;days=mon,sat;mode=between"},
        {"ana Offer;file=jingle.wav;every_minutes=30",
         "ana Offer;file=jingle.wav;every_minutes=30;mode=between"},
        {"and JINGLE", "and jingle"}};
    for (const auto& [command, echo] : changes) {
        sender.Send(command);
        EXPECT_EQ(sender.ReadLine(), echo);
        // Both clients are read after each command, so an echo sent twice or to one client alone
        // shows up at the next comparison.
        EXPECT_EQ(other.ReadLine(), echo);
    }
    const auto stored = ParseAnnouncements(ReadFile(Service / "Announcements.ini"));
    // Two entries were added, one was replaced under its own name and the other deleted, which
    // leaves one.
    ASSERT_EQ(stored.Entries.size(), 1u);
    EXPECT_EQ(Protocol::FormatAnnouncementEntry(stored.Entries[0]),
              "Offer;file=jingle.wav;every_minutes=30;mode=between");

    // Asked for in lower case, announced to both clients under the stored name.
    sender.Send("anp offer");
    EXPECT_EQ(sender.ReadLine(), "anc Offer");
    EXPECT_EQ(other.ReadLine(), "anc Offer");
    EXPECT_EQ(sender.ReadLine(), "anc ");
    EXPECT_EQ(Service.CountLog("объявление: Offer"), 1u);
    EXPECT_EQ(Service.CountLog("произошло исключение! плохо"), 0u);

    // What a client finds after a restart: the older lines first, then the announcements.
    Restart(Monday(0, 10, 1));
    LineClient late(Service.Port);
    auto expected = PlainSequence;
    expected.push_back("ana Offer;file=jingle.wav;every_minutes=30;mode=between");
    EXPECT_THAT(late.ReadUntilLine(expected.back()), ElementsAreArray(expected));
}

struct BadCommand {
    const char* Name;
    // A std::string rather than a pointer, as some of the lines are put together at run time.
    std::string Line;
};

void PrintTo(const BadCommand& bad, std::ostream* out) {
    *out << bad.Name;
}

class ServiceBadAnnouncementCommands : public ServiceAnnouncements,
                                       public ::testing::WithParamInterface<BadCommand> {};

TEST_P(ServiceBadAnnouncementCommands, ChangeNothingSendNothingAndLogOneError) {
    // With 50 tracks of a minute to go, the message cannot come due by itself and put "anc" lines
    // among the replies.
    Start("[jingle]\r\nfile=jingle.wav\r\nevery_tracks=50\r\n", Monday(0, 10, 0), 60000);
    const auto file = ReadFile(Service / "Announcements.ini");
    LineClient client(Service.Port);
    // "rdy " ends the on-connect sequence, so what is read afterwards answers the two commands.
    client.ReadUntilLine("rdy ");
    client.Send(GetParam().Line);
    // A valid command sent behind the bad one marks the end of its effects: its echo has to be the
    // line right after the refusal, so anything else sent to the client would be seen.
    client.Send("trs pau");
    // Only the sender is told, and why.
    const auto refusal = client.ReadLine();
    ASSERT_TRUE(refusal);
    // The refusal repeats the command up to 120 characters and then gives the reason, which is not
    // compared. "AddLong", with 11 + 300 + 8 = 319 characters, is the case that gets cut.
    EXPECT_TRUE(refusal->starts_with("rej " + Protocol::CutText(GetParam().Line, 120))) << *refusal;
    EXPECT_EQ(client.ReadLine(), "trs pau");
    EXPECT_EQ(Service.CountLog("произошло исключение! плохо"), 1u);
    // Compared byte for byte: a refused command must not even rewrite the file in another form.
    EXPECT_EQ(ReadFile(Service / "Announcements.ini"), file);
}

// The cases run from broken syntax over paths that leave the messages' folder to well-formed
// commands for a file or an entry that is not there.
INSTANTIATE_TEST_SUITE_P(
    Lines, ServiceBadAnnouncementCommands,
    ::testing::Values(BadCommand{"AddEmpty", "ana"}, BadCommand{"AddNameOnly", "ana x"},
                      BadCommand{"AddNoTrigger", "ana x;file=a.wav"},
                      BadCommand{"AddTwoTriggers", "ana x;file=a.wav;at=1000;every_tracks=2"},
                      BadCommand{"AddPathOut", "ana x;file=../music/Demo/1.wav;at=1000"},
                      BadCommand{"AddAbsolutePath", "ana x;file=/etc/passwd;at=1000"},
                      BadCommand{"AddDotDot", "ana x;file=..;at=1000"},
                      BadCommand{"AddBadTime", "ana x;file=a.wav;at=2400"},
                      BadCommand{"AddBracketName", "ana [x];file=a.wav;at=1000"},
                      BadCommand{"AddTrailingSemicolon", "ana x;file=a.wav;at=1000;"},
                      BadCommand{"AddControlBytes", std::string("ana x;file=a\x01.wav;at=1000")},
                      BadCommand{"AddLong", "ana x;file=" + std::string(300, 'a') + ";at=1000"},
                      BadCommand{"AddMissingFile", "ana x;file=missing.wav;at=1000"},
                      BadCommand{"DeleteMissing", "and nothing"}, BadCommand{"DeleteEmpty", "and"},
                      BadCommand{"PlayMissing", "anp nothing"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ServiceAnnouncements, PlayNowWhileAMessagePlaysIsRefused) {
    Start("[long]\r\nfile=long.wav\r\nevery_tracks=50\r\n", Monday(0, 10, 0), 60000);
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    // Takes what follows "trs ply" in the on-connect sequence, so the single reads below meet the
    // replies.
    client.Drain(200ms);
    client.Send("anp long");
    EXPECT_EQ(client.ReadLine(), "anc long");
    client.Send("anp long");
    // A command that leaves the message alone (a pause would end it) shows the refusal is done.
    client.Send("shu 0");
    EXPECT_EQ(client.ReadLine(), "rej anp long: уже звучит объявление");
    EXPECT_EQ(client.ReadLine(), "shu 0");
    EXPECT_EQ(Service.CountLog("произошло исключение! плохо"), 1u);
    // The refused command did not touch the message that was playing: it still comes to its own
    // end.
    EXPECT_EQ(client.ReadLine(), "anc ");
}

TEST_F(ServiceAnnouncements, AClientsChangeKeepsTheSectionsTheServiceCouldNotRead) {
    Start("[jingle]\r\nfile=jingle.wav\r\nevery_tracks=50\r\n"
          "[typo]\r\nfile=offer.wav\r\nevery_track=5\r\n"
          "[again]\r\nfile=offer.wav\r\nat=25:00\r\n",
          Monday(0, 10, 0), 60000);
    // The key lacks its last letter, so the section has no trigger the service knows; the log
    // names the section and the line at fault.
    EXPECT_EQ(Service.CountLog("неверное объявление: [typo] every_track=5"), 1u);
    LineClient client(Service.Port);
    client.ReadUntilLine("ana jingle;file=jingle.wav;every_tracks=50;mode=between");
    // The file has to be there before the command, since an announcement whose file is missing is
    // refused.
    WriteWav(Service / "announcements/offer.wav", 600, 8000, 1000);
    // Takes the name of the section refused for "25:00". The new entry replaces that text, so the
    // file below holds one [again].
    client.Send("ana again;file=offer.wav;at=2300");
    client.ReadUntilLine("ana again;file=offer.wav;at=2300;mode=between;latest=120");
    client.Send("and jingle");
    client.ReadUntilLine("and jingle");
    // The entries the service understands are written first, with their defaults filled in; the
    // section it could not read follows with its wrong key unchanged.
    EXPECT_EQ(ReadFile(Service / "Announcements.ini"),
              "[again]\r\nfile=offer.wav\r\nat=2300\r\nmode=between\r\nlatest=120\r\n"
              "\r\n[typo]\r\nfile=offer.wav\r\nevery_track=5\r\n");
}

// What a person wrote by hand comes back as written: a byte-order mark is read as nothing, a
// section the service refuses is kept byte for byte, and a deletion takes every section of its
// name, the refused duplicate too.
TEST_F(ServiceAnnouncements, ARewriteKeepsWhatAPersonWroteAndADeletionTakesEverySectionOfItsName) {
    // Quotes around a name with a leading space and a line without "=" would both be lost if the
    // section were parsed and written anew. The text has no final line break, so the expected
    // files add it themselves.
    const std::string odd = "[odd]\r\nfile=\" spaced.wav\"\r\nevery_tracks=5\r\nno equals here";
    Start("\xEF\xBB\xBF[jingle]\r\nfile=jingle.wav\r\nevery_tracks=50\r\n\r\n" + odd +
              "\r\n\r\n[Jingle]\r\nfile=long.wav\r\nevery_tracks=7\r\n",
          Monday(0, 10, 0), 60000);
    // Names are compared without regard to case, so the second section counts as a duplicate and
    // the first one is the entry in force.
    EXPECT_EQ(Service.CountLog("неверное объявление: [Jingle] имя уже есть"), 1u);
    LineClient client(Service.Port);
    client.ReadUntilLine("ana jingle;file=jingle.wav;every_tracks=50;mode=between");
    client.Send("ana later;file=long.wav;every_tracks=9");
    client.ReadUntilLine("ana later;file=long.wav;every_tracks=9;mode=between");
    // The entries come first, the new one behind the old, then the two refused sections in their
    // former order. The byte-order mark is not written back.
    EXPECT_EQ(ReadFile(Service / "Announcements.ini"),
              "[jingle]\r\nfile=jingle.wav\r\nevery_tracks=50\r\nmode=between\r\n"
              "\r\n[later]\r\nfile=long.wav\r\nevery_tracks=9\r\nmode=between\r\n"
              "\r\n" +
                  odd +
                  "\r\n"
                  "\r\n[Jingle]\r\nfile=long.wav\r\nevery_tracks=7\r\n");
    client.Send("and jingle");
    client.ReadUntilLine("and jingle");
    // Waits for the log line, since the echo to the client does not show that it has been written
    // yet.
    EXPECT_TRUE(Service.WaitForLog(
        "объявление удалено: jingle, с ним непрочитанных разделов того же имени: 1"));
    // Both [jingle] and the refused [Jingle] are gone. Had the duplicate stayed, the next reading
    // of the file would find its name free and bring the deleted message back.
    EXPECT_EQ(ReadFile(Service / "Announcements.ini"),
              "[later]\r\nfile=long.wav\r\nevery_tracks=9\r\nmode=between\r\n\r\n" + odd + "\r\n");
}

// With gapless play the stream would go on with the next track by itself; before a message it
// is told to end instead.
TEST_F(ServiceAnnouncements, WithGaplessPlayAMessageStillComesBetweenTracks) {
    Start("[jingle]\r\nfile=jingle.wav\r\nevery_tracks=2\r\n", Monday(0, 10, 0), 2000,
          "gapless=1\r\n");
    LineClient client(Service.Port);
    client.ReadUntilLine("trs ply");
    EXPECT_THAT(Events(client.ReadUntilLine("anc ", 15s)),
                ElementsAreArray({"tra 2.wav", "anc jingle", "anc "}));
    // The music goes on after the message with the track that was next, so ending the stream early
    // skipped nothing.
    EXPECT_EQ(client.ReadLine(), "tra 1.wav");
    EXPECT_EQ(client.ReadLine(), "tra 2.wav");
    // The change from 1.wav to 2.wav, where no message is due, counts as a track end too: with the
    // end of 2.wav that makes two again.
    EXPECT_EQ(client.ReadLine(), "anc jingle");
}

/*
 * Checks the line protocol from the outside: a real service runs on prepared files, and LineClient
 * connections send commands and compare the lines that come back. Replies go to all connected
 * clients, and a new connection also causes lines for the older ones, so the tests read or drain
 * those before they send anything. The log and the ini files are the second source of evidence,
 * for effects that no reply shows. Commands are carried out in the service's own time, so a test
 * waits for an echo before it looks at files or the log.
 */
#include "ServiceFixture.h"
#include "Version.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace TestSupport;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// A running service with folders Demo (two long tracks), Jazz and Rock, a file and hidden
// entries in the music directory, and a two-entry schedule.
class ServiceProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        Service.WriteSettings();
        Service.AddTracks("Demo", {"01 First.wav", "02 Second.wav"}, 60000);
        Service.AddTracks("Jazz", {"b.wav", "A.wav"}, 60000);
        Service.AddTracks("Rock", {"r.wav"}, 60000);
        MakeDirectory(Service / "music/Empty");
        MakeDirectory(Service / "music/.hidden");
        WriteFile(Service / "music/note.txt", "not music");
        WriteFile(Service / "SheduleDay.ini", "1\r\n6\r\n");
        WriteFile(Service / "SheduleFrom.ini", "0830\r\n2200\r\n");
        WriteFile(Service / "SheduleTo.ini", "1200\r\n2359\r\n");
        WriteFile(Service / "SheduleFolders.ini", "Morning\r\nNight Mix\r\n");
        ASSERT_TRUE(Service.Start());
    }

    // Reads through "rdy ", the last line of the on-connect state, so that what the client reads
    // next was caused by something later.
    std::unique_ptr<LineClient> Connect() {
        auto client = std::make_unique<LineClient>(Service.Port);
        client->ReadUntilLine("rdy ");
        return client;
    }

    // Sends a line that echoes, so every line before it has been dealt with.
    void Sync(LineClient& client, std::vector<LineClient*> others = {}) {
        // The number makes each marker unique, so an earlier echo cannot end the wait. The marker
        // is a real schedule command: day 0, 0000 to 0000, folder "syncN".
        const auto marker = "sha 000000000sync" + std::to_string(++Marker);
        client.Send(marker);
        client.ReadUntilLine(marker);
        for (auto* other : others)
            other->ReadUntilLine(marker);
    }

    ServiceFixture Service;
    int Marker = 0;
};

// What a client gets for the music directory prepared in SetUp: the header line, then the names in
// order. The empty folder and the plain file are listed, the hidden folder is not.
const std::vector<std::string> FolderList{"fcl ",     "fad Demo",     "fad Empty",
                                          "fad Jazz", "fad note.txt", "fad Rock"};

} // namespace

TEST_F(ServiceProtocol, ThirdClientGetsTheWholeStateAndTheOthersThreeLines) {
    LineClient first(Service.Port);
    first.ReadUntilLine("rdy ");
    LineClient second(Service.Port);
    second.ReadUntilLine("rdy ");
    // Uses up the three lines that the second client's arrival caused; otherwise the check at the
    // end would match those instead of the ones for the third client.
    first.ReadUntilLine("trs ply");

    LineClient third(Service.Port);
    std::vector<std::string> expected{"vol 30000"};
    expected.insert(expected.end(), FolderList.begin(), FolderList.end());
    for (const char* line : {"fcu Demo", "tra 01 First.wav", "shu 0", "trs ply",
                             "sha 108301200Morning", "sha 622002359Night Mix"})
        expected.emplace_back(line);
    // The version and the end marker last, to the new client only.
    expected.push_back("ver " + std::string(Protocol::Version));
    expected.emplace_back("rdy ");
    EXPECT_THAT(third.ReadUntilLine("rdy "), ElementsAreArray(expected));
    EXPECT_THAT(first.ReadUntilLine("trs ply"), ElementsAre("fcu Demo", "shu 0", "trs ply"));
    EXPECT_THAT(second.ReadUntilLine("trs ply"), ElementsAre("fcu Demo", "shu 0", "trs ply"));
    EXPECT_TRUE(Service.WaitForLog("подключение: 127.0.0.1"));
}

// One valid command and its echo. The echo can differ from what was sent, because it shows the
// value as the service understood it.
struct CommandCase {
    const char* Name;
    const char* Command;
    std::vector<std::string> Lines; // what every client receives, in order
};

class ServiceCommands : public ServiceProtocol,
                        public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ServiceCommands, EveryClientReceivesTheFollowUpLines) {
    auto sender = Connect();
    auto other = Connect();
    // The second connection caused lines for the first one; they must be gone before replies are
    // counted.
    sender->Drain(200ms);
    sender->Send(GetParam().Command);
    for (auto* client : {sender.get(), other.get()}) {
        // Reads as many lines as are expected. A line that does not come is left out of `got`, so
        // the comparison shows which one is missing.
        std::vector<std::string> got;
        for (std::size_t i = 0; i < GetParam().Lines.size(); ++i)
            if (auto line = client->ReadLine())
                got.push_back(*line);
        EXPECT_THAT(got, ElementsAreArray(GetParam().Lines));
    }
    // Two clients are connected but only one sent the command, so it is logged once.
    EXPECT_EQ(
        Service.CountLog("поступила команда:" + std::string(GetParam().Command) + " ip:127.0.0.1"),
        1u);
    EXPECT_EQ(Service.CountLog("произошло исключение! плохо"), 0u);
}

// The character after the three-letter name is skipped whatever it is, so "volx12" gives 12, and
// "$10" is hexadecimal for 16. A state is cut to ten characters: "stopped-playing" becomes
// "stopped-pl". With two tracks, going back from the first wraps to the second. A folder change
// starts the first track by name, A.wav, although b.wav was added before it. Schedule entries
// count from 0, so "shd 1" deletes the second.
INSTANTIATE_TEST_SUITE_P(
    Commands, ServiceCommands,
    ::testing::Values(CommandCase{"Volume", "vol 35000", {"vol 35000"}},
                      CommandCase{"VolumeAnySeparator", "volx12", {"vol 12"}},
                      CommandCase{"VolumeHex", "vol $10", {"vol 16"}},
                      CommandCase{"Shuffle", "shu 1", {"shu 1"}},
                      CommandCase{"ShuffleOtherValue", "shu 7", {"shu 7"}},
                      CommandCase{"Pause", "trs pau", {"trs pau"}},
                      CommandCase{"StateCutToTen", "trs stopped-playing", {"trs stopped-pl"}},
                      CommandCase{"UnknownState", "trs PLY", {"trs PLY"}},
                      CommandCase{"Next", "trn ", {"tra 02 Second.wav"}},
                      CommandCase{"NextWithoutSpace", "trn", {"tra 02 Second.wav"}},
                      CommandCase{"PreviousWraps", "trp ", {"tra 02 Second.wav"}},
                      CommandCase{"Folder", "fcu Jazz", {"tra A.wav", "fcu Jazz", "fcu Jazz"}},
                      CommandCase{"SheduleAdd", "sha 108301200Morning", {"sha 108301200Morning"}},
                      CommandCase{"SheduleAddShort", "sha 12", {"sha 12"}},
                      CommandCase{"SheduleDelete", "shd 1", {"shd 1"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ServiceProtocol, RefreshSendsTheListToEachClientThenTheFolder) {
    auto sender = Connect();
    auto other = Connect();
    // The other client's arrival sent this one an "fcu Demo" too, which would end the read below
    // before the list came.
    sender->Drain(200ms);
    sender->Send("frf ");
    auto expected = FolderList;
    expected.emplace_back("fcu Demo");
    EXPECT_THAT(sender->ReadUntilLine("fcu Demo"), ElementsAreArray(expected));
    EXPECT_THAT(other->ReadUntilLine("fcu Demo"), ElementsAreArray(expected));
}

TEST_F(ServiceProtocol, LongSheduleArgumentIsCutToOneHundredCharacters) {
    auto client = Connect();
    // 9 digits and 111 letters make 120 characters. The cut to 100 keeps the digits whole and
    // leaves 91 letters as the folder name, which is what the file must hold.
    const std::string argument = "112001300" + std::string(111, 'f');
    client->Send("sha " + argument);
    EXPECT_FALSE(client->ReadUntilLine("sha " + argument.substr(0, 100)).empty());
    Service.Stop();
    EXPECT_EQ(ReadFile(Service / "SheduleFolders.ini"),
              "Morning\r\nNight Mix\r\n" + std::string(91, 'f') + "\r\n");
}

// LogsError separates the two ways a line can fail: a known command with a bad argument logs an
// error, while a line that names no command is passed over without one.
struct BadCommand {
    const char* Name;
    const char* Line;
    bool LogsError;
};

class ServiceBadCommands : public ServiceProtocol,
                           public ::testing::WithParamInterface<BadCommand> {};

TEST_P(ServiceBadCommands, SendNothingBackAndLogAtMostOneError) {
    auto client = Connect();
    auto other = Connect();
    client->Drain(200ms);
    client->Send(GetParam().Line);
    Sync(*client, {other.get()});
    // Nothing but the marker came back, so the bad line produced no line at all; the next
    // command is carried out as usual.
    client->Send("trs pau");
    EXPECT_EQ(client->ReadLine(), "trs pau");
    EXPECT_EQ(Service.CountLog("произошло исключение! плохо"), GetParam().LogsError ? 1u : 0u);
}

// 2147483648 is one more than a signed 32-bit number holds. "shd 2" is the first index past the
// two entries of the schedule. Folder names with separators, a drive or only dots are refused, and
// so is a folder that exists but has no tracks. Command names are case-sensitive, so "VOL 12" is
// simply unknown.
INSTANTIATE_TEST_SUITE_P(
    Lines, ServiceBadCommands,
    ::testing::Values(
        BadCommand{"VolumeWithoutArgument", "vol", true},
        BadCommand{"VolumeLetters", "vol abc", true},
        BadCommand{"VolumeTrailingSpace", "vol 12 ", true},
        BadCommand{"VolumeOutOfRange", "vol 2147483648", true},
        BadCommand{"ShuffleEmpty", "shu", true}, BadCommand{"DeleteBeyondEnd", "shd 2", true},
        BadCommand{"DeleteNegative", "shd -1", true},
        BadCommand{"FolderTraversal", "fcu ..\\..\\Windows", true},
        BadCommand{"FolderSlash", "fcu ../Demo", true},
        BadCommand{"FolderDrive", "fcu C:\\Music", true}, BadCommand{"FolderDots", "fcu ..", true},
        BadCommand{"FolderDot", "fcu .", true}, BadCommand{"FolderMissing", "fcu Nowhere", true},
        BadCommand{"FolderEmpty", "fcu Empty", true},
        BadCommand{"FolderIsAFile", "fcu note.txt", true}, BadCommand{"Capitals", "VOL 12", false},
        BadCommand{"Unknown", "xyz 1", false}, BadCommand{"Short", "vo", false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ServiceProtocol, EmptyLinesAreNeitherLoggedNorQueued) {
    auto client = Connect();
    // Three empty lines, with both kinds of line ending. The marker after them proves they were
    // read before the log is counted.
    client->SendRaw("\r\n\n\r\n");
    Sync(*client);
    const auto messages = Service.LogMessages();
    EXPECT_EQ(
        std::count_if(messages.begin(), messages.end(),
                      [](const std::string& m) { return m.rfind("поступила команда:", 0) == 0; }),
        1); // the marker only
}

TEST_F(ServiceProtocol, FailedFolderChangeLeavesFolderSettingAndTrack) {
    auto client = Connect();
    const auto before = ReadFile(Service / "settings.ini");
    for (const char* line : {"fcu Empty", "fcu Nowhere", "fcu ..\\Demo"})
        client->Send(line);
    // Without the wait, the file could be compared before the three commands had run.
    Sync(*client);
    EXPECT_EQ(ReadFile(Service / "settings.ini"), before);
    // A new client is sent the state the service holds in memory, which the settings file alone
    // would not show.
    LineClient late(Service.Port);
    const auto lines = late.ReadUntilLine("trs ply");
    EXPECT_THAT(lines, ::testing::Contains("fcu Demo"));
    EXPECT_THAT(lines, ::testing::Contains("tra 01 First.wav"));
}

TEST_F(ServiceProtocol, CommandsSentTogetherRunOnePerCycleInOrder) {
    auto client = Connect();
    std::string burst;
    for (int i = 0; i < 10; ++i)
        burst += "vol " + std::to_string(1000 + i) + "\r\n";
    // Taken before the send, so the measured time includes at least all the waits between the
    // first and the tenth command, and a slow machine can only lengthen it.
    const auto started = std::chrono::steady_clock::now();
    client->SendRaw(burst);
    std::vector<std::string> got;
    for (int i = 0; i < 10; ++i)
        if (auto line = client->ReadLine())
            got.push_back(*line);
    const auto took = std::chrono::steady_clock::now() - started;
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back("vol " + std::to_string(1000 + i));
    EXPECT_THAT(got, ElementsAreArray(expected));
    // One per 300 ms cycle: the tenth cannot come before nine full cycles have passed.
    EXPECT_GE(took, 2700ms);
}

TEST_F(ServiceProtocol, UnequalSheduleListsStillGiveWholeConnections) {
    // The service is stopped before its files are replaced, and the old thread object is dropped
    // before Start makes the service run again on the new lists.
    Service.Stop();
    WriteFile(Service / "SheduleDay.ini", "1\r\n");
    WriteFile(Service / "SheduleFrom.ini", "0830\r\n0900\r\n1000\r\n");
    WriteFile(Service / "SheduleTo.ini", "1200\r\n");
    WriteFile(Service / "SheduleFolders.ini", "");
    Service.Thread.reset();
    ASSERT_TRUE(Service.Start());
    LineClient client(Service.Port);
    const auto lines = client.ReadUntilLine("rdy ");
    // The last five lines are the three entries, the version and the end marker. Fields missing
    // from the shorter lists are left empty: the second entry has only its start, giving "sha
    // 0900".
    EXPECT_THAT(std::vector<std::string>(lines.end() - 5, lines.end()),
                ElementsAre("sha 108301200", "sha 0900", "sha 1000",
                            "ver " + std::string(Protocol::Version), "rdy "));
    client.Send("trs pau");
    EXPECT_EQ(client.ReadLine(), "trs pau");
}

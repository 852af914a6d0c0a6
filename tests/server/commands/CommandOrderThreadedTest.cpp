#include "ServiceFixture.h"

#include "IniFile.h"
#include "Messages.h"
#include "Refusal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TestSupport;
using ::testing::ElementsAreArray;

namespace {

// A running service with two long tracks; clients that have read the whole on-connect state.
class CommandOrder : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test talks to a service that
    // did not start.
    void SetUp() override {
        Service.WriteDefault(60000);
        ASSERT_TRUE(Service.Start());
    }

    // Lines may still follow "trs ply", so the drain swallows them until the connection has been
    // quiet for a while. Left unread, they could be mistaken for echoes of the test's own
    // commands.
    std::unique_ptr<LineClient> Connect() {
        auto client = std::make_unique<LineClient>(Service.Port);
        client->ReadUntilLine("trs ply");
        client->Drain(300ms);
        return client;
    }

    // The lines named `name` that arrive until `last` has.
    static std::vector<std::string> Lines(LineClient& client, std::string_view name,
                                          std::string_view last) {
        // The name is matched as a prefix, so "vs" gathers both vsa and vsd lines. The line that
        // ends the wait is kept too if it matches.
        std::vector<std::string> named;
        for (auto& line : client.ReadUntilLine(last, 90s))
            if (line.starts_with(name))
                named.push_back(std::move(line));
        return named;
    }

    std::string Setting(const std::string& section, const std::string& key) {
        return Platform::IniFile(Service / "settings.ini").ReadString(section, key, "<none>");
    }

    ServiceFixture Service;
};

} // namespace

TEST_F(CommandOrder, LinesOfABurstRunInTheOrderTheyWereSentAndTheLastWordIsStored) {
    auto client = Connect();
    client->SendRaw("vol 1\r\nvol 2\r\nvol 3\r\nvol 4\r\n");
    std::this_thread::sleep_for(100ms); // the last line comes apart from the burst, as a drag's
    client->Send("vol 5");
    EXPECT_THAT(Lines(*client, "vol ", "vol 5"),
                ElementsAreArray({"vol 1", "vol 2", "vol 3", "vol 4", "vol 5"}));
    // Nothing waits between the echo and this read, so the value must already be stored when the
    // last echo arrives.
    EXPECT_EQ(Setting("MAIN", "volume"), "5");
}

// All four lines touch the same step. If the delete overtook one of the changes, that change would
// bring the step back.
TEST_F(CommandOrder, ADeleteAfterABurstOfChangesToTheSameStepDeletesIt) {
    auto client = Connect();
    client->SendRaw("vsa 0900=100\r\nvsa 0900=200\r\nvsa 0900=300\r\n");
    client->Send("vsd 0900");
    EXPECT_THAT(Lines(*client, "vs", "vsd 0900"),
                ElementsAreArray({"vsa 0900=100", "vsa 0900=200", "vsa 0900=300", "vsd 0900"}));
    // A removed step is stored as an empty value; a new client is told of no step.
    EXPECT_EQ(Setting("VOLUME", "0900"), "");
    LineClient late(Service.Port);
    late.ReadUntilLine("trs ply");
    for (const auto& line : late.Drain())
        EXPECT_FALSE(line.starts_with("vsa ")) << line;
}

TEST_F(CommandOrder, ABurstLongerThanTheMailboxIsCarriedOutWholeAndInOrder) {
    auto client = Connect();
    auto other = Connect();
    std::string burst;
    std::vector<std::string> echoes;
    for (int i = 0; i < 70; ++i) {
        char line[32];
        // Each line has its own time and value, so a lost or swapped one shows: i = 69 gives "vsa
        // 0109=1069", from 69 / 60 = 1 and 69 % 60 = 9.
        std::snprintf(line, sizeof line, "vsa %02d%02d=%d", i / 60, i % 60, 1000 + i);
        burst += std::string(line) + "\r\n";
        echoes.emplace_back(line);
    }
    client->SendRaw(burst);
    EXPECT_THAT(Lines(*other, "vsa ", echoes.back()), ElementsAreArray(echoes));
    EXPECT_EQ(Service.CountLogStarting("отклонено"), 0u);
}

TEST_F(CommandOrder, ALineBeyondItsConnectionsQueueIsRefusedToItsSenderAndLogged) {
    auto client = Connect();
    auto other = Connect();
    const std::size_t room = CommandSlots::Count + CommandSlots::QueueLines;
    // Three times the room: the player may take a turn while the burst is being queued on a
    // busy machine, and lines past the queue are refused all the same.
    const std::size_t sent = 3 * room;
    std::string burst;
    for (std::size_t i = 0; i < sent; ++i)
        burst += "shu " + std::to_string(i % 2) + "\r\n";
    client->SendRaw(burst);
    const std::string reason = "очередь команд переполнена, команда не выполнена";
    ASSERT_FALSE(client->ReadUntil([](const std::string& line) { return line.starts_with("rej "); })
                     .empty());
    ASSERT_TRUE(
        WaitFor([&] { return Service.CountLogStarting("поступила команда:shu") == sent; }, 30s));
    // Every refused line is told to its sender and logged once; the rest wait their turn.
    std::size_t refusals = 1;
    for (const auto& line : client->Drain(500ms)) {
        if (line.starts_with("rej ")) {
            EXPECT_TRUE(line.ends_with(": " + reason)) << line;
            ++refusals;
        }
    }
    EXPECT_EQ(Service.CountLogStarting("отклонено: "), refusals);
    EXPECT_GE(refusals, room); // at most the room plus a turn's worth is carried out
    for (const auto& line : other->Drain(300ms))
        EXPECT_FALSE(line.starts_with("rej ")) << line;
}

// Command and Reason are strings, not pointers, because one case builds its command at run time.
struct RefusalCase {
    const char* Name;
    std::string Command;
    std::string Reason;
};

// CommandOrder already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in Test a second time.
class CommandRefusals : public CommandOrder, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CommandRefusals, TheSenderIsToldWhyAndTheLogNamesTheCommandAndTheReason) {
    auto sender = Connect();
    auto other = Connect();
    sender->Send(GetParam().Command);
    // The client's answer and the log are both compared with the helper's text, so these cases do
    // not fix how a command and its reason are joined. The queue test above spells that out.
    const auto shown = Protocol::RefusalArgument(GetParam().Command, GetParam().Reason);
    sender->ReadUntilLine("rej " + shown);
    EXPECT_TRUE(Service.WaitForLog("отклонено: " + shown));
    EXPECT_TRUE(Service.WaitForLog("произошло исключение! плохо"));
    // A marker from the other client: it is not told of the first one's refusal.
    other->Send("shu 1");
    for (const auto& line : other->ReadUntilLine("shu 1"))
        EXPECT_FALSE(line.starts_with("rej ")) << line;
}

// The cases range from malformed values to well-formed commands whose target does not exist, such
// as step 0901 or entry 7. In the last case neither long value reaches 512 bytes alone, but the
// command comes to 586 with both.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandRefusals,
    ::testing::Values(
        RefusalCase{"HoursOutsideTheDay", "hrs mon=2500-0100", "время вне суток: 2500"},
        RefusalCase{"HoursUnknownDay", "hrs xyz=0900-1800", "неизвестный день: xyz"},
        RefusalCase{"StepNotAVolume", "vsa 0900=loud", "громкость не число от 0 до 65535"},
        RefusalCase{"StepMissing", "vsd 0901", "нет ступени громкости 0901"},
        RefusalCase{"ScheduleIndex", "shd 7", "нет записи расписания с номером 7"},
        RefusalCase{"FolderMissing", "fcu Nowhere", "в папке нет файлов: Nowhere"},
        RefusalCase{"AnnouncementKey", "ana x;file=a.wav;every_tracks=2;colour=red",
                    "неверное объявление: colour=red"},
        RefusalCase{"AnnouncementTooLong",
                    "ana x;file=" + std::string(300, 'f') +
                        ".wav;every_tracks=2;days=" + std::string(250, 'm'),
                    "длиннее 512 байт"}),
    [](const auto& info) { return std::string(info.param.Name); });

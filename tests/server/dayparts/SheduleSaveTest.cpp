/*
 * Checks that a schedule change reaches four parallel files together or not at all, even when the
 * process ends midway. The fixture puts one entry on disk; the tests add leftovers or send
 * changes, start the service themselves and compare what a client is told with what the files
 * hold. New contents wait in .new files, and the Shedule.commit mark decides whether the next
 * start finishes or drops them.
 */
#include "ServiceFixture.h"

#include "AtomicFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace TestSupport;

namespace {

const char* const SheduleFiles[] = {"SheduleDay.ini", "SheduleFrom.ini", "SheduleTo.ini",
                                    "SheduleFolders.ini"};

class SheduleSave : public ::testing::Test {
protected:
    // Runs before the service starts, so a test can still add files for the start to find. Line n
    // of the four files together makes entry n: 1, 0830, 1200 and Morning come out as sha
    // 108301200Morning.
    void SetUp() override {
        Service.WriteSettings();
        Service.AddTracks("Demo", {"01 First.wav", "02 Second.wav"}, 60000);
        WriteFile(Service / "SheduleDay.ini", "1\r\n");
        WriteFile(Service / "SheduleFrom.ini", "0830\r\n");
        WriteFile(Service / "SheduleTo.ini", "1200\r\n");
        WriteFile(Service / "SheduleFolders.ini", "Morning\r\n");
    }

    // The "sha" lines of a new client's on-connect sequence.
    std::vector<std::string> SheduleLines() {
        LineClient client(Service.Port);
        // This result only marks a point in the stream and is overwritten; the sha lines are
        // picked from what Drain returns after it.
        auto lines = client.ReadUntil([](const std::string& l) { return l.rfind("trs ", 0) == 0; });
        lines = client.Drain(500ms);
        std::vector<std::string> shedule;
        for (const auto& line : lines)
            if (line.rfind("sha ", 0) == 0)
                shedule.push_back(line);
        return shedule;
    }

    // The mark or a single waiting .new file is enough, so false means the save was finished or
    // dropped as a whole.
    bool Leftovers() const {
        if (Platform::FileExists(Service / "Shedule.commit"))
            return true;
        for (const char* name : SheduleFiles)
            if (Platform::FileExists(Service / (std::string(name) + ".new")))
                return true;
        return false;
    }

    ServiceFixture Service;
};

} // namespace

TEST_F(SheduleSave, ASaveCutShortAfterItsMarkIsFinishedAtTheNextStart) {
    // The process ended after the day file was replaced: the other three new files wait.
    WriteFile(Service / "SheduleDay.ini", "1\r\n5\r\n");
    // There is no SheduleDay.ini.new: finishing must accept a file that has already been replaced.
    WriteFile(Service / "SheduleFrom.ini.new", "0830\r\n1800\r\n");
    WriteFile(Service / "SheduleTo.ini.new", "1200\r\n2330\r\n");
    WriteFile(Service / "SheduleFolders.ini.new", "Morning\r\nEvening\r\n");
    WriteFile(Service / "Shedule.commit", "");
    ASSERT_TRUE(Service.Start());
    EXPECT_THAT(SheduleLines(),
                ::testing::ElementsAre("sha 108301200Morning", "sha 518002330Evening"));
    EXPECT_EQ(ReadFile(Service / "SheduleFolders.ini"), "Morning\r\nEvening\r\n");
    EXPECT_FALSE(Leftovers());
}

TEST_F(SheduleSave, ASaveCutShortBeforeItsMarkIsForgottenAtTheNextStart) {
    // Two of the four new files and no mark, so the entry for day 5 must not appear.
    WriteFile(Service / "SheduleDay.ini.new", "1\r\n5\r\n");
    WriteFile(Service / "SheduleFrom.ini.new", "0830\r\n1800\r\n");
    ASSERT_TRUE(Service.Start());
    EXPECT_THAT(SheduleLines(), ::testing::ElementsAre("sha 108301200Morning"));
    EXPECT_EQ(ReadFile(Service / "SheduleDay.ini"), "1\r\n");
    EXPECT_FALSE(Leftovers());
}

TEST_F(SheduleSave, ACompleteSaveLeavesTheFourFilesInStepAndNothingElse) {
    ASSERT_TRUE(Service.Start());
    LineClient client(Service.Port);
    client.ReadUntilLine("sha 108301200Morning");
    client.Send("sha 518002330Evening");
    client.ReadUntilLine("sha 518002330Evening");
    // shd 0 removes the first entry, counted from zero, so Evening becomes the only line in each
    // file.
    client.Send("shd 0");
    client.ReadUntilLine("shd 0");
    EXPECT_EQ(ReadFile(Service / "SheduleDay.ini"), "5\r\n");
    EXPECT_EQ(ReadFile(Service / "SheduleFrom.ini"), "1800\r\n");
    EXPECT_EQ(ReadFile(Service / "SheduleTo.ini"), "2330\r\n");
    EXPECT_EQ(ReadFile(Service / "SheduleFolders.ini"), "Evening\r\n");
    EXPECT_FALSE(Leftovers());
}

class SheduleSaveFailure : public SheduleSave, public ::testing::WithParamInterface<const char*> {};

// Whichever file cannot be replaced, a save that fails leaves the four files as they were, in
// step, and nothing that the next start would finish.
TEST_P(SheduleSaveFailure, LeavesTheFourFilesInStep) {
    ASSERT_TRUE(Service.Start());
    ::chmod((Service / GetParam()).c_str(), 0444);
    LineClient client(Service.Port);
    client.ReadUntilLine("sha 108301200Morning");
    client.Send("sha 518002330Evening");
    // The answer to this second command bounds the wait: what arrived before it is in lines, so
    // the missing echo of the failed save can be asserted without a timeout.
    client.Send("trs pau");
    const auto lines = client.ReadUntilLine("trs pau");
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains("sha 518002330Evening")));
    EXPECT_TRUE(Service.WaitForLog("произошло исключение! плохо"));
    EXPECT_EQ(ReadFile(Service / "SheduleDay.ini"), "1\r\n");
    EXPECT_EQ(ReadFile(Service / "SheduleFrom.ini"), "0830\r\n");
    EXPECT_EQ(ReadFile(Service / "SheduleTo.ini"), "1200\r\n");
    EXPECT_EQ(ReadFile(Service / "SheduleFolders.ini"), "Morning\r\n");
    EXPECT_FALSE(Leftovers());
}

INSTANTIATE_TEST_SUITE_P(Files, SheduleSaveFailure, ::testing::ValuesIn(SheduleFiles),
                         [](const auto& info) {
                             // The name stops at the dot because gtest takes only letters, digits
                             // and underscores: SheduleDay.ini becomes SheduleDay.
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

/*
 * Starts one shop, gives sonvexctl a long table of arguments that must be refused, and checks for
 * each the status 1, a part of the message and an empty standard output. The proof that nothing
 * was sent comes from the service's own record: the commands received are noted before the table
 * runs, one valid command is sent after it, and the list may have grown by that command alone. The
 * shop is prepared first with a full set of volume steps and one schedule entry, since several
 * refusals depend on what the service already holds.
 */
#include "CtlFixture.h"
#include "Daypart.h"
#include "LineClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Case {
    std::vector<std::string> Arguments;
    std::string Message; // part of the message on standard error
};

// Arguments that cannot be carried out end with status 1 and a message, and nothing reaches
// the service: its log names only the commands sent around them.
TEST(Refusals, BadArgumentsSendNothing) {
    // As many volume steps as the service keeps: Monday 00:00, 00:01, ...
    std::string steps = "[VOLUME]\r\n";
    // Fills the list to its limit, so that adding a step for Sunday 10:00 is refused for the
    // number alone. With 256 steps the last minute is 255, which is 04:15, so no step stands at
    // 09:00 and the two steps del cases have nothing to find.
    for (int minute = 0; minute < static_cast<int>(Protocol::MaxSteps); ++minute)
        steps += "mon." + Protocol::FormatHHMM(minute) + "=1000\r\n";
    CtlTest::Shop shop({}, steps);
    TestSupport::LineClient setup(shop.Port);
    // Day 1 (Monday), 08:00 to 10:00, folder Demo: the digits are one for the day and four for
    // each time. It becomes entry #0, the one the overlap cases run into.
    setup.Send("sha 108001000Demo");
    // Without this wait the entry might still be missing when the schedule cases run, and its line
    // might land in the log after the snapshot below and spoil the final comparison.
    ASSERT_FALSE(setup.ReadUntilLine("sha 108001000Demo", 20s).empty());

    // A folder name may have 100 bytes, but in a schedule entry the day and the two times take 1 +
    // 4 + 4 = 9 of them, which leaves 91; the names of 101 and 92 letters are each one over. Line
    // breaks are refused because a line is a whole command to the service, so Demo followed by fcu
    // Jazz would arrive as two. Windows count as overlapping when they merely touch: 10:00-12:00
    // collides with 08:00-10:00.
    const std::vector<Case> cases{
        {{"vol", "65536"}, "bad volume '65536'"},
        {{"crossfade", "10.5"}, "bad crossfade '10.5'"},
        {{"crossfade", "-1"}, "bad crossfade"},
        {{"crossfade"}, "crossfade SECONDS"},
        {{"vol", "101%"}, "bad volume"},
        {{"vol", "+65536"}, "bad volume"},
        {{"vol", "-"}, "bad volume"},
        // What cron leaves of "vol 30%": a percent whose '%' was cut.
        {{"vol", "30"}, "write 30% for percent (\\% in a crontab line), or add --raw"},
        {{"vol", "99"}, "all but silent"},
        {{"vol", "1e3"}, "bad volume"},
        {{"vol", " 5"}, "bad volume"},
        {{"vol"}, "usage: sonvexctl vol"},
        {{"shuffle", "yes"}, "usage: sonvexctl shuffle on|off"},
        {{"play", "now"}, "usage: sonvexctl play"},
        {{"folder", "Demo\nfcu Jazz"}, "line break"},
        {{"folder", "Demo\r"}, "line break"},
        {{"folder", ""}, "empty"},
        {{"folder", std::string(101, 'a')}, "101 bytes long; the service reads at most 100"},
        {{"folder", "../Demo"}, "no folder name"},
        {{"folder", "Nope"}, "no folder 'Nope'"},
        {{"schedule", "add", "mon", "08:00", "09:00", std::string(92, 'a')},
         "92 bytes long; the service reads at most 91"},
        {{"schedule", "add", "mon", "08:00", "09:00", "Demo\nshd 0"}, "line break"},
        {{"schedule", "add", "xyz", "08:00", "09:00", "Demo"}, "unknown day 'xyz'"},
        {{"schedule", "add", "7", "08:00", "09:00", "Demo"}, "unknown day '7'"},
        {{"schedule", "add", "tue", "24:00", "24:30", "Demo"}, "bad time '24:00'"},
        {{"schedule", "add", "tue", "10:60", "11:00", "Demo"}, "bad time '10:60'"},
        {{"schedule", "add", "tue", "100:00", "11:00", "Demo"}, "bad time '100:00'"},
        {{"schedule", "add", "tue", "1000", "1100", "Demo"}, "bad time '1000'"},
        {{"schedule", "add", "tue", "-1:00", "11:00", "Demo"}, "bad time"},
        {{"schedule", "add", "tue", "11:00", "10:00", "Demo"}, "starts after it ends"},
        {{"schedule", "add", "tue", "10:00", "10:00", "Demo"}, "the window is empty"},
        {{"schedule", "add", "tue", "08:00", "09:00", "Nope"}, "no folder 'Nope'"},
        // Against Monday 08:00-10:00: touching, enclosing, inside.
        {{"schedule", "add", "mon", "10:00", "12:00", "Jazz"}, "overlaps entry #0"},
        {{"schedule", "add", "1", "07:00", "11:00", "Jazz"}, "overlaps entry #0"},
        {{"schedule", "add", "понедельник", "08:30", "09:00", "Jazz"}, "overlaps entry #0"},
        {{"schedule", "add", "mon", "06:00", "08:00", "Jazz"}, "overlaps entry #0"},
        {{"schedule", "del", "1"}, "no schedule entry #1"},
        {{"schedule", "del", "mon", "08:00", "09:00"}, "no schedule entry mon 08:00-09:00"},
        {{"schedule", "del", "mon", "08:00", "25:00"}, "bad time '25:00'"},
        {{"schedule", "del", "xyz", "08:00", "10:00"}, "unknown day 'xyz'"},
        {{"schedule", "del", "-1"}, "bad entry number"},
        {{"schedule", "del"}, "usage: sonvexctl schedule del N"},
        {{"schedule", "move"}, "usage: sonvexctl schedule"},
        {{"schedule", "set", "mon", "08:00"}, "usage: sonvexctl schedule set"},
        {{"schedule", "set", "mon", "08:00", "10:00", "Demo", "1", "10:00", "11:00", "Jazz"},
         "overlap"},
        {{"schedule", "set", "mon", "08:00", "10:00", "Demo", "tue", "08:00", "09:00", "Nope"},
         "no folder 'Nope'"},
        {{"hours", "mon"}, "usage: sonvexctl hours"},
        {{"hours", "xyz", "closed"}, "unknown day 'xyz'"},
        {{"hours", "mon", "shut"}, "bad hours 'shut'"},
        {{"hours", "mon", "09:00-09:00"}, "times are equal"},
        {{"hours", "mon", "09:00-24:00"}, "bad time '24:00'"},
        {{"hours", "mon", "0900-2000"}, "bad time '0900'"},
        {{"hours", "mon", "09:00-20:00\nhrs tue=closed"}, "bad time"},
        {{"steps", "add", "09:00"}, "usage: sonvexctl steps add"},
        {{"steps", "add", "09:00", "+5%"}, "bad volume '+5%'"},
        {{"steps", "add", "09:00", "65536"}, "bad volume '65536'"},
        {{"steps", "add", "sun", "9", "1000"}, "bad time '9'"},
        {{"steps", "add", "someday", "09:00", "1000"}, "unknown day 'someday'"},
        {{"steps", "del", "09:00"}, "no volume step at every day 09:00"},
        {{"steps", "del", "sat", "09:00"}, "no volume step at sat 09:00"},
        {{"steps", "move"}, "usage: sonvexctl steps"},
        {{"steps", "add", "sun", "10:00", "1000"}, "at most 256 volume steps"},
        {{"dates", "add", "2026-02-29", "closed"}, "bad date '2026-02-29'"},
        {{"dates", "add", "2027-01-01..2026-12-31", "closed"}, "bad date"},
        {{"dates", "add", "12-25", "closed"}, "bad date '12-25'"},
        {{"dates", "add", "--12-25", "shut"}, "bad special day 'shut'"},
        {{"dates", "add", "--12-25", "09:00-14:00"}, "bad special day '09:00-14:00'"},
        {{"dates", "add", "--12-25", "folder=../Demo"}, "bad special day 'folder=../Demo'"},
        {{"dates", "add", "--12-25", "closed;folder=Jazz"}, "bad special day"},
        {{"dates", "add", "--12-25"}, "usage: sonvexctl dates add"},
        {{"dates", "del", "--12-25"}, "no special day --12-25"},
        {{"dates", "move"}, "usage: sonvexctl dates"},
        {{"announce", "add", "x"}, "usage: sonvexctl announce add"},
        {{"announce", "add", "x", "file=a.wav"}, "exactly one of"},
        {{"announce", "add", "x", "file=a.wav", "at=1000", "every_tracks=3"}, "exactly one of"},
        {{"announce", "add", "x", "file=../a.wav", "at=10:00"},
         "bad file '../a.wav': a plain file name"},
        {{"announce", "add", "x", "file=a.wav", "at=25:00"}, "bad at '2500': a time"},
        {{"announce", "add", "x", "file=a.wav;at=1000", "at=10:00"}, "without ';'"},
        {{"announce", "add", "x", "file", "at=10:00"}, "KEY=VALUE"},
        {{"announce", "add", "x", "file=a.wav", "at=10:00", "mode=loud"},
         "bad mode 'loud': between or duck"},
        {{"announce", "add", "x", "file=a.wav", "at=10:00", "colour=red"},
         "unknown key 'colour': the keys are file,"},
        {{"announce", "add", "x", "at=10:00"}, "file=NAME is missing"},
        {{"announce", "add", "x", "file=" + std::string(390, 'a'), "at=10:00"}, "bad announcement"},
        {{"announce", "del", "nothing"}, "no announcement 'nothing'"},
        {{"announce", "play", "nothing"}, "no announcement 'nothing'"},
        {{"announce", "play"}, "usage: sonvexctl announce play NAME"},
        {{"announce", "move"}, "usage: sonvexctl announce"},
        {{"dance"}, "unknown command 'dance'"},
        {{}, "no command given"},
        {{"--bogus", "status"}, "unknown option --bogus"},
        {{"-t", "0", "status"}, "seconds must be"},
        {{"status", "--timeout=0"}, "--timeout: seconds must be"},
        {{"status", "--json=1"}, "--json takes no value"},
        {{"status", "--timeout"}, "--timeout needs a value"},
    };
    // The baseline for the last check; it has to be read before the first case runs, or a line
    // sent by a case would be counted as expected.
    const auto before = shop.CommandsReceived();
    for (const auto& c : cases) {
        auto arguments = c.Arguments;
        // The port goes in front, so an option under test stays where the case puts it, and the
        // empty case becomes -p and a number with no command.
        arguments.insert(arguments.begin(), {"-p", std::to_string(shop.Port)});
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto run = CtlTest::RunCtl(arguments);
        EXPECT_EQ(run.Exit, 1);
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
    // One below the range, one above it and one that is no number.
    for (const auto& port : {"0", "65536", "x"}) {
        const auto run = CtlTest::RunCtl({"-p", port, "status"});
        EXPECT_EQ(run.Exit, 1) << port;
        EXPECT_NE(run.Err.find("port must be a number from 1 to 65535"), std::string::npos);
    }
    // No -p here, so the port comes from the environment, and the message has to name the variable
    // rather than the option.
    const auto run = CtlTest::RunCtl({"status"}, {{"SONVEX_PORT", "port"}});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_NE(run.Err.find("SONVEX_PORT: port must be"), std::string::npos) << run.Err;

    // A command after them all: once the service has logged it, any line sent before would be
    // in the log too.
    ASSERT_EQ(shop.Ctl({"shuffle", "on"}).Exit, 0);
    // Waits for growth, not for the exact list: if a refused case had sent something, the wait
    // still ends and the comparison below shows the stray line.
    ASSERT_TRUE(
        TestSupport::WaitFor([&] { return shop.CommandsReceived().size() > before.size(); }, 20s));
    auto expected = before;
    // The wire form of shuffle on.
    expected.push_back("shu 1");
    EXPECT_EQ(shop.CommandsReceived(), expected);
}

} // namespace

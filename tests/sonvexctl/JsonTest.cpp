/*
 * Runs sonvexctl with --json and has its output read back by a second parser through
 * shop.Canonical, so that the comparison does not hang on key order or on how letters are escaped.
 * The first test walks one shop through a sequence of queries and changes in which later cases
 * read what earlier ones made. The second provokes errors at three stages and looks for a JSON
 * object on standard error and nothing on standard output.
 */
#include "CtlFixture.h"
#include "LineClient.h"
#include "Wav.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct Case {
    std::vector<std::string> Arguments;
    std::vector<std::string> Keys; // the members compared; all when empty
    std::string Canonical;         // as Python writes it back, keys sorted
};

// With --json every command prints JSON that another parser reads, names with quotes and
// letters beyond ASCII included.
TEST(Json, EveryCommandPrintsParsableObjects) {
    const std::string night = "Ночь \"Mix\"";
    CtlTest::Shop shop({night});
    TestSupport::MakeDirectory(shop.Root / "announcements");
    TestSupport::WriteWav(shop.Root / "announcements/a.wav", 1500);
    TestSupport::LineClient other(shop.Port);
    // Hours and a volume step are set over the wire first, each awaited by its echo, because the
    // status, hours and steps cases below expect to find both.
    other.Send("hrs mon=0900-2000");
    ASSERT_FALSE(other.ReadUntilLine("hrs mon=0900-2000", 20s).empty());
    other.Send("vsa sat.0900=12000");
    ASSERT_FALSE(other.ReadUntilLine("vsa sat.0900=12000", 20s).empty());

    // The order matters, as all cases share one shop: the schedule entry is added as index 0,
    // listed and then deleted by that index, and the announcement likewise by name. Percentages
    // are of 65535 and rounded: 30000 gives 45.8, so 46, 12000 gives 18.3, so 18, and 40% gives
    // 26214. Changing the folder prints two objects, one to a line, since a new track starts with
    // it.
    const std::vector<Case> cases{
        {{"status"},
         {"track", "folder", "volume", "percent", "shuffle", "crossfade", "output", "hours",
          "volume_steps"},
         R"({"crossfade": 0, "folder": "Demo", "hours": {"mon": "0900-2000"}, "output": "ok", "percent": 46, )"
         R"("shuffle": false, )"
         R"("track": "01 First.wav", "volume": 30000, "volume_steps": {"sat.0900": 12000}})"},
        {{"folders"},
         {},
         R"({"current": "Demo", "folders": ["Demo", "Empty", "Jazz", "Ночь \"Mix\""]})"},
        {{"hours"},
         {},
         R"({"hours": {"fri": "", "mon": "0900-2000", "sat": "", "sun": "", "thu": "", )"
         R"("tue": "", "wed": ""}})"},
        {{"steps"},
         {},
         R"({"volume_steps": [{"day": "sat", "percent": 18, "time": "09:00", )"
         R"("volume": 12000}]})"},
        {{"hours", "sun", "closed"}, {}, R"({"event": "hours", "hours": "sun=closed"})"},
        {{"steps", "add", "07:30", "1000"}, {}, R"({"event": "volume_step", "step": "0730=1000"})"},
        {{"steps", "del", "07:30"}, {}, R"({"event": "volume_step_removed", "step": "0730"})"},
        {{"vol", "40%"}, {}, R"({"event": "volume", "percent": 40, "volume": 26214})"},
        {{"shuffle", "on"}, {}, R"({"event": "shuffle", "shuffle": true})"},
        {{"crossfade", "1.50"}, {}, R"({"crossfade": 1.5, "event": "crossfade"})"},
        {{"pause"}, {}, R"({"event": "state", "state": "paused"})"},
        {{"next"}, {}, R"({"event": "track", "track": "02 Second.wav"})"},
        {{"folder", night},
         {},
         R"({"event": "folder", "folder": "Ночь \"Mix\""})"
         "\n"
         R"({"event": "track", "track": "01.wav"})"},
        {{"schedule", "add", "sat", "07:00", "08:00", night},
         {},
         R"({"entry": {"day": "sat", "folder": "Ночь \"Mix\"", "from": "07:00", "index": 0, )"
         R"("to": "08:00"}, "event": "schedule_added"})"},
        {{"schedule"},
         {},
         R"({"schedule": [{"day": "sat", "folder": "Ночь \"Mix\"", "from": "07:00", )"
         R"("index": 0, "to": "08:00"}]})"},
        {{"announce", "add", "Пауза \"1\" днём", "file=a.wav", "every_tracks=3"},
         {},
         R"({"announcement": "Пауза \"1\" днём;file=a.wav;every_tracks=3;mode=between", )"
         R"("event": "announcement"})"},
        {{"announce"},
         {},
         R"({"announcements": [{"every_tracks": "3", "file": "a.wav", "mode": "between", )"
         R"("name": "Пауза \"1\" днём"}], "playing": ""})"},
        {{"announce", "del", "Пауза \"1\" днём"},
         {},
         R"({"event": "announcement_removed", "name": "Пауза \"1\" днём"})"},
        {{"schedule", "del", "0"},
         {},
         R"({"entry": {"day": "sat", "folder": "Ночь \"Mix\"", "from": "07:00", "index": 0, )"
         R"("to": "08:00"}, "event": "schedule_deleted"})"},
    };
    for (const auto& c : cases) {
        auto arguments = c.Arguments;
        arguments.insert(arguments.begin(), "--json");
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto run = shop.Ctl(arguments);
        EXPECT_EQ(run.Exit, 0) << run.Err;
        // An empty Keys compares the whole object; status lists its keys because it prints others
        // too, such as the versions, which change with the build.
        EXPECT_EQ(shop.Canonical(run.Out, c.Keys), c.Canonical + "\n") << run.Out;
    }
}

// With --json an error is one JSON object on standard error, with the exit status, whether the
// options, the arguments or the service refused.
TEST(Json, ErrorsAreJsonToo) {
    CtlTest::Shop shop;
    const auto port = std::to_string(shop.Port);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--json", "-p", port, "vol", "30"}, "all but silent"},
        {{"--json", "--bogus", "status"}, "unknown option --bogus"},
        {{"--json", "-p", port, "folder", "Empty"}, "the service refused"}};
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        // The cases carry their own -p here; the unknown option is refused without one.
        const auto run = CtlTest::RunCtl(arguments);
        EXPECT_EQ(run.Exit, 1);
        EXPECT_EQ(run.Out, "");
        // Only the status is compared exactly; the wording is searched for in the raw text below,
        // so the cases need to hold just a part of it.
        EXPECT_EQ(shop.Canonical(run.Err, {"status"}), "{\"status\": 1}\n") << run.Err;
        EXPECT_NE(run.Err.find(message), std::string::npos) << run.Err;
    }
}

} // namespace

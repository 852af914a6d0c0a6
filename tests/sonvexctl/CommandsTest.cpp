#include "CtlFixture.h"
#include "LineClient.h"
#include "Version.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// How a case names the service: -p, $SONVEX_PORT, or -p over a $SONVEX_PORT that is wrong.
enum class Route { Option, Environment, OptionOverEnvironment };

struct Case {
    std::vector<std::string> Arguments;
    std::string Out;  // standard output, whole
    std::string Echo; // the line another client receives, when the command changes something
    Route Via = Route::Option;
};

const std::string Versions = "version: service " + std::string(Protocol::Version) + ", sonvexctl " +
                             std::string(Protocol::Version) + "\n";

// Runs each case in turn against the shop: it ends with 0, prints what the case says and
// nothing on standard error, and `observer` sees the case's echo.
void RunCases(const CtlTest::Shop& shop, TestSupport::LineClient& observer,
              const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const auto port = std::to_string(shop.Port);
        auto arguments = c.Arguments;
        std::map<std::string, std::string> environment;
        if (c.Via != Route::Environment)
            arguments.insert(arguments.begin(), {"-p", port});
        if (c.Via == Route::Environment)
            environment = {{"SONVEX_HOST", "localhost"}, {"SONVEX_PORT", port}};
        if (c.Via == Route::OptionOverEnvironment)
            environment = {{"SONVEX_PORT", "1"}};
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto run = CtlTest::RunCtl(arguments, environment);
        EXPECT_EQ(run.Exit, 0) << run.Err;
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, "");
        if (!c.Echo.empty()) {
            EXPECT_FALSE(observer.ReadUntilLine(c.Echo).empty());
        }
    }
}

// Each command against one service, in this order: every change is confirmed by the service's
// echo, which a second client sees too, and what sonvexctl prints is what the service reported.
TEST(Commands, EachChangeIsEchoedAndEndsWithZero) {
    CtlTest::Shop shop;
    TestSupport::LineClient observer(shop.Port);
    ASSERT_FALSE(observer.ReadUntilLine("trs ply", 20s).empty());

    const std::vector<Case> cases{
        // Empty lists say so.
        {{"schedule"}, "(the schedule is empty)\n", ""},
        {{"steps"}, "(no volume steps)\n", ""},
        {{"announce"}, "(no announcements)\n", ""},
        {{"vol", "20000"}, "volume: 20000 (31%)\n", "vol 20000"},
        {{"vol", "+1000"}, "volume: 21000 (32%)\n", "vol 21000"},
        {{"vol", "-2000"}, "volume: 19000 (29%)\n", "vol 19000"},
        {{"vol", "+100%"}, "volume: 65535 (100%)\n", "vol 65535"},
        // Long options also after the command, and as --opt=value.
        {{"vol", "50", "--raw"}, "volume: 50 (0%)\n", "vol 50"},
        {{"--timeout=10", "vol", "40%"}, "volume: 26214 (40%)\n", "vol 26214"},
        {{"shuffle", "on"}, "shuffle: on\n", "shu 1"},
        {{"shuffle", "off"}, "shuffle: off\n", "shu 0"},
        {{"crossfade", "2.5"}, "crossfade: 2.5 s\n", "cfd 2.5"},
        {{"crossfade", "0"}, "crossfade: off\n", "cfd 0"},
        {{"pause"}, "state: paused\n", "trs pau"},
        {{"stop"}, "state: stopped\n", "trs sto"},
        {{"play"}, "state: playing\n", "trs ply"},
        {{"next"}, "track: 02 Second.wav\n", "tra 02 Second.wav"},
        {{"prev"}, "track: 01 First.wav\n", "tra 01 First.wav"},
        {{"folder", "Jazz"}, "folder: Jazz\ntrack: 01 Blue.wav\n", "fcu Jazz"},
        {{"schedule", "add", "mon", "8:00", "10:00", "Demo"},
         "schedule added: #0  Mon 08:00-10:00  Demo\n",
         "sha 108001000Demo"},
        {{"schedule", "add", "пн", "10:01", "11:00", "Jazz"},
         "schedule added: #1  Mon 10:01-11:00  Jazz\n",
         "sha 110011100Jazz"},
        {{"schedule", "add", "0", "23:00", "23:59", "Jazz"},
         "schedule added: #2  Sun 23:00-23:59  Jazz\n",
         "sha 023002359Jazz"},
        {{"schedule", "add", "вторник", "08:00", "10:00", "Jazz"},
         "schedule added: #3  Tue 08:00-10:00  Jazz\n",
         "sha 208001000Jazz"},
        {{"schedule"},
         "#0  Mon 08:00-10:00  Demo\n#1  Mon 10:01-11:00  Jazz\n#2  Sun 23:00-23:59  Jazz\n"
         "#3  Tue 08:00-10:00  Jazz\n",
         ""},
        {{"schedule", "del", "1"}, "schedule deleted: #1  Mon 10:01-11:00  Jazz\n", "shd 1"},
        // The numbers after it moved up: by day and times the entry is found wherever it is.
        {{"schedule", "del", "вт", "8:00", "10:00"},
         "schedule deleted: #2  Tue 08:00-10:00  Jazz\n",
         "shd 2"},
        // The whole week: the entry kept stays, the one missing goes, the new one comes.
        {{"schedule", "set", "mon", "8:00", "10:00", "Demo", "wed", "12:00", "13:00", "Jazz"},
         "#0  Mon 08:00-10:00  Demo\n#1  Wed 12:00-13:00  Jazz\n",
         "sha 312001300Jazz"},
        {{"folders"}, "  Demo\n  Empty\n* Jazz\n", ""},
        {{"status"},
         "track: 01 Blue.wav\nstate: playing\nfolder: Jazz\nvolume: 26214 (40%)\nshuffle: off\n"
         "crossfade: off\noutput: ok\n" +
             Versions,
         ""},
        {{"status"},
         "track: 01 Blue.wav\nstate: playing\nfolder: Jazz\nvolume: 26214 (40%)\nshuffle: off\n"
         "crossfade: off\noutput: ok\n" +
             Versions,
         "",
         Route::Environment},
        {{"vol", "-10%"}, "volume: 19660 (30%)\n", "vol 19660", Route::OptionOverEnvironment},
        // Last, so that an edge or step the real clock passes meanwhile changes nothing the
        // cases above look at.
        {{"hours", "mon", "9:00-20:00"}, "hours: Mon  09:00-20:00\n", "hrs mon=0900-2000"},
        {{"hours", "fri", "18:00-02:00"},
         "hours: Fri  18:00-02:00 (past midnight)\n",
         "hrs fri=1800-0200"},
        {{"hours", "вс", "closed"}, "hours: Sun  closed\n", "hrs sun=closed"},
        {{"hours", "mon", "open"}, "hours: Mon  open all day\n", "hrs mon="},
        {{"hours"},
         "Mon  open all day\nTue  open all day\nWed  open all day\nThu  open all day\n"
         "Fri  18:00-02:00 (past midnight)\nSat  open all day\nSun  closed\n",
         ""},
        {{"steps", "add", "sat", "17:00", "40000"},
         "volume step: Sat 17:00  40000 (61%)\n",
         "vsa sat.1700=40000"},
        {{"steps", "add", "9:00", "25%"},
         "volume step: every day 09:00  16384 (25%)\n",
         "vsa 0900=16384"},
        {{"steps", "add", "1", "08:00", "0"}, "volume step: Mon 08:00  0 (0%)\n", "vsa mon.0800=0"},
        {{"steps", "add", "sat", "17:00", "100%"},
         "volume step: Sat 17:00  65535 (100%)\n",
         "vsa sat.1700=65535"},
        {{"steps"},
         "every day 09:00  16384 (25%)\nMon 08:00  0 (0%)\nSat 17:00  65535 (100%)\n",
         ""},
        {{"steps", "del", "sat", "17:00"}, "volume step removed: Sat 17:00\n", "vsd sat.1700"},
        {{"steps", "del", "09:00"}, "volume step removed: every day 09:00\n", "vsd 0900"},
        {{"steps"}, "Mon 08:00  0 (0%)\n", ""},
    };
    RunCases(shop, observer, cases);
    const auto run = CtlTest::RunCtl({"status", "--port=" + std::to_string(shop.Port), "--json"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(shop.Canonical(run.Out, {"folder"}), "{\"folder\": \"Jazz\"}\n");
}

} // namespace

namespace {

// Special days: added, listed and deleted, each confirmed by the service; one whose folder has
// no tracks is refused by the service with its reason.
TEST(Commands, SpecialDaysAreAddedListedAndDeleted) {
    CtlTest::Shop shop;
    TestSupport::LineClient observer(shop.Port);
    ASSERT_FALSE(observer.ReadUntilLine("trs ply", 20s).empty());

    const std::vector<Case> cases{
        {{"dates"}, "(no special days)\n", ""},
        {{"dates", "add", "2026-12-24", "0900-1400;folder=Jazz"},
         "special day: 2026-12-24  09:00-14:00, folder Jazz\n",
         "dta 2026-12-24=0900-1400;folder=Jazz"},
        {{"dates", "add", "--12-25", "Closed"},
         "special day: --12-25  closed\n",
         "dta --12-25=closed"},
        {{"dates", "add", "2026-12-31..2027-01-01", "folder=Jazz"},
         "special day: 2026-12-31..2027-01-01  folder Jazz\n",
         "dta 2026-12-31..2027-01-01=folder=Jazz"},
        {{"dates"},
         "--12-25  closed\n2026-12-24  09:00-14:00, folder Jazz\n"
         "2026-12-31..2027-01-01  folder Jazz\n",
         ""},
        {{"dates", "del", "2026-12-24"}, "special day removed: 2026-12-24\n", "dtd 2026-12-24"},
        {{"dates"}, "--12-25  closed\n2026-12-31..2027-01-01  folder Jazz\n", ""},
    };
    RunCases(shop, observer, cases);
    const auto json = CtlTest::RunCtl({"-p", std::to_string(shop.Port), "dates", "--json"});
    EXPECT_EQ(json.Exit, 0) << json.Err;
    EXPECT_EQ(shop.Canonical(json.Out),
              "{\"dates\": [{\"date\": \"--12-25\", \"value\": \"closed\"}, {\"date\": "
              "\"2026-12-31..2027-01-01\", \"value\": \"folder=Jazz\"}]}\n");
    const auto refused = CtlTest::RunCtl(
        {"-p", std::to_string(shop.Port), "dates", "add", "--12-26", "folder=Empty"});
    EXPECT_EQ(refused.Exit, 1);
    EXPECT_NE(refused.Err.find("the service refused the special day: dta --12-26=folder=Empty: "
                               "в папке нет треков: Empty"),
              std::string::npos)
        << refused.Err;
}

// The announcements: added, listed, played now and deleted, each confirmed by the service.
TEST(Commands, AnnouncementsAreAddedListedPlayedAndDeleted) {
    CtlTest::Shop shop;
    TestSupport::MakeDirectory(shop.Root / "announcements");
    TestSupport::WriteWav(shop.Root / "announcements/jingle.wav", 1500);
    TestSupport::WriteWav(shop.Root / "announcements/offer.wav", 1500);
    TestSupport::LineClient observer(shop.Port);
    ASSERT_FALSE(observer.ReadUntilLine("trs ply", 20s).empty());

    const std::vector<Case> cases{
        {{"announce", "add", "jingle", "file=jingle.wav", "at=19:45", "days=fri,mon"},
         "announcement: jingle: file=jingle.wav at=1945 days=mon,fri mode=between latest=120\n",
         "ana jingle;file=jingle.wav;at=1945;days=mon,fri;mode=between;latest=120"},
        {{"announce", "add", "offer", "File=offer.wav", "every_minutes=30", "mode=duck"},
         "announcement: offer: file=offer.wav every_minutes=30 mode=duck duck_db=12\n",
         "ana offer;file=offer.wav;every_minutes=30;mode=duck;duck_db=12"},
        {{"announce"},
         "jingle: file=jingle.wav at=1945 days=mon,fri mode=between latest=120\n"
         "offer: file=offer.wav every_minutes=30 mode=duck duck_db=12\n",
         ""},
        {{"announce", "play", "JINGLE"}, "announcing: jingle\n", "anc jingle"},
        {{"announce", "del", "Offer"}, "announcement removed: offer\n", "and offer"},
    };
    std::vector<std::string> seen;
    for (const auto& c : cases) {
        auto arguments = c.Arguments;
        arguments.insert(arguments.begin(), {"-p", std::to_string(shop.Port)});
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto run = CtlTest::RunCtl(arguments);
        EXPECT_EQ(run.Exit, 0) << run.Err;
        EXPECT_EQ(run.Out, c.Out);
        if (!c.Echo.empty()) {
            const auto lines = observer.ReadUntilLine(c.Echo);
            EXPECT_FALSE(lines.empty());
            seen.insert(seen.end(), lines.begin(), lines.end());
        }
    }
    // Played: the service tells the end too, and the file keeps what is left. The 1.5 s message
    // may have ended before the deletion's echo, among the lines read for it.
    const auto played = std::find(seen.begin(), seen.end(), "anc jingle");
    if (std::find(played, seen.end(), "anc ") == seen.end()) {
        EXPECT_FALSE(observer.ReadUntilLine("anc ").empty());
    }
    EXPECT_EQ(TestSupport::ReadFile(shop.Root / "Announcements.ini"),
              "[jingle]\r\nfile=jingle.wav\r\nat=1945\r\ndays=mon,fri\r\nmode=between\r\n"
              "latest=120\r\n");
}

} // namespace

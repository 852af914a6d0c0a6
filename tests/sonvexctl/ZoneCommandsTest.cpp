// The zone commands through the real sonvexctl, on a zones directory of the test's own, with the
// package's defaults from the source tree and a stand-in for systemctl that records its calls.
#include "CtlFixture.h"
#include "FakeSystemctl.h"
#include "LineClient.h"
#include "ServerProcess.h"
#include "Wav.h"
#include "Zones.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace TestSupport;
using namespace std::chrono_literals;

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Permission bits of the path, with the set-user-ID, set-group-ID and sticky bits; the mask 07777
// drops the file type. A path that cannot be read gives 0, which matches none of the modes
// expected below, so a missing file fails the check.
unsigned Mode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A listener on 127.0.0.1:port while it lives, as another program's would be.
class HeldPort {
public:
    // Does not throw when the port cannot be had; the result is in Held, for the test to look at.
    // If socket() fails, Fd is -1, bind fails on it too and Held stays false. SOCK_CLOEXEC keeps
    // the listener from passing to programs the test executes, which could otherwise hold the port
    // beyond this object's life.
    explicit HeldPort(std::uint16_t port) : Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Held = ::bind(Fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(Fd, 1) == 0;
    }
    ~HeldPort() { ::close(Fd); }
    // The object owns the descriptor; a copy would close it a second time, by when the number
    // might belong to another file.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    int Fd;
    bool Held = false;
};

// Gives each test a temporary root with a fake systemctl in it, and runs sonvexctl against them.
// The constructor sets the fake to offline, so a test that wants units started or stopped through
// it has to call SystemdRuns(true) first, and zones made through Add before that are made without
// being enabled.
class ZoneCommands : public ::testing::Test {
protected:
    ZoneCommands() { SystemdRuns(false); }

    // Whether the stand-in says a system manager runs.
    void SystemdRuns(bool runs) const {
        // Word and exit status are set together because systemctl is-system-running reports both
        // ways: it exits with 0 only for running.
        Systemctl.SetOutput("is-system-running", runs ? "running\n" : "offline\n");
        Systemctl.SetStatus("is-system-running", runs ? 0 : 1);
    }

    CtlTest::Run Ctl(const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& more = {}) const {
        // Entries of more replace those of the base environment with the same name, so a case can
        // override a setting as well as add one.
        auto environment = CtlTest::ZoneEnvironment(Zones(), Systemctl.Program());
        for (const auto& [name, value] : more)
            environment[name] = value;
        return CtlTest::RunCtl(arguments, environment);
    }

    std::string Zones() const { return Root / "zones"; }
    std::string ZoneDir(const std::string& name) const { return Root / ("zones/" + name); }

    // The commands systemctl was given, other than the question whether systemd runs.
    std::vector<std::string> Commands() const {
        std::vector<std::string> commands;
        for (const auto& call : Systemctl.Calls())
            if (call != "[is-system-running]")
                commands.push_back(call);
        return commands;
    }

    // Adds the zone with a port of its own and "fakesink sync=true"; made, not started.
    std::uint16_t Add(const std::string& name) {
        const auto port = FreePort();
        const auto run = Ctl({"zone", "add", name, "--output", "fakesink sync=true", "--port",
                              std::to_string(port)});
        // 5 means that the zone was made but its service was not started, the normal result while
        // the fake systemctl is offline. EXPECT rather than ASSERT, because a fatal assertion can
        // only return from a function without a result.
        EXPECT_TRUE(run.Exit == 0 || run.Exit == 5) << run.Err;
        return port;
    }

    // The zone's service, run as its instance would be, playing a track of folder main.
    std::unique_ptr<ServerProcess> Start(const std::string& name, std::uint16_t port) const {
        // The track has to be there before the server starts: main is the folder in the default
        // settings, and the wait for playback below depends on finding something in it.
        MakeDirectory(ZoneDir(name) + "/music/main");
        WriteWav(ZoneDir(name) + "/music/main/01 First.wav", 120000, 4000);
        auto server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--dir", ZoneDir(name)},
            std::map<std::string, std::string>{{"NOTIFY_SOCKET", ""}});
        // Two waits: an open port shows that the server listens, and trs ply that it plays, which
        // the tests rely on when they look for the track in status.
        EXPECT_TRUE(WaitForPort(port, 30s)) << server->Err();
        LineClient client(port);
        EXPECT_FALSE(client.ReadUntilLine("trs ply", 30s).empty()) << server->Err();
        return server;
    }

    // Root has to be declared before Systemctl: members are initialised in this order and
    // Systemctl takes Root's path. Destruction runs the other way, so Systemctl goes before the
    // directory does.
    TempDir Root;
    FakeSystemctl Systemctl{Root.Path()};
};

TEST_F(ZoneCommands, AddMakesTheZoneFromThePackageDefaultsAndSaysWhyItDidNotStart) {
    const auto run = Ctl({"zone", "add", "cafe", "--output", "pulsesink device=cafe_out"});

    EXPECT_EQ(run.Exit, 5) << run.Err;
    const std::string directory = ZoneDir("cafe");
    EXPECT_EQ(run.Out, "zone cafe: port 776, output pulsesink device=cafe_out, directory " +
                           directory + "\n");
    EXPECT_EQ(run.Err, "sonvexctl: zone cafe is made, but its service could not be started: "
                       "systemd does not run here (start it with SonvexServer --dir " +
                           directory + ")\n");
    EXPECT_EQ(Commands(), std::vector<std::string>{});
    // The package's settings.ini, its line ends kept, with the zone's port and output.
    EXPECT_EQ(ReadFile(directory + "/settings.ini"),
              "[MAIN]\r\nport=776\r\nfolder=main\r\nvolume=32768\r\nshuffle=0\r\n"
              "output=pulsesink device=cafe_out\r\n");
    for (const char* name :
         {"SheduleDay.ini", "SheduleFrom.ini", "SheduleTo.ini", "SheduleFolders.ini"}) {
        // Reading alone might not tell an empty file from a missing one; the mode check does,
        // since Mode gives 0 for a missing file.
        EXPECT_EQ(ReadFile(directory + "/" + name), "") << name;
        EXPECT_EQ(Mode(directory + "/" + name), 0640u) << name;
    }
    EXPECT_EQ(Mode(directory + "/settings.ini"), 0640u);
    EXPECT_EQ(Mode(directory), 0750u);
    EXPECT_EQ(Mode(directory + "/music"), 0750u);
    EXPECT_TRUE(std::filesystem::is_empty(directory + "/music"));
}

TEST_F(ZoneCommands, AddTakesTheNextFreePortAboveEveryOther) {
    // The main service's port stands in settings.ini beside the zones directory, and sonvexctl has
    // to count it among the ports taken.
    const auto service = FreePort();
    WriteFile(Root / "settings.ini", "[MAIN]\r\nport=" + std::to_string(service) + "\r\n");
    const auto first = Add("first");
    // With the service on 40000 and the first zone on 40010, highest is 40010, port 40011 is held
    // and the second zone must get 40012 or more.
    const int highest = std::max<int>(service, first);
    // The next port after the highest is taken by another program (or by then already was).
    HeldPort held(static_cast<std::uint16_t>(highest + 1));

    // The status is not compared, since without systemd it is not 0 even when the zone is made;
    // the port read back below is what counts.
    ASSERT_TRUE(Ctl({"zone", "add", "second", "--output", "fakesink"}).Exit.has_value());
    const auto second = Platform::ReadZone(Zones(), "second").Port;
    // At least, not exactly, because other programs may hold the ports that follow.
    EXPECT_GE(second, highest + 2);
    ASSERT_TRUE(Ctl({"zone", "add", "third", "--output", "fakesink"}).Exit.has_value());
    EXPECT_GT(Platform::ReadZone(Zones(), "third").Port, second);
}

TEST_F(ZoneCommands, RefusedArgumentsMakeNothing) {
    const auto service = FreePort();
    WriteFile(Root / "settings.ini", "[MAIN]\r\nport=" + std::to_string(service) + "\r\n");
    const auto taken = Add("taken");
    const auto busy = FreePort();
    HeldPort held(busy);
    // Without the port really held, the case for a port in use would make a zone.
    ASSERT_TRUE(held.Held);

    struct Case {
        std::vector<std::string> Arguments;
        std::string Message;
    };
    const std::vector<Case> cases{
        {{"zone", "add", "bad/name", "--output", "x"}, "\"bad/name\" is no zone name"},
        {{"zone", "add", "..", "--output", "x"}, "\"..\" is no zone name"},
        {{"zone", "add", "_lead", "--output", "x"}, "is no zone name"},
        {{"zone", "add", std::string(33, 'a'), "--output", "x"}, "is no zone name"},
        {{"zone", "add", "-x", "--output", "x"}, "usage: sonvexctl zone add"},
        {{"zone", "add", "taken", "--output", "x"}, "zone taken exists"},
        {{"zone", "add", "new"}, "zone add needs --output PIPELINE"},
        {{"zone", "add", "new", "--output="}, "zone add needs --output PIPELINE"},
        {{"zone", "add", "new", "--output"}, "--output needs a value"},
        {{"zone", "add", "new", "--output", "fakesink\r\nport=1"}, "--output holds a line break"},
        {{"zone", "add", "new", "--output", "x", "--port", std::to_string(taken)},
         "port " + std::to_string(taken) + " is zone taken's"},
        {{"zone", "add", "new", "--output", "x", "--port", std::to_string(service)},
         "port " + std::to_string(service) + " is the service's own"},
        {{"zone", "add", "new", "--output", "x", "--port", std::to_string(busy)},
         "port " + std::to_string(busy) + " is in use on 127.0.0.1"},
        {{"zone", "add", "new", "--output", "x", "--port", "0"}, "port must be a number"},
        {{"zone", "add", "new", "other", "--output", "x"}, "usage: sonvexctl zone add"},
        {{"zone", "remove", "nope"}, "no zone nope"},
        {{"zone", "remove", "../zones"}, "\"../zones\" is no zone name"},
        {{"zone", "remove"}, "usage: sonvexctl zone"},
        {{"zone", "list", "extra"}, "usage: sonvexctl zone"},
        {{"zone"}, "usage: sonvexctl zone"},
    };
    for (const auto& c : cases) {
        const auto run = Ctl(c.Arguments);
        SCOPED_TRACE(c.Arguments.back());
        EXPECT_EQ(run.Exit, 1) << run.Out << run.Err;
        EXPECT_TRUE(Contains(run.Err, c.Message)) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
    const auto zones = Platform::ListZones(Zones());
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].Name, "taken");
    // Counts the bare directory entries too, so that a half-made zone directory would show even if
    // ListZones did not report it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Zones()), {}), 1);
    EXPECT_FALSE(std::filesystem::exists(Root / "zones-removed"));
}

// Where systemd runs: the zone's instance enabled and started, and its link too where the link
// is installed and has a broker.
TEST_F(ZoneCommands, AddStartsTheInstanceAndTheLinkWhereThereIsOne) {
    struct Case {
        std::string LinkIni; // empty: none
        bool LinkInstalled;
        bool LinkStarted;
    };
    // In turn: no link.ini, a broker that is commented out, a broker without the link installed,
    // and both in place. Only the last starts the link.
    const std::vector<Case> cases{
        {"", true, false},
        {"[LINK]\r\n; broker=mqtt.example.org\r\n", true, false},
        {"[LINK]\r\nbroker=mqtt.example.org\r\n", false, false},
        {"[LINK]\r\nbroker=mqtt.example.org\r\n", true, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        // A fresh root and fake systemctl for each case: the calls are compared whole, and the
        // zone is cafe on port 776 each time. is-system-running is not set on this one, so the
        // test relies on its default answer counting as running.
        TempDir root;
        FakeSystemctl systemctl(root.Path());
        if (!c.LinkIni.empty())
            WriteFile(root / "link.ini", c.LinkIni);
        // sonvexctl learns from systemctl cat whether the link's unit is installed; status 0 means
        // it is.
        systemctl.SetStatus("cat", c.LinkInstalled ? 0 : 1);
        const auto run =
            CtlTest::RunCtl({"zone", "add", "cafe", "--output", "fakesink"},
                            CtlTest::ZoneEnvironment(root / "zones", systemctl.Program()));
        EXPECT_EQ(run.Exit, 0) << run.Err;
        std::vector<std::string> expected{"[is-system-running]",
                                          "[enable][--now][sonvex@cafe.service]"};
        std::string said = "zone cafe: port 776, output fakesink, directory " +
                           (root / "zones/cafe") + "\nstarted sonvex@cafe.service\n";
        // The question about the link's unit is expected only where a broker is set. The line
        // break in the search rules out the commented line, where a space stands before broker.
        if (c.LinkIni.find("\nbroker=") != std::string::npos)
            expected.push_back("[cat][sonvex-link@cafe.service]");
        if (c.LinkStarted) {
            expected.push_back("[enable][--now][sonvex-link@cafe.service]");
            said += "started sonvex-link@cafe.service\n";
        }
        EXPECT_EQ(systemctl.Calls(), expected);
        EXPECT_EQ(run.Out, said);
    }
}

TEST_F(ZoneCommands, AnInstanceSystemdWouldNotStartLeavesTheZoneMadeWithStatus5) {
    SystemdRuns(true);
    Systemctl.SetStatus("enable", 1);
    const auto run = Ctl({"--json", "zone", "add", "cafe", "--output", "fakesink"});
    EXPECT_EQ(run.Exit, 5);
    EXPECT_EQ(run.Out, "{\"zone\":\"cafe\",\"port\":776,\"output\":\"fakesink\",\"directory\":\"" +
                           ZoneDir("cafe") + "\",\"started\":[]}\n");
    EXPECT_EQ(run.Err,
              "{\"error\":\"zone cafe is made, but its service could not be started: systemctl "
              "enable --now sonvex@cafe.service failed with status 1\",\"status\":5}\n");
    EXPECT_NO_THROW(Platform::ReadZone(Zones(), "cafe"));
}

TEST_F(ZoneCommands, ListShowsEachZoneItsStateAndWhetherItAnswers) {
    const auto playing = Add("playing");
    const auto idle = Add("idle");
    MakeDirectory(ZoneDir("broken"));
    WriteFile(ZoneDir("broken") + "/settings.ini", "[MAIN]\r\nport=70000\r\n");
    const auto server = Start("playing", playing);
    const std::string problem =
        "zone broken: settings.ini: port=70000 is no port its service can listen on";

    struct Case {
        bool Systemd;
        std::string State;
    };
    for (const auto& c : {Case{false, "unknown"}, Case{true, "active"}}) {
        SCOPED_TRACE(c.State);
        SystemdRuns(c.Systemd);
        // Set in both rounds, so unknown in the first shows that systemctl is not asked for the
        // state when systemd does not run.
        Systemctl.SetOutput("show", "ActiveState=active\n");
        const auto text = Ctl({"zone", "list"});
        EXPECT_EQ(text.Exit, 0) << text.Err;
        // The zones come sorted by name, though playing was added first, and one unusable zone
        // takes nothing from the others or from the status 0.
        EXPECT_EQ(text.Out, "broken unusable: " + problem + "\n" +
                                "idle port=" + std::to_string(idle) + " state=" + c.State +
                                " answers=no output=fakesink sync=true\n" +
                                "playing port=" + std::to_string(playing) + " state=" + c.State +
                                " answers=yes output=fakesink sync=true\n");
        const auto json = Ctl({"zone", "list", "--json"});
        EXPECT_EQ(json.Exit, 0) << json.Err;
        EXPECT_EQ(json.Out,
                  "{\"zone\":\"broken\",\"directory\":\"" + ZoneDir("broken") +
                      "\",\"problem\":\"" + problem + "\"}\n" + "{\"zone\":\"idle\",\"port\":" +
                      std::to_string(idle) + ",\"output\":\"fakesink sync=true\",\"state\":\"" +
                      c.State + "\",\"answers\":false,\"directory\":\"" + ZoneDir("idle") +
                      "\"}\n" + "{\"zone\":\"playing\",\"port\":" + std::to_string(playing) +
                      ",\"output\":\"fakesink sync=true\",\"state\":\"" + c.State +
                      "\",\"answers\":true,\"directory\":\"" + ZoneDir("playing") + "\"}\n");
    }
    // The first round adds no calls; the second asks once per usable zone for the text and once
    // for the JSON, which makes four. The broken zone is not asked about.
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"[show][-p][ActiveState][sonvex@idle.service]",
                                        "[show][-p][ActiveState][sonvex@playing.service]",
                                        "[show][-p][ActiveState][sonvex@idle.service]",
                                        "[show][-p][ActiveState][sonvex@playing.service]"}));
}

TEST_F(ZoneCommands, RemoveStopsTheZoneAndKeepsItsDirectoryWhole) {
    for (const bool systemd : {false, true}) {
        SCOPED_TRACE(systemd ? "with systemd" : "without systemd");
        TempDir root;
        FakeSystemctl systemctl(root.Path());
        systemctl.SetOutput("is-system-running", systemd ? "running\n" : "offline\n");
        systemctl.SetStatus("is-system-running", systemd ? 0 : 1);
        const auto environment = CtlTest::ZoneEnvironment(root / "zones", systemctl.Program());
        // Group 1 is the directory's name: date, time and, when a directory of that second exists
        // already, -2, as in cafe-20260102-030405-2.
        const std::regex said("zone cafe removed; its directory, music and history are kept in " +
                              root.Path() + "/zones-removed/(cafe-[0-9]{8}-[0-9]{6}(-2)?)\n");
        std::vector<std::string> kept;
        // The same name twice within a second is kept twice.
        for (int round = 0; round < 2; ++round) {
            CtlTest::RunCtl({"zone", "add", "cafe", "--output", "fakesink"}, environment);
            MakeDirectory(root / "zones/cafe/music/main");
            // The text differs per round, so the check below shows that the second removal did not
            // overwrite or mix up the first.
            WriteFile(root / "zones/cafe/music/main/01.mp3", "round " + std::to_string(round));
            const auto run = CtlTest::RunCtl({"zone", "remove", "cafe"}, environment);
            EXPECT_EQ(run.Exit, 0) << run.Err;
            std::smatch match;
            ASSERT_TRUE(std::regex_match(run.Out, match, said)) << run.Out;
            kept.push_back(root / ("zones-removed/" + match[1].str()));
            EXPECT_FALSE(std::filesystem::exists(root / "zones/cafe"));
            EXPECT_EQ(ReadFile(kept.back() + "/music/main/01.mp3"),
                      "round " + std::to_string(round));
        }
        EXPECT_NE(kept[0], kept[1]);
        std::vector<std::string> commands;
        // Leaves out the calls of zone add, which asks no cat here because there is no link.ini.
        for (const auto& call : systemctl.Calls())
            if (call.starts_with("[disable]") || call.starts_with("[cat]"))
                commands.push_back(call);
        // One removal: the link goes first and the service after it, each looked up before it is
        // disabled.
        const std::vector<std::string> once{
            "[cat][sonvex-link@cafe.service]", "[disable][--now][sonvex-link@cafe.service]",
            "[cat][sonvex@cafe.service]", "[disable][--now][sonvex@cafe.service]"};
        std::vector<std::string> expected;
        // Without systemd the list stays empty: the directory is moved and no unit is touched.
        if (systemd)
            for (int round = 0; round < 2; ++round)
                expected.insert(expected.end(), once.begin(), once.end());
        EXPECT_EQ(commands, expected);
    }
}

TEST_F(ZoneCommands, AZoneSystemdWouldNotStopIsLeftInPlace) {
    // Added while the fake systemctl is offline, so no unit is enabled; only the removal meets a
    // running systemd.
    Add("cafe");
    SystemdRuns(true);
    Systemctl.SetStatus("disable", 1);
    const auto run = Ctl({"zone", "remove", "cafe"});
    EXPECT_EQ(run.Exit, 5);
    // The link is disabled first, so its failure is the one reported, and the directory is not
    // moved once a unit could not be stopped.
    EXPECT_TRUE(Contains(run.Err, "zone cafe is left as it was: systemctl disable --now "
                                  "sonvex-link@cafe.service failed with status 1"))
        << run.Err;
    EXPECT_NO_THROW(Platform::ReadZone(Zones(), "cafe"));
    EXPECT_FALSE(std::filesystem::exists(Root / "zones-removed"));
}

// -z and SONVEX_ZONE reach the zone's port on 127.0.0.1; the command line wins over the
// environment, and a zone with a port or a host at the same level is refused.
TEST_F(ZoneCommands, AZoneByNameIsReachedAtItsPort) {
    const auto port = Add("cafe");
    const auto server = Start("cafe", port);
    // A port nothing is expected to listen on, so a command that wrongly followed SONVEX_PORT
    // would fail.
    const std::string other = std::to_string(FreePort());

    struct Case {
        std::vector<std::string> Arguments;
        std::map<std::string, std::string> Environment;
        int Exit;
        std::string Said; // part of standard output (status 0) or standard error
    };
    // The levels are settled first: with -p on the command line, SONVEX_ZONE=nope is not even
    // looked up, and with -z the port and host of the environment are ignored. A zone and a port
    // clash only within one level.
    const std::vector<Case> cases{
        {{"-z", "cafe", "status"}, {}, 0, "01 First.wav"},
        {{"--zone=cafe", "status"}, {}, 0, "01 First.wav"},
        {{"status", "--zone", "cafe"}, {}, 0, "01 First.wav"},
        {{"status"}, {{"SONVEX_ZONE", "cafe"}}, 0, "01 First.wav"},
        {{"-z", "cafe", "status"},
         {{"SONVEX_PORT", other}, {"SONVEX_HOST", "::1"}},
         0,
         "01 First.wav"},
        {{"-p", std::to_string(port), "status"}, {{"SONVEX_ZONE", "nope"}}, 0, "01 First.wav"},
        {{"-z", "cafe", "-p", std::to_string(port), "status"}, {}, 1, "cannot go with -p or -h"},
        {{"-z", "cafe", "-h", "127.0.0.1", "status"}, {}, 1, "cannot go with -p or -h"},
        {{"status"},
         {{"SONVEX_ZONE", "cafe"}, {"SONVEX_PORT", other}},
         1,
         "cannot go with SONVEX_PORT or SONVEX_HOST"},
        {{"-z", "nope", "status"}, {}, 1, "no zone nope"},
        {{"status"}, {{"SONVEX_ZONE", "nope"}}, 1, "no zone nope"},
        {{"-z", "../cafe", "status"}, {}, 1, "is no zone name"},
        {{"-z", "", "status"}, {}, 1, "the zone's name is empty"},
        {{"-z"}, {}, 1, "-z needs a value"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& argument : c.Arguments)
            trace += argument + " ";
        for (const auto& [name, value] : c.Environment)
            trace += name + "=" + value + " ";
        SCOPED_TRACE(trace);
        const auto run = Ctl(c.Arguments, c.Environment);
        EXPECT_EQ(run.Exit, c.Exit) << run.Out << run.Err;
        // The expected status picks the stream: the track is looked for on standard output, a
        // refusal on standard error.
        EXPECT_TRUE(Contains(c.Exit == 0 ? run.Out : run.Err, c.Said)) << run.Out << run.Err;
    }
}

} // namespace

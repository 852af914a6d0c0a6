/*
 * Runs the server executable with its install and uninstall switches against a temporary unit
 * directory and a scripted systemctl, then compares the exit status, both output streams, the unit
 * file and the exact list of systemctl calls. Installing writes the unit, registers it and then
 * starts it; uninstalling stops it first, then disables it, removes the file and reloads. A failed
 * start or stop step is only reported, or passed over, while a failed registration step ends the
 * run with status 1. The last tests call the quoting functions directly.
 */
#include "ChildProcess.h"
#include "FakeSystemctl.h"
#include "ServerProcess.h"
#include "TempDir.h"
#include "UnitFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::FakeSystemctl;
using TestSupport::ServerProcess;
using TestSupport::TempDir;

namespace {

// Compared byte for byte, line break included. The first two are expected on standard output, the
// three errors on standard error with exit status 0.
const std::string Installed = "Служба KORVAN Player установлена\n";
const std::string Removed = "Служба KORVAN Player удалена\n";
const std::string NoManager = "ошибка. команда OpenSCManager не выполнена\n";
const std::string NoUnit = "ошибка открытия службы\n";
const std::string NoState = "ошибка получения состояния\n";

// The order matters: systemd has to reload before it can enable a newly written unit, and on
// removal it reloads last, once the file is gone. Each bracketed part is one argument, so a
// wrongly split argument would show.
const std::vector<std::string> Registration{"[daemon-reload]", "[enable][sonvex.service]"};
const std::vector<std::string> Removal{"[disable][sonvex.service]", "[daemon-reload]"};

// The calls that start or stop the unit, cut to the number made before a step gives up: Hook(true,
// 2) is is-system-running and cat. A count above 4 would add empty strings, which match no call.
std::vector<std::string> Hook(bool start, std::size_t calls = 4) {
    std::vector<std::string> all{
        "[is-system-running]", "[cat][sonvex.service]", "[show][-p][ActiveState][sonvex.service]",
        start ? "[start][--no-block][sonvex.service]" : "[stop][--no-block][sonvex.service]"};
    all.resize(calls);
    return all;
}

std::vector<std::string> Join(std::vector<std::string> first,
                              const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Symbolic links are resolved because the unit is expected to name the real path of the
// executable.
std::string Executable() {
    return std::filesystem::canonical(TestSupport::ServerExecutable()).string();
}

// Whether the unit should leave homes writable: the rule of the unit file, so that the
// expectation holds wherever the build tree or the temporary directory lies.
bool InAHome(const std::string& directory) {
    // The slash added before the prefix test keeps /homework out, while the equality test lets
    // /home itself in.
    for (const std::string home : {"/home", "/root", "/run/user"})
        if (directory == home || directory.starts_with(home + "/"))
            return true;
    return false;
}

// Both paths must arrive already quoted, since they go in as they are. The tests compare the whole
// text, so a change to the unit's contents or to the order of its lines has to be made here too.
std::string ExpectedUnit(const std::string& execStart, const std::string& writable,
                         bool protectHome) {
    return "[Unit]\n"
           "Description=KORVAN Player\n"
           "After=network-online.target sound.target\n"
           "Wants=network-online.target sound.target\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "ExecStart=" +
           execStart +
           "\n"
           "TimeoutStartSec=15\n"
           "TimeoutStopSec=10\n"
           "Restart=on-failure\n"
           "RestartSec=5\n"
           "NoNewPrivileges=yes\n"
           "PrivateTmp=yes\n"
           "ProtectSystem=strict\n" +
           (protectHome ? "ProtectHome=read-only\n" : "") + "ReadWritePaths=" + writable +
           "\n"
           "CacheDirectory=sonvex\n"
           "Environment=XDG_CACHE_HOME=%C/sonvex\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

struct Outcome {
    // An empty status compares unequal to any number, so a run without an exit status fails the
    // checks that expect 0, 1 or 2.
    std::optional<int> Status;
    std::string Out, Err;
};

// A unit directory, an application directory and a scripted systemctl, all temporary.
struct Installation {
    Installation() {
        TestSupport::MakeDirectory(Units);
        TestSupport::MakeDirectory(App);
    }

    Outcome Run(const std::vector<std::string>& arguments,
                std::map<std::string, std::string> environment = {}) const {
        // emplace leaves a key that is already there, so a test can pass its own unit directory or
        // systemctl path and have it win over these defaults.
        environment.emplace("SONVEX_UNIT_DIR", Units);
        environment.emplace("SONVEX_SYSTEMCTL", Systemctl.Program());
        // The process runs in the temporary root, so a relative --dir is resolved there, and so
        // would be any stray file it created.
        ServerProcess process(arguments, environment, Root.Path());
        const auto status = process.Wait(30s);
        return {status, process.Out(), process.Err()};
    }

    std::string UnitPath() const { return Units + "/sonvex.service"; }
    std::string Unit() const { return TestSupport::ReadFile(UnitPath()); }
    bool UnitExists() const { return std::filesystem::exists(UnitPath()); }
    // A stub is enough, because the uninstall tests need only a file at this path and not a valid
    // unit.
    void PlaceUnit() const { TestSupport::WriteFile(UnitPath(), "[Unit]\n"); }

    // Must stay first: members are initialised in the order of declaration, and the three below
    // build their paths from it. The directories themselves are made in the constructor body, when
    // the paths are ready.
    TempDir Root;
    FakeSystemctl Systemctl{Root.Path()};
    std::string Units = Root / "units";
    std::string App = Root / "app";
};

struct SwitchCase {
    const char* Name;
    std::vector<std::string> Arguments;
    // Set when the arguments ask for silence: the success line must then be absent, while the unit
    // and the systemctl calls stay the same.
    bool Silent;
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << c.Name;
}

class InstallTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(InstallTest, WritesTheUnitEnablesItAndStartsIt) {
    const auto& c = GetParam();
    Installation installation;
    auto arguments = c.Arguments;
    arguments.insert(arguments.end(), {"--dir", installation.App});

    const auto outcome = installation.Run(arguments);

    EXPECT_EQ(outcome.Status, 0);
    EXPECT_EQ(outcome.Err, "");
    EXPECT_EQ(outcome.Out, c.Silent ? "" : Installed);
    // The directory appears twice in different forms: with a trailing slash and quoted as a
    // command argument after --dir, and without the slash and quoted as a plain word in
    // ReadWritePaths.
    EXPECT_EQ(installation.Unit(),
              ExpectedUnit(Platform::QuoteUnitWord(Executable()) + " --dir " +
                               Platform::QuoteCommandArgument(installation.App + "/"),
                           Platform::QuoteUnitWord(installation.App), !InAHome(installation.App)));
    EXPECT_EQ(installation.Systemctl.Calls(), Join(Registration, Hook(true)));
}

// The spellings show that letter case does not matter, that a switch may be bare or begin with a
// slash, one dash or two, and that silent may come before or after install.
INSTANTIATE_TEST_SUITE_P(
    ServiceInstall, InstallTest,
    ::testing::Values(SwitchCase{"Bare", {"INSTALL"}, false},
                      SwitchCase{"SlashLower", {"/install"}, false},
                      SwitchCase{"DashMixedBareSilent", {"-Install", "SILENT"}, true},
                      SwitchCase{"SlashSilent", {"/install", "/silent"}, true},
                      SwitchCase{"SilentFirstDoubleDash", {"--Silent", "--INSTALL"}, true}),
    [](const auto& info) { return info.param.Name; });

class UninstallTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(UninstallTest, StopsTheUnitDisablesAndRemovesIt) {
    const auto& c = GetParam();
    Installation installation;
    installation.PlaceUnit();

    const auto outcome = installation.Run(c.Arguments);

    EXPECT_EQ(outcome.Status, 0);
    EXPECT_EQ(outcome.Err, "");
    EXPECT_EQ(outcome.Out, c.Silent ? "" : Removed);
    EXPECT_FALSE(installation.UnitExists());
    // The stop comes before the disabling, so the unit is stopped while its file is still in
    // place.
    EXPECT_EQ(installation.Systemctl.Calls(), Join(Hook(false), Removal));
}

INSTANTIATE_TEST_SUITE_P(
    ServiceInstall, UninstallTest,
    ::testing::Values(SwitchCase{"Bare", {"UNINSTALL"}, false},
                      SwitchCase{"SlashMixed", {"/UnInstall"}, false},
                      SwitchCase{"DashSilent", {"-uninstall", "-SILENT"}, true},
                      SwitchCase{"BareSilent", {"/uninstall", "silent"}, true}),
    [](const auto& info) { return info.param.Name; });

struct HookCase {
    const char* Name;
    const char* Subcommand;
    const char* Output; // nullptr: the usual answer
    int Status;
    std::string Message;
    // How many of the four start or stop calls are made, counting the one that fails. A step that
    // ends the sequence gives fewer than 4.
    std::size_t Calls;
};

void PrintTo(const HookCase& c, std::ostream* out) {
    *out << c.Name;
}

class HookFailureTest : public ::testing::TestWithParam<HookCase> {};

// Each case runs for both directions. Where the scripted subcommand is not used, as with start
// during an uninstall, the failure has no effect and the same expectations hold.
TEST_P(HookFailureTest, ReportsTheStepAndTheRegistrationGoesAhead) {
    const auto& c = GetParam();
    for (const bool install : {true, false}) {
        SCOPED_TRACE(install ? "install" : "uninstall");
        Installation installation;
        installation.Systemctl.SetStatus(c.Subcommand, c.Status);
        if (c.Output)
            installation.Systemctl.SetOutput(c.Subcommand, c.Output);
        if (!install)
            installation.PlaceUnit();

        const auto outcome = installation.Run({install ? "/install" : "/uninstall"});

        // The failure shows only on standard error. The status stays 0, the success line is
        // printed, and the unit is written or removed as usual.
        EXPECT_EQ(outcome.Status, 0);
        EXPECT_EQ(outcome.Err, c.Message);
        EXPECT_EQ(outcome.Out, install ? Installed : Removed);
        EXPECT_EQ(installation.UnitExists(), install);
        EXPECT_EQ(installation.Systemctl.Calls(), install ? Join(Registration, Hook(true, c.Calls))
                                                          : Join(Hook(false, c.Calls), Removal));
    }
}

// The first two cases both exit with 1 and differ in their output alone: offline ends the sequence
// after one call, degraded lets it go on through all four. A failed cat stops it at 2 and a failed
// show at 3. A refused start or stop is the fourth call itself and prints nothing.
INSTANTIATE_TEST_SUITE_P(
    ServiceInstall, HookFailureTest,
    ::testing::Values(HookCase{"ManagerOffline", "is-system-running", "offline\n", 1, NoManager, 1},
                      HookCase{"ManagerDegraded", "is-system-running", "degraded\n", 1, "", 4},
                      HookCase{"UnitNotFound", "cat", nullptr, 1, NoUnit, 2},
                      HookCase{"StateNotRead", "show", nullptr, 1, NoState, 3},
                      HookCase{"StartRefused", "start", nullptr, 5, "", 4},
                      HookCase{"StopRefused", "stop", nullptr, 5, "", 4}),
    [](const auto& info) { return info.param.Name; });

struct FailureCase {
    const char* Name;
    bool Install;
    const char* Failing; // subcommand that exits with 1, or ""
    bool MissingUnitDirectory;
    bool MissingSystemctl;
    std::vector<std::string> Calls;
    // Tells how far the run got: an install that fails after writing leaves the unit there, and an
    // uninstall that fails before the removal keeps it.
    bool UnitAfterwards;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.Name;
}

class RegistrationFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RegistrationFailureTest, ExitsWithAnErrorLine) {
    const auto& c = GetParam();
    Installation installation;
    if (!c.Install)
        installation.PlaceUnit();
    // Tests the first character, so an empty string means that no subcommand is made to fail.
    if (*c.Failing)
        installation.Systemctl.SetStatus(c.Failing, 1);
    std::map<std::string, std::string> environment;
    // Set here and not in the fixture, so that Run keeps these paths and does not put in its own.
    if (c.MissingUnitDirectory)
        environment["SONVEX_UNIT_DIR"] = installation.Root / "no such directory";
    if (c.MissingSystemctl)
        environment["SONVEX_SYSTEMCTL"] = installation.Root / "no such systemctl";

    const auto outcome = installation.Run({c.Install ? "-install" : "-uninstall"}, environment);

    EXPECT_EQ(outcome.Status, 1);
    EXPECT_EQ(outcome.Out, "");
    // rfind from position 0 finds the text only at the very start, which makes this a prefix test.
    // The detail after the prefix is left open and is printed on failure.
    EXPECT_EQ(
        outcome.Err.rfind(c.Install ? "ошибка установки службы: " : "ошибка удаления службы: ", 0),
        0u)
        << outcome.Err;
    EXPECT_EQ(installation.Systemctl.Calls(), c.Calls);
    EXPECT_EQ(installation.UnitExists(), c.UnitAfterwards);
}

// Without a unit directory nothing is written or called. Without systemctl the unit is already on
// disk, since it is written before the first call. A failed disable keeps the file, while a reload
// that fails after the removal cannot bring it back.
INSTANTIATE_TEST_SUITE_P(
    ServiceInstall, RegistrationFailureTest,
    ::testing::Values(
        FailureCase{"UnitDirectoryMissing", true, "", true, false, {}, false},
        FailureCase{"SystemctlMissing", true, "", false, true, {}, true},
        FailureCase{"ReloadFails", true, "daemon-reload", false, false, {"[daemon-reload]"}, true},
        FailureCase{"EnableFails", true, "enable", false, false, Registration, true},
        FailureCase{"DisableFails", false, "disable", false, false,
                    Join(Hook(false), {"[disable][sonvex.service]"}), true},
        FailureCase{"ReloadAfterRemovalFails", false, "daemon-reload", false, false,
                    Join(Hook(false), Removal), false}),
    [](const auto& info) { return info.param.Name; });

TEST(ServiceInstall, NothingGoesThroughAShell) {
    Installation installation;
    // A relative path, so it ends up under the temporary root. It holds a space, a semicolon, two
    // forms of command substitution and %h, which systemd would expand in a unit if its percent
    // sign were not doubled.
    const std::string odd = "a b; touch pwned $(touch pwned) %h `touch pwned`";
    const auto outcome = installation.Run({"/install", "--dir", odd});

    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    // The scripted systemctl lives in a directory named with shell syntax and was still found.
    EXPECT_EQ(installation.Systemctl.Calls(), Join(Registration, Hook(true)));
    // A shell would have run touch in the working directory, which is this root, so the file would
    // show up here.
    EXPECT_FALSE(std::filesystem::exists(installation.Root / "pwned"));
    const std::string dir = installation.Root / odd;
    // The percent sign is doubled in both places, but the dollar sign only in ExecStart, where
    // systemd expands variables. In ReadWritePaths a second dollar would become part of the path.
    EXPECT_EQ(installation.Unit(),
              ExpectedUnit(Platform::QuoteUnitWord(Executable()) + " --dir \"" +
                               installation.Root.Path() +
                               "/a b; touch pwned $$(touch pwned) %%h `touch pwned`/\"",
                           "\"" + installation.Root.Path() +
                               "/a b; touch pwned $(touch pwned) %%h `touch pwned`\"",
                           !InAHome(installation.Root.Path())));
}

TEST(ServiceInstall, WithoutADirectoryTheExecutablesDirectoryIsWritable) {
    Installation installation;
    const auto outcome = installation.Run({"/install", "/silent"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    const std::filesystem::path executable = Executable();
    const std::string directory = executable.parent_path().string();
    // With no --dir given, ExecStart is the executable alone, and the writable path is the
    // directory that holds it.
    EXPECT_EQ(installation.Unit(),
              ExpectedUnit(Platform::QuoteUnitWord(executable.string()),
                           Platform::QuoteUnitWord(directory), !InAHome(directory)));
}

TEST(ServiceInstall, AnApplicationDirectoryInAHomeLeavesHomesWritable) {
    Installation installation;
    const auto outcome = installation.Run({"/install", "/silent", "--dir", "/home/shop/music/"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    // The slash already given after music is not doubled in ExecStart and is dropped in
    // ReadWritePaths. The test does not create this directory; installing has to work from the
    // path alone.
    EXPECT_EQ(installation.Unit(),
              ExpectedUnit(Platform::QuoteUnitWord(Executable()) + " --dir /home/shop/music/",
                           "/home/shop/music", false));
}

struct HomeCase {
    const char* Name;
    // Written without a trailing slash and without characters that need quoting, because the test
    // puts it into the expected unit as it is and adds the slash itself.
    std::string Dir;
    bool ProtectHome;
};

void PrintTo(const HomeCase& c, std::ostream* out) {
    *out << c.Name;
}

class HomeTest : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomeTest, HomesStayWritableOnlyForADirectoryInOne) {
    const auto& c = GetParam();
    Installation installation;
    const auto outcome = installation.Run({"/install", "/silent", "--dir", c.Dir});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(installation.Unit(),
              ExpectedUnit(Platform::QuoteUnitWord(Executable()) + " --dir " + c.Dir + "/", c.Dir,
                           c.ProtectHome));
}

// /home itself counts as a home, but /homework only shares its first letters and keeps the
// protection.
INSTANTIATE_TEST_SUITE_P(ServiceInstall, HomeTest,
                         ::testing::Values(HomeCase{"Root", "/root/music", false},
                                           HomeCase{"UserRuntime", "/run/user/1000/music", false},
                                           HomeCase{"HomesItself", "/home", false},
                                           HomeCase{"NameBeginningLikeHome", "/homework", true},
                                           HomeCase{"Srv", "/srv/sonvex", true}),
                         [](const auto& info) { return info.param.Name; });

TEST(ServiceInstall, SystemdAcceptsTheUnit) {
    Installation installation;
    // Puts a space, a semicolon, a percent sign and a dollar sign through systemd's own parser, to
    // check that the quoting is accepted outside these tests' own expectations.
    const std::string dir = installation.Root / "shop music; 100% $HOME";
    TestSupport::MakeDirectory(dir);
    ASSERT_EQ(installation.Run({"/install", "/silent", "--dir", dir}).Status, 0);
    Platform::ChildResult verify;
    // Only a failure to run the program skips the test. If it runs and rejects the unit, the
    // status check below fails and prints its output.
    try {
        verify = Platform::RunProgram({"systemd-analyze", "verify", installation.UnitPath()});
    } catch (const Platform::ChildProcessError&) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    EXPECT_EQ(verify.ExitStatus, 0) << verify.Output;
}

struct UsageCase {
    const char* Name;
    std::vector<std::string> Arguments;
};

void PrintTo(const UsageCase& c, std::ostream* out) {
    *out << c.Name;
}

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, RefusesWithoutTouchingAnything) {
    Installation installation;
    const auto outcome = installation.Run(GetParam().Arguments);
    // Status 2 marks a command line that was refused, apart from the 1 of a failed registration.
    // It must be decided before the first systemctl call and before the unit is written.
    EXPECT_EQ(outcome.Status, 2);
    EXPECT_NE(outcome.Err.find("usage: SonvexServer"), std::string::npos) << outcome.Err;
    EXPECT_EQ(outcome.Out, "");
    EXPECT_TRUE(installation.Systemctl.Calls().empty());
    EXPECT_FALSE(installation.UnitExists());
}

// A missing value, a misspelt switch, two contradicting switches and a word that belongs to no
// switch are each refused, even where a valid /install comes first.
INSTANTIATE_TEST_SUITE_P(ServiceInstall, UsageTest,
                         ::testing::Values(UsageCase{"DirWithoutValue", {"/install", "--dir"}},
                                           UsageCase{"UnknownSwitch", {"/instal"}},
                                           UsageCase{"BothSwitches", {"/install", "/uninstall"}},
                                           UsageCase{"StrayWord", {"/install", "music"}}),
                         [](const auto& info) { return info.param.Name; });

struct QuoteCase {
    const char* Name;
    // The same input in two quoted forms: as a word in a setting such as ReadWritePaths, and as an
    // argument on the ExecStart line.
    std::string Word, AsWord, AsArgument;
};

void PrintTo(const QuoteCase& c, std::ostream* out) {
    *out << c.Name;
}

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, QuotesForSystemd) {
    const auto& c = GetParam();
    EXPECT_EQ(Platform::QuoteUnitWord(c.Word), c.AsWord);
    EXPECT_EQ(Platform::QuoteCommandArgument(c.Word), c.AsArgument);
}

// The two forms differ only for the dollar sign, doubled in an argument and left single in a word.
// A percent sign is doubled in both, quotes and backslashes get a backslash, and a line feed
// becomes \x0a so that it cannot end the line. An empty string becomes a pair of quotes, which
// keeps it as a word, and Cyrillic letters alone need no quotes.
INSTANTIATE_TEST_SUITE_P(
    ServiceInstall, QuoteTest,
    ::testing::Values(
        QuoteCase{"Plain", "/opt/sonvex/SonvexServer", "/opt/sonvex/SonvexServer",
                  "/opt/sonvex/SonvexServer"},
        QuoteCase{"Space", "/srv/shop music/", "\"/srv/shop music/\"", "\"/srv/shop music/\""},
        QuoteCase{"Semicolon", "/srv/a;b", "\"/srv/a;b\"", "\"/srv/a;b\""},
        QuoteCase{"Percent", "/srv/100%", "\"/srv/100%%\"", "\"/srv/100%%\""},
        QuoteCase{"Dollar", "/srv/$HOME", "\"/srv/$HOME\"", "\"/srv/$$HOME\""},
        QuoteCase{"Quotes", "/srv/\"a\" 'b'", "\"/srv/\\\"a\\\" 'b'\"", "\"/srv/\\\"a\\\" 'b'\""},
        QuoteCase{"Backslash", "/srv/a\\b", "\"/srv/a\\\\b\"", "\"/srv/a\\\\b\""},
        QuoteCase{"ControlCharacters", "/srv/a\nb\tc", "\"/srv/a\\x0ab\\x09c\"",
                  "\"/srv/a\\x0ab\\x09c\""},
        QuoteCase{"Empty", "", "\"\"", "\"\""},
        QuoteCase{"Utf8", "/srv/Музыка", "/srv/Музыка", "/srv/Музыка"}),
    [](const auto& info) { return info.param.Name; });

} // namespace

/*
 * Tests the service shell TSonvex: its waits for the player thread to start and stop, its install
 * and uninstall hooks, its command line and its foreground run. The shell gets its thread from a
 * factory and pauses through a replaceable Sleep, so the wait tests plug in a scripted thread and
 * a simulated clock and can count polls exactly. Two tests repeat the waits with a real thread and
 * real time. The hooks run against a scripted systemctl that records its calls, and the foreground
 * runs happen in child processes whose exit codes carry the result.
 */
#include "Sonvex.h"
#include "FakeSystemctl.h"
#include "ForegroundRun.h"
#include "LineClient.h"
#include "ServiceCommandLine.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using TestSupport::FakeSystemctl;
using TestSupport::TempDir;

namespace {

// A simulated clock that moves only when the shell sleeps.
struct FakeTime {
    // Starts at zero, so the moments in the start cases are also the total time slept.
    std::chrono::milliseconds Now{0};
    // Each pause in the order requested, letting a test check both the number and the length of
    // the pauses.
    std::vector<std::chrono::milliseconds> Sleeps;
};

// A player thread on the simulated clock that reports Running and Finished from given moments
// on (Finished counted from the terminate request); a negative moment means never.
class ScriptedThread : public PlayerThreadHandle {
public:
    ScriptedThread(const FakeTime& time, std::chrono::milliseconds runningAt,
                   std::chrono::milliseconds finishedAfter)
        : Time(time), RunningAt(runningAt), FinishedAfter(finishedAfter) {}

    // Counts the read even when the answer is no; the counters are mutable because the interface
    // makes this method const. With RunningAt at 250ms, reads at 100ms and 200ms give false and
    // the one at 300ms gives true.
    bool Running() const override {
        ++RunningReads;
        return RunningAt >= 0ms && Time.Now >= RunningAt;
    }
    // Stays false until Terminate has been called, whatever the clock says, because TerminatedAt
    // is empty until then.
    bool Finished() const override {
        ++FinishedReads;
        return TerminatedAt && FinishedAfter >= 0ms && Time.Now >= *TerminatedAt + FinishedAfter;
    }
    void Terminate() override {
        ++Terminates;
        TerminatedAt = Time.Now;
    }

    // Refers to the clock of the owning ScriptedService, so time moved by Sleep is seen here at
    // once. The clock must outlive this thread.
    const FakeTime& Time;
    std::chrono::milliseconds RunningAt;
    std::chrono::milliseconds FinishedAfter;
    std::optional<std::chrono::milliseconds> TerminatedAt;
    mutable int RunningReads = 0;
    mutable int FinishedReads = 0;
    int Terminates = 0;
};

// Wires a TSonvex to the scripted thread and the simulated clock. Both lambdas capture this, so
// the object must stay where it was built and not be copied or moved.
struct ScriptedService {
    ScriptedService(std::chrono::milliseconds runningAt, std::chrono::milliseconds finishedAfter)
        : Sonvex([this, runningAt, finishedAfter](std::uint32_t seed) {
              ++Created;
              Seed = seed;
              auto thread = std::make_unique<ScriptedThread>(Time, runningAt, finishedAfter);
              // Keeps a plain pointer for reading the counters; ownership goes to the shell with
              // the returned unique_ptr.
              Thread = thread.get();
              return thread;
          }) {
        Sonvex.Sleep = [this](std::chrono::milliseconds pause) {
            Time.Sleeps.push_back(pause);
            // Advancing the clock here is what lets a polling loop make progress without any real
            // waiting.
            Time.Now += pause;
        };
    }

    FakeTime Time;
    int Created = 0;
    std::uint32_t Seed = 0;
    // Null until the shell has called the factory, and valid only as long as the shell keeps the
    // thread.
    ScriptedThread* Thread = nullptr;
    // Declared last, so it is destroyed first, while the clock its thread refers to still exists.
    TSonvex Sonvex;
};

struct StartCase {
    const char* Name;
    std::chrono::milliseconds RunningAt;
    bool Started;
    // Expected reads of Running, and equally the expected number of 100ms pauses.
    int Polls;
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.Name;
}

class StartWaitTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartWaitTest, PollsRunningEvery100msAtMost50Times) {
    const auto& c = GetParam();
    ScriptedService service(c.RunningAt, -1ms);
    // Begins as the opposite of the expected result, so the test fails if ServiceStart leaves the
    // argument untouched.
    bool started = !c.Started;
    service.Sonvex.ServiceStart(started);

    EXPECT_EQ(started, c.Started);
    EXPECT_EQ(service.Created, 1);
    ASSERT_NE(service.Sonvex.PlayerThread, nullptr);
    EXPECT_EQ(service.Sonvex.PlayerThread.get(), service.Thread);
    EXPECT_EQ(service.Thread->RunningReads, c.Polls);
    // One pause per read, even for a thread that runs at once, which means the shell sleeps before
    // it looks.
    EXPECT_EQ(service.Time.Sleeps, std::vector<std::chrono::milliseconds>(c.Polls, 100ms));
    // A start that times out also leaves the thread alone: ServiceStart itself does not ask it to
    // terminate.
    EXPECT_EQ(service.Thread->Terminates, 0);
}

// The limit is 50 polls of 100ms. The last read comes at 5000ms, so a thread running from 4999ms
// or 5000ms is caught by poll 50, while 5001ms is just missed.
INSTANTIATE_TEST_SUITE_P(Sonvex, StartWaitTest,
                         ::testing::Values(StartCase{"AtOnce", 0ms, true, 1},
                                           StartCase{"AfterFirstPause", 100ms, true, 1},
                                           StartCase{"BetweenPolls", 250ms, true, 3},
                                           StartCase{"JustUnderFiveSeconds", 4999ms, true, 50},
                                           StartCase{"AtTheLastPoll", 5000ms, true, 50},
                                           StartCase{"JustOverFiveSeconds", 5001ms, false, 50},
                                           StartCase{"Never", -1ms, false, 50}),
                         [](const auto& info) { return info.param.Name; });

TEST(Sonvex, StartHandsTheClockSeedToTheNewThread) {
    ScriptedService service(0ms, -1ms);
    service.Sonvex.Seed = [] { return 123456789u; };
    bool started = false;
    service.Sonvex.ServiceStart(started);
    EXPECT_EQ(service.Seed, 123456789u);
}

TEST(Sonvex, DefaultSeedFollowsTheClock) {
    TSonvex sonvex(nullptr);
    const auto first = sonvex.Seed();
    // Gives a clock that counts in milliseconds time to move on, so the two seeds can differ.
    std::this_thread::sleep_for(2ms);
    EXPECT_NE(sonvex.Seed(), first);
}

struct StopCase {
    const char* Name;
    std::chrono::milliseconds FinishedAfter;
    int Polls;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.Name;
}

class StopWaitTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopWaitTest, TerminatesThenPollsFinishedEvery100msAtMost15Times) {
    const auto& c = GetParam();
    // Stop and shutdown must wait in the same way, so each case runs through both with a fresh
    // service.
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "ServiceShutdown" : "ServiceStop");
        ScriptedService service(0ms, c.FinishedAfter);
        bool started = false;
        service.Sonvex.ServiceStart(started);
        ASSERT_TRUE(started);
        // Drops the single pause made by the start, leaving only the pauses of the stop to be
        // compared.
        service.Time.Sleeps.clear();
        const auto terminateAt = service.Time.Now;

        bool stopped = true;
        if (shutdown)
            service.Sonvex.ServiceShutdown();
        else
            service.Sonvex.ServiceStop(stopped);

        // True is expected even when the thread misses the limit. ServiceShutdown has no such
        // argument, so on that pass the variable just keeps its initial value.
        EXPECT_TRUE(stopped);
        EXPECT_EQ(service.Thread->Terminates, 1);
        EXPECT_EQ(service.Thread->TerminatedAt, terminateAt); // before the first pause
        EXPECT_EQ(service.Thread->FinishedReads, c.Polls);
        EXPECT_EQ(service.Time.Sleeps, std::vector<std::chrono::milliseconds>(c.Polls, 100ms));
        EXPECT_NE(service.Sonvex.PlayerThread, nullptr); // the shell keeps the thread object
    }
}

// Here the limit is 15 polls, counted from the terminate request: 1500ms is seen by the last read
// and 1501ms is not. FinishedAfter of 0ms still costs one pause, as the sleep comes first.
INSTANTIATE_TEST_SUITE_P(
    Sonvex, StopWaitTest,
    ::testing::Values(StopCase{"AlreadyFinished", 0ms, 1}, StopCase{"WithinFirstPause", 100ms, 1},
                      StopCase{"BetweenPolls", 250ms, 3}, StopCase{"AtTheLastPoll", 1500ms, 15},
                      StopCase{"TooSlow", 1501ms, 15}, StopCase{"Never", -1ms, 15}),
    [](const auto& info) { return info.param.Name; });

// The empty factory would throw if called, and with no thread present there is nothing to wait
// for, so neither call may sleep.
TEST(Sonvex, StopBeforeAnyStartDoesNothing) {
    TSonvex sonvex(nullptr);
    int sleeps = 0;
    sonvex.Sleep = [&](std::chrono::milliseconds) { ++sleeps; };
    bool stopped = true;
    sonvex.ServiceStop(stopped);
    sonvex.ServiceShutdown();
    EXPECT_EQ(sleeps, 0);
}

// A real thread that sets its flags after real delays.
class DelayedThread : public PlayerThreadHandle {
public:
    DelayedThread(std::chrono::milliseconds startDelay, std::chrono::milliseconds stopDelay)
        : Worker([=, this] {
              std::this_thread::sleep_for(startDelay);
              RunningFlag = true;
              while (!TerminateFlag)
                  std::this_thread::sleep_for(5ms);
              std::this_thread::sleep_for(stopDelay);
              FinishedFlag = true;
          }) {}
    // Sets the flag before joining, since the worker loops until it sees it and a join without it
    // would hang if nobody had called Terminate.
    ~DelayedThread() override {
        TerminateFlag = true;
        Worker.join();
    }
    bool Running() const override { return RunningFlag; }
    bool Finished() const override { return FinishedFlag; }
    void Terminate() override { TerminateFlag = true; }

private:
    // Written by one thread and read by another, hence atomic. They stand before Worker because
    // members are initialised in declaration order and the worker uses them as soon as it starts.
    std::atomic<bool> RunningFlag{false}, FinishedFlag{false}, TerminateFlag{false};
    std::thread Worker;
};

TEST(Sonvex, RealTimeStartAndStopReturnSoonAfterTheFlags) {
    TSonvex sonvex([](std::uint32_t) { return std::make_unique<DelayedThread>(300ms, 250ms); });
    bool started = false;
    auto begin = std::chrono::steady_clock::now();
    sonvex.ServiceStart(started);
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_TRUE(started);
    EXPECT_GE(took, 300ms);
    // Far below the five seconds of a full wait, so passing means the shell reacted to the flag;
    // the slack allows for a busy machine.
    EXPECT_LT(took, 3s);

    bool stopped = true;
    begin = std::chrono::steady_clock::now();
    sonvex.ServiceStop(stopped);
    took = std::chrono::steady_clock::now() - begin;
    EXPECT_TRUE(sonvex.PlayerThread->Finished());
    EXPECT_GE(took, 250ms);
    // Less than the 15 pauses of 100ms that a stop without an answer takes, so the shell must have
    // noticed Finished early.
    EXPECT_LT(took, 1500ms);
}

// The worker needs 3s to finish after the request, twice what the shell waits. The upper bound of
// 2900ms shows that the stop returned before the worker was done; the remaining time is spent in
// the thread's destructor.
TEST(Sonvex, RealTimeStopGivesUpAfterOneAndAHalfSeconds) {
    TSonvex sonvex([](std::uint32_t) { return std::make_unique<DelayedThread>(0ms, 3s); });
    bool started = false;
    sonvex.ServiceStart(started);
    ASSERT_TRUE(started);
    bool stopped = true;
    const auto begin = std::chrono::steady_clock::now();
    sonvex.ServiceStop(stopped);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_FALSE(sonvex.PlayerThread->Finished());
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 2900ms);
}

// The hooks against a scripted systemctl.
struct HookCase {
    const char* Name;
    const char* Subcommand; // the call to make fail, or "" for none
    const char* Output;     // what it prints instead of the usual answer, or nullptr
    // Exit status for the failing call; not used when Subcommand is empty.
    int Status;
    const char* Message; // the line on standard error, or ""
    // The steps run in a fixed order and end at the first reported failure, so this is also the
    // length of the expected call list.
    int Calls;           // how many calls the hook makes
};

void PrintTo(const HookCase& c, std::ostream* out) {
    *out << c.Name;
}

class HookTest : public ::testing::TestWithParam<HookCase> {};

TEST_P(HookTest, FollowsTheFourStepsAndReportsTheFailingOne) {
    const auto& c = GetParam();
    // Both hooks share the first three steps and differ only in the last, start or stop, so one
    // table serves both.
    for (const bool install : {true, false}) {
        SCOPED_TRACE(install ? "after install" : "before uninstall");
        TempDir dir;
        FakeSystemctl systemctl(dir.Path());
        if (*c.Subcommand) {
            systemctl.SetStatus(c.Subcommand, c.Status);
            if (c.Output)
                systemctl.SetOutput(c.Subcommand, c.Output);
        }
        TSonvex sonvex(nullptr);
        sonvex.Manager.Program = systemctl.Program();
        std::ostringstream errors;
        sonvex.Errors = &errors;

        if (install)
            sonvex.ServiceAfterInstall();
        else
            sonvex.ServiceBeforeUninstall();

        const std::vector<std::string> all{"[is-system-running]", "[cat][sonvex.service]",
                                           "[show][-p][ActiveState][sonvex.service]",
                                           install ? "[start][--no-block][sonvex.service]"
                                                   : "[stop][--no-block][sonvex.service]"};
        // Compares with the first Calls entries of the full list. For UnitMissing that is two, so
        // neither the state query nor the start may follow.
        EXPECT_EQ(systemctl.Calls(), std::vector<std::string>(all.begin(), all.begin() + c.Calls));
        EXPECT_EQ(errors.str(), *c.Message ? std::string(c.Message) + "\n" : "");
    }
}

// The manager check goes by the printed word, not only the status: "offline" and "degraded" both
// exit with 1, yet only the first ends the hook. A state query that succeeds but prints nothing
// counts as failed. A failing last step is not reported, and StartFailsQuietly changes nothing on
// the uninstall pass, which never calls start.
INSTANTIATE_TEST_SUITE_P(
    Sonvex, HookTest,
    ::testing::Values(
        HookCase{"AllSucceed", "", nullptr, 0, "", 4},
        HookCase{"ManagerOffline", "is-system-running", "offline\n", 1,
                 "ошибка. команда OpenSCManager не выполнена", 1},
        HookCase{"ManagerUnknown", "is-system-running", "unknown\n", 1,
                 "ошибка. команда OpenSCManager не выполнена", 1},
        HookCase{"ManagerSilentFailure", "is-system-running", "", 1,
                 "ошибка. команда OpenSCManager не выполнена", 1},
        HookCase{"ManagerDegradedIsReachable", "is-system-running", "degraded\n", 1, "", 4},
        HookCase{"ManagerStartingIsReachable", "is-system-running", "starting\n", 1, "", 4},
        HookCase{"UnitMissing", "cat", nullptr, 1, "ошибка открытия службы", 2},
        HookCase{"StateFails", "show", nullptr, 1, "ошибка получения состояния", 3},
        HookCase{"StateUnreadable", "show", "", 0, "ошибка получения состояния", 3},
        HookCase{"StartFailsQuietly", "start", nullptr, 1, "", 4},
        HookCase{"StopFailsQuietly", "stop", nullptr, 1, "", 4}),
    [](const auto& info) { return info.param.Name; });

// A program that cannot be run must give the same message as a manager that answers "offline".
TEST(Sonvex, HookWithoutSystemctlReportsTheManagerUnreachable) {
    TempDir dir;
    TSonvex sonvex(nullptr);
    sonvex.Manager.Program = dir / "no-such-systemctl";
    std::ostringstream errors;
    sonvex.Errors = &errors;
    sonvex.ServiceAfterInstall();
    EXPECT_EQ(errors.str(), "ошибка. команда OpenSCManager не выполнена\n");
}

// The command line.
struct LineCase {
    const char* Name;
    std::vector<std::string> Arguments;
    bool Install, Uninstall, Silent;
    // Absolute and ending in a slash, or empty when no --dir was given.
    std::string AppDir;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.Name;
}

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, Parses) {
    const auto& c = GetParam();
    // The second argument is the directory that relative paths are resolved against; its space
    // checks that paths are not split.
    const auto line = ParseServiceCommandLine(c.Arguments, "/work dir");
    EXPECT_EQ(line.Install, c.Install);
    EXPECT_EQ(line.Uninstall, c.Uninstall);
    EXPECT_EQ(line.Silent, c.Silent);
    EXPECT_EQ(line.AppDir, c.AppDir);
}

// Option words are accepted in either case, bare or after "/", "-" or "--", and in any order.
// Directories are normalised: "/srv/./a/../music//" loses the dot, the "a/.." pair and the doubled
// slash and becomes "/srv/music/".
INSTANTIATE_TEST_SUITE_P(
    Sonvex, CommandLineTest,
    ::testing::Values(
        LineCase{"Nothing", {}, false, false, false, ""},
        LineCase{"BareInstall", {"INSTALL"}, true, false, false, ""},
        LineCase{"SlashLower", {"/install"}, true, false, false, ""},
        LineCase{"DashMixedBareSilent", {"-Install", "SILENT"}, true, false, true, ""},
        LineCase{"SlashBoth", {"/install", "/silent"}, true, false, true, ""},
        LineCase{"DoubleDash", {"--uninstall", "--Silent"}, false, true, true, ""},
        LineCase{"Uninstall", {"UNINSTALL"}, false, true, false, ""},
        LineCase{"SilentFirst", {"/SILENT", "/UnInstall"}, false, true, true, ""},
        LineCase{"AbsoluteDir", {"--dir", "/srv/music"}, false, false, false, "/srv/music/"},
        LineCase{"DirWithSlash", {"--dir", "/srv/music/"}, false, false, false, "/srv/music/"},
        LineCase{"RelativeDir", {"--dir", "shop"}, false, false, false, "/work dir/shop/"},
        LineCase{"DotDir", {"--dir", "."}, false, false, false, "/work dir/"},
        LineCase{
            "NormalisedDir", {"--dir", "/srv/./a/../music//"}, false, false, false, "/srv/music/"},
        LineCase{"DirAndInstall",
                 {"/install", "--dir", "/srv/a b;c"},
                 true,
                 false,
                 false,
                 "/srv/a b;c/"}),
    [](const auto& info) { return info.param.Name; });

TEST(Sonvex, CommandLineRefusals) {
    const std::vector<std::vector<std::string>> refused{
        {"--dir"}, {"--dir", ""}, {"/bogus"}, {"install", "uninstall"}, {"/"}, {"-"}, {"--dir=x"}};
    for (const auto& arguments : refused) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_THROW(ParseServiceCommandLine(arguments, "/"), UsageError);
    }
    // A relative directory cannot be resolved without a working directory and is refused, whereas
    // an absolute one does not need it.
    EXPECT_THROW(ParseServiceCommandLine({"--dir", "rel"}, ""), UsageError);
    EXPECT_EQ(ParseServiceCommandLine({"--dir", "/abs"}, "").AppDir, "/abs/");
}

// Foreground runs in a child process (death tests), since they block signals and may end the
// process. The thread asks for the stop itself once it runs, as systemd would.
class SelfStoppingThread : public PlayerThreadHandle {
public:
    SelfStoppingThread(bool starts, std::chrono::milliseconds finishAfter)
        : Worker([=, this] {
              // Leaves RunningFlag unset, so the shell polls to its limit and the start fails.
              if (!starts)
                  return;
              // Set before the signal is sent, so the stop request comes from a thread that
              // already reports itself as running.
              RunningFlag = true;
              ::kill(::getpid(), SIGTERM);
              while (!TerminateFlag)
                  std::this_thread::sleep_for(5ms);
              // A negative delay ends the worker without setting FinishedFlag, so to the shell it
              // looks like a thread that never finishes.
              if (finishAfter < 0ms)
                  return;
              std::this_thread::sleep_for(finishAfter);
              FinishedFlag = true;
          }) {}
    ~SelfStoppingThread() override {
        // Exit codes that tell the test the shell destroyed a thread it should not have.
        if (!TerminateFlag)
            ::_exit(4);
        // A thread that ran but never reported Finished must not be destroyed. One that never ran
        // passes this check and is joined.
        if (RunningFlag && !FinishedFlag)
            ::_exit(3);
        Worker.join();
    }
    bool Running() const override { return RunningFlag; }
    bool Finished() const override { return FinishedFlag; }
    void Terminate() override { TerminateFlag = true; }

private:
    std::atomic<bool> RunningFlag{false}, FinishedFlag{false}, TerminateFlag{false};
    std::thread Worker;
};

int RunWith(bool starts, std::chrono::milliseconds finishAfter) {
    TSonvex sonvex(
        [=](std::uint32_t) { return std::make_unique<SelfStoppingThread>(starts, finishAfter); });
    // Shortens each pause from 100ms to 10ms, so a failed start takes about half a second and a
    // stop about 150ms at most. The 20ms finish delay used below fits well inside that.
    sonvex.Sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(10ms); };
    return RunForeground(sonvex);
}

// The child exits with 7 only if RunForeground returned 0, so the code differs from a plain exit
// with 0 and from the 3 and 4 used by the thread's destructor.
TEST(SonvexForegroundDeathTest, StopsOnTheSignalAndReturnsZeroOnceTheThreadFinished) {
    // This style runs the test in a freshly executed process instead of a bare fork, which matters
    // as the code under test starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunWith(true, 20ms) == 0 ? 7 : 8), ::testing::ExitedWithCode(7), "");
}

TEST(SonvexForegroundDeathTest, EndsWithZeroWithoutJoiningAThreadThatDoesNotFinish) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Code 0 rather than 7 means RunForeground ended the process itself and did not return.
    // Returning would have destroyed the unfinished thread and given 3.
    EXPECT_EXIT(std::exit(RunWith(true, -1ms) == 0 ? 7 : 8), ::testing::ExitedWithCode(0), "");
}

// The thread never runs, so the shell has to call Terminate before destroying it, or the
// destructor would exit with 4. Code 7 stands for a returned EXIT_FAILURE, and the text must
// appear on standard error.
TEST(SonvexForegroundDeathTest, FailedStartTerminatesJoinsAndFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunWith(false, 0ms) == EXIT_FAILURE ? 7 : 8),
                ::testing::ExitedWithCode(7), "не запустилась");
}

} // namespace

/*
 * Runs the server as a separate process in a temporary application directory and judges it from
 * outside: by its exit status, standard error, log.txt, TCP port and messages to systemd's
 * notification socket. AppDir writes the settings and tracks and starts the process. The stop
 * tests wait for a sign of readiness, send a signal and then check how the server ends. The failed
 * starts spoil one precondition beforehand and expect the server to exit by itself.
 */
#include "LineClient.h"
#include "LogMessages.h"
#include "ServerProcess.h"
#include "ServiceFixture.h"
#include "TempDir.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::ServerProcess;
using TestSupport::TempDir;

namespace {

// An application directory with settings for a free port, an empty schedule and a playlist
// folder "Demo" of two short generated tracks.
struct AppDir {
    AppDir() {
        // Port already has its value here, because member initialisers run before the constructor
        // body. The fake sink keeps real time without needing a sound card.
        TestSupport::WriteFile(Root / "settings.ini", "[MAIN]\r\nport=" + std::to_string(Port) +
                                                          "\r\nfolder=Demo\r\n"
                                                          "output=fakesink sync=true\r\n");
        for (const char* name :
             {"SheduleDay.ini", "SheduleFrom.ini", "SheduleTo.ini", "SheduleFolders.ini"})
            TestSupport::WriteFile(Root / name, "");
        TestSupport::MakeDirectory(Root / "music/Demo");
        TestSupport::WriteWav(Root / "music/Demo/01.wav", 1000);
        TestSupport::WriteWav(Root / "music/Demo/02.wav", 1000);
    }

    // The messages of log.txt, time stamps removed.
    std::vector<std::string> Log() const { return TestSupport::LogMessages(Root / "log.txt"); }

    bool Logged(const std::string& message) const {
        const auto log = Log();
        return std::find(log.begin(), log.end(), message) != log.end();
    }

    std::unique_ptr<ServerProcess> Start(std::map<std::string, std::string> environment = {}) {
        // emplace leaves an existing entry alone, so a socket path given by a test wins. Otherwise
        // the variable is set to empty, and the run does not depend on a value from the tests' own
        // surroundings.
        environment.emplace("NOTIFY_SOCKET", "");
        return std::make_unique<ServerProcess>(std::vector<std::string>{"--dir", Root.Path()},
                                               environment);
    }

    TempDir Root;
    std::uint16_t Port = TestSupport::FreePort();
};

class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, RunsUntilTheSignalAndStopsCompletely) {
    AppDir app;
    auto server = app.Start();
    ASSERT_TRUE(TestSupport::WaitForPort(app.Port, 20s)) << server->Err();
    // An open port does not prove that start-up is complete, so the log line is awaited as well
    // before the signal is sent.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return app.Logged("работаю..."); }, 20s));
    // Wait gives an empty result while the process runs, so with no waiting time this just asks
    // whether it has ended.
    EXPECT_FALSE(server->Wait(0ms)) << "the service ended by itself";

    server->Signal(GetParam());
    // An empty result after the time limit differs from 0 too, so this fails on a hanging server
    // as well as on an error status.
    EXPECT_EQ(server->Wait(20s), 0) << server->Err();
    const auto log = app.Log();
    EXPECT_TRUE(TestSupport::InOrder(log, TestSupport::StopLogSequence))
        << ::testing::PrintToString(log);
    // The stop message must be the very last: nothing may be logged after it.
    EXPECT_EQ(log.back(), "служба остановлена");
}

INSTANTIATE_TEST_SUITE_P(ForegroundRun, StopSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Int"; });

// A datagram socket standing in for systemd's notification socket.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : Path(path) {
        Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy writes no terminator. The address was zeroed and its last byte is kept free, so the
        // path ends properly; it must fit into 107 bytes on Linux.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path);
    }
    ~NotifySocket() { ::close(Fd); }

    std::optional<std::string> Receive(std::chrono::milliseconds timeout) const {
        // A timeout and a failed poll both give an empty result.
        pollfd wait{Fd, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(timeout.count())) != 1)
            return std::nullopt;
        // Each recv takes exactly one datagram, so two messages sent in quick succession are still
        // received one by one.
        char buffer[4096];
        const auto got = ::recv(Fd, buffer, sizeof buffer, 0);
        if (got < 0)
            return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(got));
    }

    const std::string Path;

private:
    int Fd = -1;
};

TEST(ForegroundRun, TellsSystemdWhenReadyAndWhenStopping) {
    AppDir app;
    // Bound before the server starts, so the socket exists when the first message is sent and
    // holds it until Receive is called.
    NotifySocket notify(app.Root / "notify");
    auto server = app.Start({{"NOTIFY_SOCKET", notify.Path}});

    EXPECT_EQ(notify.Receive(20s), "READY=1") << server->Err();
    // Ready means running: the port already listens and start-up is logged complete.
    EXPECT_TRUE(TestSupport::WaitForPort(app.Port, 1s));
    EXPECT_TRUE(app.Logged("работаю..."));

    server->Signal(SIGTERM);
    EXPECT_EQ(notify.Receive(20s), "STOPPING=1");
    EXPECT_EQ(server->Wait(20s), 0) << server->Err();
    // The process has ended, so whatever it sent is already queued and no waiting is needed. Just
    // the two messages may have come.
    EXPECT_EQ(notify.Receive(0ms), std::nullopt);
}

TEST(ForegroundRun, StopClosesConnectedClients) {
    AppDir app;
    auto server = app.Start();
    ASSERT_TRUE(TestSupport::WaitForPort(app.Port, 20s)) << server->Err();
    TestSupport::LineClient client(app.Port);
    // A received line proves that the server has accepted this client, and that it is not merely
    // waiting in the listen queue when the signal comes.
    ASSERT_TRUE(client.ReadLine(10s)) << "no state sent on connect";

    server->Signal(SIGTERM);
    EXPECT_TRUE(client.WaitClosed(20s));
    EXPECT_EQ(server->Wait(20s), 0) << server->Err();
    EXPECT_TRUE(TestSupport::InOrder(app.Log(), TestSupport::StopLogSequence));
}

struct FailedStartCase {
    const char* Name;
    // Breaks one precondition before the server starts. A socket that has to stay open meanwhile
    // is handed back through blocker, which otherwise keeps -1. As a plain function pointer it
    // takes only lambdas without captures.
    void (*Spoil)(AppDir& app, int& blocker);
    const char* LogLine;
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const FailedStartCase& c, std::ostream* out) {
    *out << c.Name;
}

class FailedStartTest : public ::testing::TestWithParam<FailedStartCase> {};

TEST_P(FailedStartTest, GivesUpAfterFiveSecondsWithAnErrorLine) {
    const auto& c = GetParam();
    AppDir app;
    int blocker = -1;
    c.Spoil(app, blocker);
    NotifySocket notify(app.Root / "notify");

    const auto begin = std::chrono::steady_clock::now();
    auto server = app.Start({{"NOTIFY_SOCKET", notify.Path}});
    const auto status = server->Wait(30s);
    const auto took = std::chrono::steady_clock::now() - begin;
    // Closed before the assertions, because a failing ASSERT_TRUE leaves the test at once and
    // would leak the socket.
    if (blocker >= 0)
        ::close(blocker);

    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_NE(*status, 0);
    // The server holds out for about five seconds before giving up; the bound is 100 ms lower to
    // allow for timing. The upper bound leaves room for a slow machine.
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 15s);
    EXPECT_NE(server->Err().find("не запустилась"), std::string::npos) << server->Err();
    EXPECT_TRUE(app.Logged(c.LogLine)) << ::testing::PrintToString(app.Log());
    EXPECT_EQ(notify.Receive(0ms), std::nullopt) << "readiness reported for a failed start";
}

INSTANTIATE_TEST_SUITE_P(
    ForegroundRun, FailedStartTest,
    ::testing::Values(
        FailedStartCase{"NoSettings",
                        [](AppDir& app, int&) { ::unlink((app.Root / "settings.ini").c_str()); },
                        "ошибка. не удалось загрузить файл конфигурации"},
        FailedStartCase{"PortTaken",
                        [](AppDir& app, int& blocker) {
                            // An IPv6 socket with the IPv6-only option off takes the port for IPv4
                            // too, so the server collides with it whichever family it listens on.
                            blocker = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
                            int no = 0;
                            ::setsockopt(blocker, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
                            sockaddr_in6 address{};
                            address.sin6_family = AF_INET6;
                            address.sin6_addr = in6addr_any;
                            address.sin6_port = htons(app.Port);
                            ::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address);
                            ::listen(blocker, 1);
                        },
                        "не удалось стартовать TCP/IP"}),
    [](const auto& info) { return info.param.Name; });

// A fresh install whose music is not there yet starts, reports readiness and waits for tracks,
// instead of failing and being started again every few seconds.
TEST(ForegroundRun, AnEmptyFolderIsNamedOnStandardErrorAndTheServiceWaitsForTracks) {
    AppDir app;
    // AppDir has put two tracks here. The folder itself is made again, so the case is an empty
    // folder and not a missing one.
    std::filesystem::remove_all(app.Root / "music/Demo");
    TestSupport::MakeDirectory(app.Root / "music/Demo");
    NotifySocket notify(app.Root / "notify");
    auto server = app.Start({{"NOTIFY_SOCKET", notify.Path}});
    EXPECT_EQ(notify.Receive(20s), "READY=1") << server->Err();
    const std::string waiting = "в папке music/Demo нет треков: жду, пока они появятся";
    EXPECT_TRUE(app.Logged(waiting)) << ::testing::PrintToString(app.Log());
    // Standard error is polled because its text may reach the test a little later than the
    // readiness message.
    EXPECT_TRUE(TestSupport::WaitFor([&] {
        return server->Err().find(waiting) != std::string::npos;
    })) << server->Err();
    // A server still waiting for tracks must stop on the signal as properly as a playing one.
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(20s), 0) << server->Err();
}

} // namespace

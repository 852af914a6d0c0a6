#include "CtlFixture.h"
#include "LineClient.h"
#include "Version.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A service of a fixed script on 127.0.0.1: it sends `lines` to the first client in one write,
// then keeps the connection open until it is destroyed.
class ScriptedService {
public:
    explicit ScriptedService(const std::string& lines) {
        Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (Listener < 0 || ::bind(Listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(Listener, 4) != 0 ||
            ::getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        Port = ntohs(address.sin_port);
        Worker = std::thread([this, lines] {
            Client = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (Client >= 0)
                (void)!::write(Client, lines.data(), lines.size());
        });
    }
    ~ScriptedService() {
        ::shutdown(Listener, SHUT_RDWR);
        Worker.join();
        if (Client >= 0)
            ::close(Client);
        ::close(Listener);
    }
    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

    std::uint16_t Port = 0;

private:
    int Listener = -1;
    int Client = -1;
    std::thread Worker;
};

const std::string State = "vol 1000\r\nfcl \r\nfad Demo\r\nfcu Demo\r\ntra 01 First.wav\r\n"
                          "shu 0\r\ntrs ply\r\n";

// A change that follows the end marker at once is news: watch reports it after the state
// instead of folding it into the state it starts with.
TEST(EndMarker, AChangeRightAfterTheStateIsReported) {
    ScriptedService service(State + "rdy \r\nvol 2000\r\n");
    auto watch = CtlTest::StartCtl({"-p", std::to_string(service.Port), "watch"});
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return watch->Out().find("volume: 2000") != std::string::npos; }, 20s))
        << watch->Out() << watch->Err();
    watch->Signal(SIGINT);
    EXPECT_EQ(watch->Wait(20s), 0) << watch->Err();
    EXPECT_EQ(watch->Out(), "volume: 1000 (2%)\nstate: playing\ntrack: 01 First.wav\n"
                            "folder: Demo\nshuffle: off\nvolume: 2000 (3%)\n");
}

// A service older than the marker: the state counts as whole once the lines pause.
TEST(EndMarker, AServiceWithoutItStillGivesTheState) {
    ScriptedService service(State);
    const auto run = CtlTest::RunCtl({"-p", std::to_string(service.Port), "status"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, "track: 01 First.wav\nstate: playing\nfolder: Demo\n"
                       "volume: 1000 (2%)\nshuffle: off\ncrossfade: off\noutput: ok\n"
                       "version: service unknown, sonvexctl " +
                           std::string(Protocol::Version) + "\n");
}

} // namespace

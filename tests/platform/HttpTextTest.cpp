// A playlist is fetched over real HTTP on 127.0.0.1 within its size and time limits.
#include "HttpText.h"
#include "LineClient.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

using namespace TestSupport;

namespace {

// One HTTP answer to every connection on a loopback port: `head` and `body`, then, unless
// `hold`, the connection closes; with `hold` it stays open and silent until the server goes.
class OneAnswer {
public:
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back for Url.
    // The thread starts last because Serve needs a socket that already listens.
    OneAnswer(std::string body, bool hold) : Body(std::move(body)), Hold(hold) {
        Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length);
        Port = ntohs(address.sin_port);
        ::listen(Listener, 4);
        Thread = std::thread([this] { Serve(); });
    }
    ~OneAnswer() {
        // Done is set before the shutdown, so that Serve finds it set once it wakes. On Linux the
        // shutdown makes a blocked accept fail, which ends the loop. The join comes before the
        // close so that the descriptor number cannot be reused while Serve still works with it.
        Done = true;
        ::shutdown(Listener, SHUT_RDWR);
        Thread.join();
        ::close(Listener);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(Port) + "/list.m3u"; }

private:
    void Serve() {
        while (!Done) {
            const int peer = ::accept(Listener, nullptr, nullptr);
            if (peer < 0)
                return;
            char request[4096];
            (void)::recv(peer, request, sizeof request, 0);
            // No Content-Length is sent, so the close of the connection marks the end of the body.
            // A held answer therefore does not look complete, although all its bytes were sent.
            const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n" +
                                       std::string(Hold ? "" : "Connection: close\r\n") + "\r\n" +
                                       Body;
            (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
            // Polling Done lets the destructor end a held connection within about 50 ms.
            while (Hold && !Done)
                std::this_thread::sleep_for(50ms);
            ::close(peer);
        }
    }

    std::string Body;
    bool Hold;
    int Listener = -1;
    std::uint16_t Port = 0;
    std::atomic<bool> Done{false};
    std::thread Thread;
};

} // namespace

TEST(HttpText, FetchesABodyWithinItsLimits) {
    OneAnswer server("#EXTM3U\nhttp://127.0.0.1:9/live\n", false);
    EXPECT_EQ(Platform::FetchText(server.Url(), 1000, 10s), "#EXTM3U\nhttp://127.0.0.1:9/live\n");
}

TEST(HttpText, RefusesTooLargeASlowOrAnotherScheme) {
    OneAnswer large(std::string(5000, '#'), false);
    EXPECT_THROW(Platform::FetchText(large.Url(), 1000, 10s), Platform::FetchFailed);
    // The body is 8 bytes, far below the limit of 1000, so it is the time limit of 1 s that has to
    // end this fetch.
    OneAnswer slow("#EXTM3U\n", true);
    EXPECT_THROW(Platform::FetchText(slow.Url(), 1000, 1s), Platform::FetchFailed);
    EXPECT_THROW(Platform::FetchText("file:///etc/hostname", 1000, 1s), Platform::FetchFailed);
    // Nothing listens there once the server is gone.
    std::string gone;
    {
        OneAnswer server("x", false);
        gone = server.Url();
    }
    EXPECT_THROW(Platform::FetchText(gone, 1000, 10s), Platform::FetchFailed);
}

// Whether a stream's server is there: a port on 127.0.0.1 that listens, one where nothing does,
// and what is no http or https URI.
#include "HostReachable.h"
#include "LineClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

TEST(HostReachable, OnlyAListeningHostOfAnHttpUriIsReached) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(::listen(listener, 4), 0);
    const std::string open = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const std::string closed = "127.0.0.1:" + std::to_string(TestSupport::FreePort());
    struct Case {
        std::string Uri;
        bool Reached;
    };
    const Case cases[] = {
        {"http://" + open + "/live.ogg", true},
        {"HTTPS://" + open + "/live.ogg", true}, // TCP only: no TLS is asked for
        {"http://user:secret@" + open + "/live.ogg", true},
        {"http://" + closed + "/live.ogg", false},
        {"file:///etc/hostname", false},
        {"rtsp://" + open + "/live", false},
        {"http://", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::HostReachable(c.Uri, 2s), c.Reached) << c.Uri;
    ::close(listener);
}

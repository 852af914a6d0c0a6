#include "TcpListener.h"

#include "SocketAddress.h"
#include "TcpServer.h"

#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace Platform {

namespace {

// Set up, bind and listen one socket; the socket, or -1 with `error` set.
int TryListen(int family, std::uint16_t port, int& error) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    const int on = 1;
    const int off = 0;
    sockaddr_storage address{};
    socklen_t length = 0;
    bool ready = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
    if (family == AF_INET6) {
        ready = ready && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0;
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_any;
        v6.sin6_port = htons(port);
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_ANY);
        v4.sin_port = htons(port);
        length = sizeof v4;
    }
    // Thousands of clients may connect at once; the system's own cap is the sensible backlog.
    ready = ready && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(fd, SOMAXCONN) == 0;
    if (!ready) {
        error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t LocalPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return PortOf(address);
}

} // namespace

ListeningSocket OpenListeningSocket(std::uint16_t port) {
    int error = 0;
    int fd = TryListen(AF_INET6, port, error);
    // A port in use or forbidden stays so for IPv4; anything else means IPv6 is missing here.
    if (fd < 0 && error != EADDRINUSE && error != EACCES)
        fd = TryListen(AF_INET, port, error);
    if (fd < 0)
        throw ConnectionError("cannot listen on port " + std::to_string(port) + ": " +
                              std::system_category().message(error));
    return {fd, LocalPort(fd)};
}

} // namespace Platform

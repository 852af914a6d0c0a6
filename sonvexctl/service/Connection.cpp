/*
 * Opens a non-blocking TCP connection and moves text lines over it, with poll doing the waiting.
 * The constructor tries the host's addresses in turn until one accepts; Send writes a whole line,
 * and ReadLine passes received bytes through the framer until a line is complete. Network failures
 * leave as Failure with ExitCode::Unreachable, while a passed deadline in ReadLine is an ordinary
 * empty result.
 */
#include "Connection.h"

#include "Failure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

[[noreturn]] void Lost(const std::string& message) {
    throw Failure(ExitCode::Unreachable, message);
}

int MillisecondsUntil(Connection::Clock::time_point deadline) {
    // A deadline of max() stands for no deadline: poll takes -1 as waiting without limit.
    if (deadline == Connection::Clock::time_point::max())
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Connection::Clock::now());
    // Rounded up, so a wait never ends before its deadline.
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
}

// A non-blocking connect to one address, waited for until the deadline; the socket or -1
// with errno set.
int ConnectOne(const addrinfo& address, Connection::Clock::time_point deadline) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            address.ai_protocol);
    if (fd < 0)
        return -1;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            // close may overwrite errno, which the constructor reads for its message, so the cause
            // is kept across it.
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        pollfd wait{fd, POLLOUT, 0};
        int ready;
        do
            ready = ::poll(&wait, 1, MillisecondsUntil(deadline));
        while (ready < 0 && errno == EINTR);
        // Stands when poll runs out of time. A writable socket only means the attempt has ended,
        // so SO_ERROR then replaces this with the outcome, 0 for connected.
        int error = ETIMEDOUT;
        socklen_t size = sizeof error;
        if (ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0) {
            ::close(fd);
            errno = error;
            return -1;
        }
    }
    return fd;
}

} // namespace

Connection::Connection(const std::string& host, std::uint16_t port,
                       std::chrono::milliseconds timeout)
    : PeerName(host + ":" + std::to_string(port)) {
    // One deadline covers the whole list: with a timeout of 5 s, an address that uses up 3 s
    // leaves at most 2 s for the next.
    const auto deadline = Clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int status =
            ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        status != 0)
        Lost("cannot reach the service at " + PeerName + ": " + ::gai_strerror(status));
    int error = 0;
    // Stops at the first address that accepts; if none does, the message gives the error of the
    // last one tried.
    for (const addrinfo* address = found; address && Socket < 0; address = address->ai_next) {
        Socket = ConnectOne(*address, deadline);
        if (Socket < 0)
            error = errno;
    }
    ::freeaddrinfo(found);
    if (Socket < 0)
        Lost("cannot reach the service at " + PeerName + ": " +
             (error == ETIMEDOUT ? std::string("no answer within the timeout")
                                 : std::string(std::strerror(error))));
}

Connection::~Connection() {
    ::close(Socket);
}

void Connection::Send(std::string_view line) {
    std::string bytes(line);
    bytes += "\r\n";
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part: if 5 of 8 bytes go out, the next round starts at byte 5.
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // program.
        const auto wrote = ::send(Socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{Socket, POLLOUT, 0};
            ::poll(&wait, 1, 1000);
            continue;
        }
        if (wrote <= 0)
            Lost("lost the connection to " + PeerName + ": " + std::strerror(errno));
        sent += static_cast<std::size_t>(wrote);
    }
}

std::optional<std::string> Connection::ReadLine(Clock::time_point deadline, int wake) {
    for (;;) {
        // Asked before polling, since one recv can bring several lines and poll knows nothing of
        // bytes already taken from the socket.
        if (auto line = Framer.Next())
            return line;
        pollfd waits[2]{{Socket, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(waits, wake >= 0 ? 2 : 1, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            Lost("lost the connection to " + PeerName + ": " + std::strerror(errno));
        // A readable wake wins over data that arrived with it; that data stays in the socket for
        // the next call.
        if (ready == 0 || (wake >= 0 && (waits[1].revents & POLLIN)))
            return std::nullopt;
        char buffer[8192];
        const auto got = ::recv(Socket, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got < 0)
            Lost("lost the connection to " + PeerName + ": " + std::strerror(errno));
        if (got == 0)
            Lost("the service at " + PeerName + " closed the connection");
        Framer.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

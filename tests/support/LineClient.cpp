#include "LineClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace TestSupport {

int ConnectLoopback(std::uint16_t port, int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Before the connect, so the window offered to the peer is small from the start.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

LineClient::LineClient(std::uint16_t port) : Socket(ConnectLoopback(port)) {
    if (Socket < 0)
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
}

LineClient::~LineClient() {
    Close();
}

// Resetting Socket to -1 makes a second call harmless, such as the one from the destructor, and
// makes Fill() give up at once.
void LineClient::Close() {
    if (Socket >= 0)
        ::close(Socket);
    Socket = -1;
}

void LineClient::Send(std::string_view line) {
    SendRaw(std::string(line) + "\r\n");
}

void LineClient::SendRaw(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error and so an exception; otherwise
        // SIGPIPE would end the whole test program. A partial send is continued from the first
        // unsent byte.
        const auto sent = ::send(Socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("send failed");
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Waits for one batch of bytes and returns true only when some were fed to Framer, which need not
// complete a line. False can mean a timeout, an interrupted poll or a closed peer, so callers look
// at PeerClosed to tell them apart.
bool LineClient::Fill(std::chrono::milliseconds timeout) {
    if (PeerClosed || Socket < 0)
        return false;
    pollfd p{Socket, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    char buffer[65536];
    const auto got = ::recv(Socket, buffer, sizeof buffer, 0);
    // Zero is the peer's orderly end and a negative result an error; both count as closed.
    if (got <= 0) {
        PeerClosed = true;
        return false;
    }
    Framer.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    return true;
}

std::optional<std::string> LineClient::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Framed lines come first, since one batch may hold several, and they stay readable after
        // the peer has closed.
        if (auto line = Framer.Next())
            return line;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A Fill() that merely timed out loops again, and the spent deadline then ends the wait.
        if (left.count() <= 0 || (!Fill(left) && (PeerClosed || Socket < 0)))
            return Framer.Next();
    }
}

std::vector<std::string> LineClient::ReadUntil(const std::function<bool(const std::string&)>& match,
                                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> lines;
    for (;;) {
        // The time left is worked out afresh for each line, so the timeout covers the whole search
        // and a steady stream of other lines cannot prolong it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto line = left.count() > 0 ? ReadLine(left) : std::nullopt;
        if (!line) {
            ADD_FAILURE() << "expected line did not arrive; got " << lines.size() << " lines";
            return lines;
        }
        lines.push_back(*line);
        if (match(lines.back()))
            return lines;
    }
}

std::vector<std::string> LineClient::ReadUntilLine(std::string_view line,
                                                   std::chrono::milliseconds timeout) {
    const std::string wanted(line);
    return ReadUntil([&wanted](const std::string& got) { return got == wanted; }, timeout);
}

std::vector<std::string> LineClient::Drain(std::chrono::milliseconds quiet) {
    std::vector<std::string> lines;
    // Here the full `quiet` starts anew with each line, so the total time has no bound while lines
    // keep coming.
    while (auto line = ReadLine(quiet))
        lines.push_back(*line);
    return lines;
}

bool LineClient::WaitClosed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!PeerClosed && std::chrono::steady_clock::now() < deadline) {
        Fill(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        // Lines that arrive while waiting are thrown away; a later ReadLine() will not return
        // them.
        while (Framer.Next()) {
        }
    }
    return PeerClosed;
}

bool WaitForPort(std::uint16_t port, std::chrono::milliseconds timeout) {
    return WaitFor(
        [port] {
            // Each probe is a real connection that the listening program accepts and sees closed
            // at once.
            const int fd = ConnectLoopback(port);
            if (fd < 0)
                return false;
            ::close(fd);
            return true;
        },
        timeout);
}

std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port asks the kernel to pick a free one, which getsockname() then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so it runs at least once even with a zero
    // timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace TestSupport

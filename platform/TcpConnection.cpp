#include "TcpConnectionState.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes taken from the socket per read; small, as it lives on a small thread stack.
constexpr std::size_t ReadChunk = 8192;

// Bytes of whole lines handed to one send by WriteLines: few system calls for a long list,
// while a broadcast to the same connection waits for one piece at most.
constexpr std::size_t WritePiece = 64 * 1024;

std::string ErrorText(int error) {
    return std::system_category().message(error);
}

// Waits until the socket takes more bytes (or reports an error); false once the deadline passed.
bool WaitWritable(int socket, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd wanted{socket, POLLOUT, 0};
        const int ready = ::poll(&wanted, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // let the next send report what is wrong
    }
}

} // namespace

TcpConnection::State::State(int socket, std::string peerIp,
                            std::chrono::milliseconds writeTimeout) noexcept
    : Socket(socket), PeerIp(std::move(peerIp)), WriteTimeout(writeTimeout) {}

TcpConnection::State::~State() {
    ::close(Socket);
}

TcpConnection::TcpConnection(std::unique_ptr<State> state) : Impl(std::move(state)) {}

TcpConnection::~TcpConnection() = default;

bool TcpConnection::HasBufferedLine() const noexcept {
    return Impl->Framer.HasLine();
}

std::string TcpConnection::ReadLn() {
    State& state = *Impl;
    for (;;) {
        auto line = state.Framer.Next();
        if (state.Framer.Overflows() > 0) {
            // Ending the connection is the only way to stop a sender that ignores the limit.
            Close();
            throw ConnectionError("line longer than " + std::to_string(Protocol::MaxLineLength) +
                                  " bytes from " + state.PeerIp);
        }
        if (line)
            return std::move(*line);
        if (!state.Open)
            throw ConnectionError("connection closed");
        char buffer[ReadChunk];
        const auto got = ::recv(state.Socket, buffer, sizeof buffer, 0);
        if (got > 0) {
            state.Framer.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            continue;
        }
        const int error = got < 0 ? errno : 0;
        if (error == EINTR)
            continue;
        Close();
        throw ConnectionError(error == 0 ? "connection closed by the peer"
                                         : "read failed: " + ErrorText(error));
    }
}

void TcpConnection::WriteLn(std::string_view line) {
    State& state = *Impl;
    if (!state.Open)
        throw ConnectionError("write to a closed connection");
    std::string data;
    data.reserve(line.size() + 2);
    data.append(line).append("\r\n");
    const std::lock_guard lock(state.WriteLock);
    SendLocked(data, false);
}

void TcpConnection::WriteLines(std::span<const std::string> lines) {
    State& state = *Impl;
    if (!state.Open)
        throw ConnectionError("write to a closed connection");
    std::string data;
    auto next = lines.begin();
    while (next != lines.end()) {
        data.clear();
        // At least one line per piece, however long.
        do {
            data.append(*next).append("\r\n");
            ++next;
        } while (next != lines.end() && data.size() + next->size() + 2 <= WritePiece);
        // The lock is taken per piece, so a broadcast waits for one piece, not the whole list.
        const std::lock_guard lock(state.WriteLock);
        SendLocked(data, true);
    }
}

void TcpConnection::SendLocked(std::string_view rest, bool renewOnProgress) {
    State& state = *Impl;
    auto deadline = Clock::now() + state.WriteTimeout;
    while (!rest.empty()) {
        if (!state.Open)
            throw ConnectionError("write to a closed connection");
        // Never block in send itself: a blocked send would ignore the deadline.
        const auto sent =
            ::send(state.Socket, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            rest.remove_prefix(static_cast<std::size_t>(sent));
            // A long piece to a peer that keeps reading gets the full time per stretch.
            if (renewOnProgress && sent > 0)
                deadline = Clock::now() + state.WriteTimeout;
            continue;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            Close();
            throw ConnectionError("write failed: " + ErrorText(error));
        }
        if (!WaitWritable(state.Socket, deadline)) {
            // A part of the line may be out already, so the stream can only be ended.
            Close();
            throw ConnectionError("write timed out: " + state.PeerIp + " stopped reading");
        }
    }
}

void TcpConnection::Close() noexcept {
    if (Impl->Open.exchange(false))
        ::shutdown(Impl->Socket, SHUT_RDWR); // wakes a read or a write waiting on the socket
}

bool TcpConnection::Connected() const noexcept {
    return Impl->Open;
}

const std::string& TcpConnection::PeerIp() const noexcept {
    return Impl->PeerIp;
}

} // namespace Platform

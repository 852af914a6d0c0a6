#include "TcpConnectionState.h"

#include "TcpSender.h"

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

// A stretch queued within this long of the one before shares its moment, so a stalled peer's
// marks stay few (at most one a millisecond for the few seconds it may lag).
constexpr auto MarkMerge = std::chrono::milliseconds(1);

// A sent-out queue keeps no more memory than this for the next lines.
constexpr std::size_t KeptCapacity = 64 * 1024;

// The connection whose thread this is, if any: its own lines are never held back.
thread_local const TcpConnection::State* Serving = nullptr;

std::string ErrorText(int error) {
    return std::system_category().message(error);
}

} // namespace

void OutgoingQueue::AddMark(Clock::time_point made) {
    if (MarkHead < Marks.size() && made - Marks.back().Made < MarkMerge)
        Marks.back().End = Bytes.size();
    else
        Marks.push_back({Bytes.size(), made});
}

void OutgoingQueue::Splice(OutgoingQueue& other) {
    const std::size_t base = Bytes.size() - other.Head;
    Bytes.append(other.Bytes, other.Head);
    for (std::size_t i = other.MarkHead; i < other.Marks.size(); ++i)
        Marks.push_back({base + other.Marks[i].End, other.Marks[i].Made});
    other.Clear();
}

int OutgoingQueue::Flush(int socket) noexcept {
    while (!Empty()) {
        const auto sent = ::send(socket, Bytes.data() + Head, Size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            Consume(static_cast<std::size_t>(sent));
            continue;
        }
        const int error = sent < 0 ? errno : EPIPE;
        if (error == EINTR)
            continue;
        return error == EAGAIN || error == EWOULDBLOCK ? 0 : error;
    }
    return 0;
}

void OutgoingQueue::Consume(std::size_t count) noexcept {
    Head += count;
    while (MarkHead < Marks.size() && Marks[MarkHead].End <= Head)
        ++MarkHead;
    if (Empty()) {
        Clear();
        return;
    }
    // Moves the rest to the front now and then, so the sent part does not pile up.
    if (Head >= KeptCapacity && Head >= Bytes.size() / 2) {
        Bytes.erase(0, Head);
        Marks.erase(Marks.begin(), Marks.begin() + static_cast<std::ptrdiff_t>(MarkHead));
        for (auto& mark : Marks)
            mark.End -= Head;
        Head = 0;
        MarkHead = 0;
    }
}

void OutgoingQueue::Clear() noexcept {
    Head = 0;
    MarkHead = 0;
    Marks.clear();
    Bytes.clear();
    if (Bytes.capacity() > KeptCapacity) {
        Bytes.shrink_to_fit();
        Marks.shrink_to_fit();
    }
}

namespace {

std::uint64_t NextSerial() noexcept {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

} // namespace

TcpConnection::State::State(int socket, std::string peerIp, std::chrono::milliseconds writeTimeout,
                            std::size_t outgoingLimit, TcpSender& sender) noexcept
    : Socket(socket), PeerIp(std::move(peerIp)), WriteTimeout(writeTimeout),
      OutgoingLimit(outgoingLimit), Sender(sender), Serial(NextSerial()) {}

TcpConnection::State::~State() {
    ::close(Socket);
}

TcpConnection::TcpConnection(std::shared_ptr<State> state) : Impl(std::move(state)) {}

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

void TcpConnection::State::BeginServing() noexcept {
    Serving = this;
}

void TcpConnection::State::EndConnecting() noexcept {
    const std::lock_guard lock(WriteLock);
    Connecting = false;
    if (Held.Empty())
        return;
    const bool wasEmpty = Queue.Empty();
    Queue.Splice(Held);
    if (wasEmpty && Open) {
        try {
            Push();
        } catch (const ConnectionError&) {
            // Closed; the connection's thread finds it so.
        }
    }
}

template <typename Lines> void TcpConnection::State::Write(const Lines& lines) {
    const std::lock_guard lock(WriteLock);
    if (!Open)
        throw ConnectionError("write to a closed connection");
    std::size_t bytes = 0;
    for (const auto& line : lines)
        bytes += line.size() + 2;
    if (bytes == 0)
        return;
    const bool hold = Connecting && Serving != this;
    // An empty queue first offers the bytes to the socket, so only the rest counts.
    if ((hold || !Queue.Empty()) && Queue.Size() + Held.Size() + bytes > OutgoingLimit)
        Fail("outgoing lines for " + PeerIp + " over the limit");
    const auto now = Clock::now();
    if (hold) {
        Held.Append(lines, now);
        return;
    }
    const bool wasEmpty = Queue.Empty();
    Queue.Append(lines, now);
    if (wasEmpty)
        Push();
}

void TcpConnection::State::Push() {
    if (const int error = Queue.Flush(Socket))
        Fail("write failed: " + ErrorText(error));
    if (Queue.Size() + Held.Size() > OutgoingLimit)
        Fail("outgoing lines for " + PeerIp + " over the limit");
    if (!Queue.Empty() && !WithSender) {
        try {
            Sender.Add(shared_from_this());
        } catch (const std::exception&) {
            Fail("no memory to send to " + PeerIp); // its lines would never go out
        }
        WithSender = true;
    }
}

void TcpConnection::State::Fail(const std::string& why) {
    Abort();
    Queue.Clear();
    Held.Clear();
    throw ConnectionError(why);
}

bool TcpConnection::State::SendWaiting(bool room, Clock::time_point now,
                                       Clock::time_point& deadline) noexcept {
    if (Open && !Queue.Empty()) {
        if (const int error = room ? Queue.Flush(Socket) : 0; error != 0) {
            Abort();
        } else if (!Queue.Empty() && now - Queue.Oldest() > WriteTimeout) {
            // Its oldest line waited too long: a peer that stopped reading, or reads so little
            // that it holds its lines for longer than any client should.
            Abort();
        }
    }
    if (!Open || Queue.Empty()) {
        Queue.Clear();
        if (!Open)
            Held.Clear();
        WithSender = false;
        return false;
    }
    deadline = Queue.Oldest() + WriteTimeout;
    return true;
}

void TcpConnection::State::Abort() noexcept {
    // A reset when the socket closes: the lines the kernel still holds for a peer that does
    // not take them are dropped at once, not trickled out for minutes.
    if (Open) {
        const linger reset{1, 0};
        ::setsockopt(Socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    Shutdown();
}

void TcpConnection::State::Shutdown() noexcept {
    if (Open.exchange(false))
        ::shutdown(Socket, SHUT_RDWR); // wakes a read waiting on the socket, and the sender
}

void TcpConnection::WriteLn(std::string_view line) {
    const std::string_view lines[] = {line};
    Impl->Write(lines);
}

void TcpConnection::WriteLines(std::span<const std::string> lines) {
    Impl->Write(lines);
}

void TcpConnection::Close() noexcept {
    Impl->Shutdown();
}

bool TcpConnection::Connected() const noexcept {
    return Impl->Open;
}

std::size_t TcpConnection::Unsent() const {
    const std::lock_guard lock(Impl->WriteLock);
    return Impl->Queue.Size() + Impl->Held.Size();
}

const std::string& TcpConnection::PeerIp() const noexcept {
    return Impl->PeerIp;
}

std::uint64_t TcpConnection::Serial() const noexcept {
    return Impl->Serial;
}

} // namespace Platform

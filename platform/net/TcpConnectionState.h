#pragma once

#include "LineFramer.h"
#include "TcpServer.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

class TcpSender;

// Bytes the socket has not taken yet, with the moment each stretch of them was queued.
class OutgoingQueue {
public:
    using Clock = std::chrono::steady_clock;

    bool Empty() const noexcept { return Head == Bytes.size(); }
    std::size_t Size() const noexcept { return Bytes.size() - Head; }

    // Appends the lines, each with CR LF, made at `made`.
    template <typename Lines> void Append(const Lines& lines, Clock::time_point made);

    // Moves everything of `other` to the end, keeping its moments.
    void Splice(OutgoingQueue& other);

    // When the oldest unsent byte was queued; only when not Empty.
    Clock::time_point Oldest() const noexcept { return Marks[MarkHead].Made; }

    // Sends what the socket takes without waiting; 0, or the errno of a failed send.
    int Flush(int socket) noexcept;

    // Forgets everything and gives back its memory.
    void Clear() noexcept;

private:
    // The bytes before End were queued at Made or later.
    struct Mark {
        std::size_t End;
        Clock::time_point Made;
    };

    void AddMark(Clock::time_point made);
    void Consume(std::size_t count) noexcept;

    std::string Bytes;
    std::size_t Head = 0; // bytes before it are sent
    std::vector<Mark> Marks;
    std::size_t MarkHead = 0; // marks before it are wholly sent
};

template <typename Lines> void OutgoingQueue::Append(const Lines& lines, Clock::time_point made) {
    for (const auto& line : lines)
        Bytes.append(line).append("\r\n");
    AddMark(made);
}

struct TcpConnection::State : std::enable_shared_from_this<TcpConnection::State> {
    using Clock = OutgoingQueue::Clock;

    // Takes ownership of the connected socket.
    State(int socket, std::string peerIp, std::chrono::milliseconds writeTimeout,
          std::size_t outgoingLimit, TcpSender& sender) noexcept;
    ~State(); // closes the socket
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Closed only when the last owner lets go: the connection's own thread once it has left
    // Contexts, and the sender thread once it no longer sends, so no thread can ever meet a
    // reused descriptor.
    const int Socket;
    const std::string PeerIp;
    const std::chrono::milliseconds WriteTimeout;
    const std::size_t OutgoingLimit;
    TcpSender& Sender;
    const std::uint64_t Serial;

    // Cleared once by whoever first finds the connection closed, broken or shut down.
    std::atomic<bool> Open{true};

    // Guards the queues and the flags below; held for the whole of one append, so lines from
    // several threads never mix.
    std::mutex WriteLock;
    OutgoingQueue Queue;     // WriteLock
    OutgoingQueue Held;      // WriteLock; other threads' lines while connecting
    bool Connecting = true;  // WriteLock; until OnConnect has returned
    bool WithSender = false; // WriteLock; the sender thread holds this state

    // Used only by the connection's own thread, the only reader.
    Protocol::LineFramer Framer;

    // Marks the calling thread as the connection's own, whose lines are never held back.
    void BeginServing() noexcept;
    // Ends the on-connect sequence: the held lines follow it into the queue.
    void EndConnecting() noexcept;

    // Queues the lines; see TcpConnection::WriteLn.
    template <typename Lines> void Write(const Lines& lines);

    // Shuts the socket down, once; safe from any thread that owns or reaches the state.
    void Shutdown() noexcept;
    // Shuts it down for a peer that failed to take its lines; it is reset when it closes.
    void Abort() noexcept;

    // Called by the sender with WriteLock held: sends what the socket takes (when it may have
    // `room`), closes the connection once its oldest line is too old or the socket failed.
    // False when the sender should let go of the state (nothing left, or closed); otherwise
    // `deadline` is when the oldest line will be too old.
    bool SendWaiting(bool room, Clock::time_point now, Clock::time_point& deadline) noexcept;

private:
    // After bytes went into the queue: sends what goes at once, hands the rest to the sender.
    void Push();
    // Closes and forgets the queues, then throws ConnectionError with `why`.
    [[noreturn]] void Fail(const std::string& why);
};

} // namespace Platform

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace Platform {

// A connection that is closed, broken, or refused a line or a write.
class ConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TcpServer;

// One accepted client: a line reader and a line writer on its socket.
class TcpConnection {
public:
    // The next non-empty line (LF removed and one CR before it), waiting without limit. Lines
    // that arrived complete before the peer closed are still delivered. Throws ConnectionError
    // when the connection is closed or broken, and closes the connection when a line grows past
    // the protocol's maximum length. Only the connection's own thread reads.
    std::string ReadLn();

    // Whether ReadLn has another line at hand without reading from the network: the rest of
    // what arrived together. Only the connection's own thread asks.
    bool HasBufferedLine() const noexcept;

    // Queues the text and CR LF for sending; never waits on the network. What the socket takes
    // at once goes out at once, the rest is sent by the server's sender thread, in the order the
    // lines were queued. While the connection's own thread runs OnConnect, lines from other
    // threads are held back and follow the on-connect sequence. A connection whose oldest unsent
    // line has waited longer than the server's WriteTimeout, or whose unsent bytes pass its
    // OutgoingLimit, is closed; queueing past the limit, or to a closed or broken connection,
    // throws ConnectionError.
    void WriteLn(std::string_view line);

    // Queues the lines in order, each with CR LF, all together: no line of another thread falls
    // between them.
    void WriteLines(std::span<const std::string> lines);

    // Shuts the socket down; the connection's thread then ends. Safe from any thread that holds
    // the Contexts lock or is the connection's own thread; closing twice does nothing.
    void Close() noexcept;

    bool Connected() const noexcept;

    // Bytes queued for the peer that it has not taken yet, so a long answer can go out at the
    // peer's pace.
    std::size_t Unsent() const;

    // The peer's IP address: dotted decimal for IPv4 clients (also when they arrive as
    // IPv4-mapped IPv6 addresses).
    const std::string& PeerIp() const noexcept;

    // A number no other connection of the process has had, to find this one again later.
    std::uint64_t Serial() const noexcept;

    // Implementation state (socket, line framer, write lock, outgoing queue); see
    // TcpConnectionState.h.
    struct State;
    explicit TcpConnection(std::shared_ptr<State> state);
    ~TcpConnection();

private:
    // Shared with the sender thread while output waits; the socket closes with the last owner.
    std::shared_ptr<State> Impl;
};

// A thread-per-connection TCP server on all local addresses (IPv6 with IPv4 mapped, or IPv4
// alone where IPv6 is missing). Every accepted connection joins Contexts, runs OnConnect on its
// own thread, then OnExecute again and again while it is up, then OnDisconnect, and leaves
// Contexts. One sender thread sends what the sockets did not take at once.
class TcpServer {
public:
    using Handler = std::function<void(TcpConnection&)>;

    TcpServer();
    ~TcpServer(); // deactivates
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    Handler OnConnect;
    Handler OnDisconnect;
    Handler OnExecute;

    // The port to listen on; 0 picks a free one (see BoundPort).
    std::uint16_t DefaultPort = 0;

    // How long the oldest unsent line of a connection may wait for a peer that stopped reading
    // (or reads a few bytes now and then) before the connection is closed. Set before Activate;
    // connections take the value when they are accepted.
    std::chrono::milliseconds WriteTimeout{5000};

    // Unsent bytes a connection may hold before it is closed. A folder list of 100 000 folders
    // fits; many slow clients cannot take the memory. Set like WriteTimeout.
    std::size_t OutgoingLimit = 4 * 1024 * 1024;

    // Starts listening. Throws ConnectionError when the port cannot be opened.
    void Activate();

    // Stops listening, closes every connection and joins every thread. Not from a handler and
    // not while holding the Contexts lock: it waits for the connection threads to end.
    void Deactivate();

    bool Active() const noexcept;

    // Forgets the listening addresses; the next Activate listens on all of them again.
    void ClearBindings();

    // The port actually listened on while active.
    std::uint16_t BoundPort() const noexcept;

    // The live connections in the order they were accepted, under the recursive Contexts
    // lock: no connection joins or leaves while `visit` runs. `visit` may call ForEachContext
    // again on the same thread.
    void ForEachContext(const std::function<void(TcpConnection&)>& visit);

    // Number of live connections.
    std::size_t ContextCount();

    struct State;

private:
    std::unique_ptr<State> Impl;
};

} // namespace Platform

#pragma once

#include "LineFramer.h"
#include "TcpServer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace Platform {

struct TcpConnection::State {
    // Takes ownership of the connected socket.
    State(int socket, std::string peerIp, std::chrono::milliseconds writeTimeout) noexcept;
    ~State(); // closes the socket
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Closed only when the connection's own thread frees the connection after it has left
    // Contexts, so no other thread can ever meet a reused descriptor.
    const int Socket;
    const std::string PeerIp;
    const std::chrono::milliseconds WriteTimeout;

    // Cleared once by whoever first finds the connection closed, broken or shut down.
    std::atomic<bool> Open{true};

    // Held for the whole of one line, so lines from several threads never mix.
    std::mutex WriteLock;

    // Used only by the connection's own thread, the only reader.
    Protocol::LineFramer Framer;
};

} // namespace Platform

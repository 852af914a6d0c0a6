#pragma once

#include "TcpServer.h"
#include "TcpThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform {

// One thread that sends, for every connection, what its socket did not take at once, and
// closes the connections whose oldest unsent line waited too long. One thread polling only the
// sockets with output waiting keeps a thousand idle clients at no extra thread or descriptor
// each; a connection's own thread sits in a blocking read and cannot also watch for room.
class TcpSender {
public:
    TcpSender() = default;
    ~TcpSender(); // stops
    TcpSender(const TcpSender&) = delete;
    TcpSender& operator=(const TcpSender&) = delete;

    // Starts the thread. Throws ConnectionError when it cannot.
    void Start();
    // Ends the thread and lets go of every connection it held.
    void Stop() noexcept;

    // Takes a connection with output waiting; the caller holds its write lock. Never blocks.
    void Add(std::shared_ptr<TcpConnection::State> connection);

private:
    void Run() noexcept;

    std::mutex Lock;
    std::vector<std::shared_ptr<TcpConnection::State>> Incoming; // Lock
    int Wake = -1; // an eventfd; set while the thread runs
    std::atomic<bool> Stopping{false};
    TcpThread Thread;
};

} // namespace Platform

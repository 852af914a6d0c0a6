#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>

namespace Platform {

// A thread with a stack of a chosen size (std::thread cannot set one), so a server with a
// thousand idle connections stays small. Always joined, never detached: the destructor joins.
class TcpThread {
public:
    TcpThread() noexcept = default;
    // Starts `body` at once. Throws std::system_error when the thread cannot be created.
    TcpThread(std::function<void()> body, std::size_t stackSize);
    ~TcpThread();
    TcpThread(TcpThread&& other) noexcept;
    TcpThread& operator=(TcpThread&& other) noexcept;

    bool Joinable() const noexcept { return Started; }
    void Join() noexcept;

private:
    pthread_t Handle{};
    bool Started = false;
};

} // namespace Platform

#pragma once

#include "Options.h"
#include "PlayerState.h"

#include <functional>
#include <thread>

// The link's own connection to its service, as a watching client: it keeps the player's state
// from the lines it reads, and when the service is away (a restart, an upgrade) tries again
// every second. Runs on a thread of its own.
class ServiceWatch {
public:
    explicit ServiceWatch(Options service);
    ~ServiceWatch();
    ServiceWatch(const ServiceWatch&) = delete;
    ServiceWatch& operator=(const ServiceWatch&) = delete;

    // Called on the watch's thread with the state after each change, or nullptr while the
    // service cannot be reached; `why` says what happened to the connection.
    std::function<void(const PlayerState* state, const std::string& why)> OnState;

    void Start();
    void Stop();

private:
    void Run();
    bool Wait(std::chrono::milliseconds wait) const; // true when stopped meanwhile

    Options Service;
    int Wake = -1; // an eventfd that Stop() makes readable
    std::thread Thread;
};

#pragma once

#include "PlayerThreadHandle.h"
#include "ServiceManager.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <thread>

inline constexpr const char* SonvexUnitName = "sonvex.service";
inline constexpr const char* SonvexDisplayName = "KORVAN Player";

// The service as the service manager sees it: starts the player thread and waits for it to
// run, asks it to end and waits for it to finish, and starts or stops the registered unit
// around installation and removal.
class TSonvex {
public:
    explicit TSonvex(PlayerThreadFactory makePlayerThread)
        : MakePlayerThread(std::move(makePlayerThread)) {}

    // Creates the player thread and waits up to 50 x 100 ms for it to run.
    void ServiceStart(bool& started);
    // Asks the player thread to end and waits up to 15 x 100 ms for it to finish; `stopped`
    // stays as the caller set it, the service counts as stopped either way.
    void ServiceStop(bool& stopped);
    void ServiceShutdown();
    // Starts the freshly registered unit; problems become lines on `Errors`.
    void ServiceAfterInstall();
    // Stops the unit about to be removed, without waiting for it.
    void ServiceBeforeUninstall();

    // Created by ServiceStart; kept until the service object goes.
    std::unique_ptr<PlayerThreadHandle> PlayerThread;

    PlayerThreadFactory MakePlayerThread;
    // The pause between two looks at a flag of the player thread.
    std::function<void(std::chrono::milliseconds)> Sleep = [](std::chrono::milliseconds pause) {
        std::this_thread::sleep_for(pause);
    };
    // The seed of the track selection, taken from the clock at every start.
    std::function<std::uint32_t()> Seed = [] {
        return static_cast<std::uint32_t>(
            std::chrono::system_clock::now().time_since_epoch().count());
    };
    Platform::Systemctl Manager;
    std::ostream* Errors = &std::cerr;

private:
    void WaitForFinish();
    void ControlUnit(bool start);
};

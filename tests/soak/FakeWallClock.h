#pragma once

#include <atomic>
#include <ctime>
#include <map>
#include <string>
#include <thread>

namespace TestSupport {

// A wall clock for the service that runs `speed` times faster than the real one, from `start`,
// through libfaketime's time-stamp file. Only the wall clock is faked: the monotonic clock, and
// so every wait and the audio, stay real. The file is rewritten every 50 ms.
class FakeWallClock {
public:
    FakeWallClock(const std::string& path, std::time_t start, double speed);
    ~FakeWallClock();
    FakeWallClock(const FakeWallClock&) = delete;
    FakeWallClock& operator=(const FakeWallClock&) = delete;

    // The library, or empty when libfaketime is not installed.
    static std::string Library();

    // The variables that put a program on this clock.
    std::map<std::string, std::string> Environment() const;

    std::time_t Now() const;

private:
    void Write() const;

    std::string Path;
    std::time_t Start;
    double Speed;
    std::chrono::steady_clock::time_point Began = std::chrono::steady_clock::now();
    std::atomic<bool> Stopping{false};
    std::thread Ticker;
};

} // namespace TestSupport

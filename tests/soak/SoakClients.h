#pragma once

#include "OutputMeter.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

// Listens to the service as a client would, across its restarts, and keeps the moment each
// track began ("tra").
class Observer {
public:
    explicit Observer(std::uint16_t port);
    ~Observer();
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    std::vector<SoakClock::time_point> TrackChanges() const;
    long FolderChanges() const;

private:
    void Run();

    std::uint16_t Port;
    mutable std::mutex Lock;
    std::vector<SoakClock::time_point> Changes; // Lock
    long Folders = 0;                           // Lock
    std::atomic<bool> Stopping{false};
    std::thread Worker;
};

struct OperatorFigures {
    long Acknowledged = 0;
    // Sent on a live connection and never echoed (a full disk refuses changes).
    long Unanswered = 0;
    // Cut off by a restart before their echo.
    long CutOff = 0;
    long RestartsChecked = 0;
    long Lost = 0;
    int LongestEchoMs = 0;
    std::vector<std::string> Losses;
    // Which commands went unanswered, and when (seconds from the operator's start).
    std::vector<std::string> Unheard;
};

// Changes the volume and shuffle about once a second as staff would, times each echo, and after
// every reconnection checks that the service still holds every change it acknowledged.
class Operator {
public:
    Operator(std::uint16_t port, std::uint32_t seed);
    ~Operator();
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    OperatorFigures Figures() const;

private:
    void Run();

    std::uint16_t Port;
    std::uint32_t Seed;
    SoakClock::time_point Began = SoakClock::now();
    mutable std::mutex Lock;
    OperatorFigures Counted; // Lock
    std::atomic<bool> Stopping{false};
    std::thread Worker;
};

// A client that reads its output slowly: not at all, a little at a time, or a few bytes now and
// then.
class SlowReader {
public:
    enum class Pace { Stalled, Slow, Trickling };
    SlowReader(std::uint16_t port, Pace pace);
    ~SlowReader();
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;

private:
    void Run(Pace pace);

    int Socket = -1;
    std::atomic<bool> Stopping{false};
    std::thread Worker;
};

} // namespace TestSupport

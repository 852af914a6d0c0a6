#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Platform {

// Moves a gain from where it stands to a target over a short time, in steps small enough not
// to be heard as steps, on a thread of its own that sleeps while nothing moves. Each step is
// handed to `apply`, called on that thread with no lock of the ramp held.
class GainRamp {
public:
    static constexpr std::chrono::milliseconds Step{20};

    explicit GainRamp(std::function<void(double)> apply);
    ~GainRamp(); // stops the thread; a move under way ends where it stands
    GainRamp(const GainRamp&) = delete;
    GainRamp& operator=(const GainRamp&) = delete;

    // Any thread. Replaces a move under way, starting from where that one stands; gains are
    // above 0, moved evenly in decibels.
    void MoveTo(double target, std::chrono::milliseconds over);

private:
    void Run();

    const std::function<void(double)> Apply;
    std::mutex Lock;
    std::condition_variable Changed;
    // This lock protects the fields below.
    double From = 1.0;
    double Target = 1.0;
    double Now = 1.0;
    std::chrono::steady_clock::time_point Began;
    std::chrono::milliseconds Over{0};
    bool Moving = false;
    bool Stopping = false;

    std::thread Thread; // last: it uses the fields above
};

} // namespace Platform

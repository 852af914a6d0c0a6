/*
 * Moves one gain to its target on a worker thread. MoveTo records the move under Lock and wakes
 * Run, which derives each value from the elapsed time, so a late step does not lengthen the move.
 */
#include "GainRamp.h"

#include <algorithm>
#include <cmath>

namespace Platform {

GainRamp::GainRamp(std::function<void(double)> apply)
    : Apply(std::move(apply)), Thread([this] { Run(); }) {}

GainRamp::~GainRamp() {
    {
        std::lock_guard lock(Lock);
        Stopping = true;
    }
    Changed.notify_all();
    Thread.join();
}

void GainRamp::MoveTo(double target, std::chrono::milliseconds over) {
    {
        std::lock_guard lock(Lock);
        From = Now;
        Target = target;
        Began = std::chrono::steady_clock::now();
        Over = over;
        Moving = true;
    }
    Changed.notify_all();
}

void GainRamp::Run() {
    std::unique_lock lock(Lock);
    while (true) {
        Changed.wait(lock, [this] { return Moving || Stopping; });
        if (Stopping)
            return;
        const auto elapsed = std::chrono::steady_clock::now() - Began;
        const double part = Over.count() <= 0
                                ? 1.0
                                : std::min(1.0, std::chrono::duration<double>(elapsed) /
                                                    std::chrono::duration<double>(Over));
        // Equal times give equal ratios: from 1.0 to 0.25, half the time gives 0.5. Both gains
        // must be above 0 for the quotient and its power.
        Now = From * std::pow(Target / From, part);
        if (part >= 1.0) {
            Now = Target;
            Moving = false;
        }
        const double gain = Now;
        lock.unlock();
        Apply(gain);
        lock.lock();
        // Moving may be true again here through a MoveTo made during Apply.
        if (Moving)
            Changed.wait_for(lock, Step, [this] { return Stopping; });
    }
}

} // namespace Platform

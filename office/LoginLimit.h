#pragma once

#include "FailureLimit.h"

#include <QString>

#include <chrono>
#include <set>

// Limits on wrong passwords: per address within a window, and from all addresses together
// within a minute (guessing from many addresses at once). While the limit from everywhere
// holds, only addresses that signed in rightly before are still checked, so the office's own
// people get in while a guesser is shut out.
class LoginLimit {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t MaxFailures = 5;
    static constexpr std::chrono::minutes FailureWindow{10};
    static constexpr std::size_t MaxFailuresPerMinute = 20;
    static constexpr std::chrono::minutes GlobalWindow{1};
    static constexpr std::size_t MaxAddresses = 1024;

    enum class Verdict { Check, Locked, Busy };

    LoginLimit();

    // Whether a sign-in from `address` may be checked at all.
    Verdict May(const QString& address, Clock::time_point now);
    void Failed(const QString& address, Clock::time_point now);
    void Succeeded(const QString& address);

private:
    TFailureLimit<Clock> Limit;
    std::set<QString> Good; // addresses that signed in rightly, at most MaxAddresses
};

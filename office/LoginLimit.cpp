/*
 * Turns the failure limiter's state into a verdict on a sign-in, making an exception for addresses
 * that signed in before.
 */
#include "LoginLimit.h"

LoginLimit::LoginLimit()
    : Limit({MaxFailures, FailureWindow, MaxFailuresPerMinute, GlobalWindow, MaxAddresses}) {}

LoginLimit::Verdict LoginLimit::May(const QString& address, Clock::time_point now) {
    switch (Limit.Check(address, now)) {
    case TFailureLimit<Clock>::State::Locked:
        return Verdict::Locked;
    case TFailureLimit<Clock>::State::Busy:
        // The exception covers the limit on all addresses together; an address's own lock still
        // holds.
        return Good.contains(address) ? Verdict::Check : Verdict::Busy;
    case TFailureLimit<Clock>::State::Free:
        break;
    }
    return Verdict::Check;
}

void LoginLimit::Failed(const QString& address, Clock::time_point now) {
    Limit.Failed(address, now);
}

void LoginLimit::Succeeded(const QString& address) {
    Limit.Succeeded(address);
    // A full set keeps its addresses and takes no new ones.
    if (Good.size() < MaxAddresses)
        Good.insert(address);
}

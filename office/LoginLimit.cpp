#include "LoginLimit.h"

LoginLimit::Verdict LoginLimit::May(const QString& address, Clock::time_point now) {
    if (Failures.size() > MaxAddresses) {
        // Addresses whose failures have all aged out are forgotten, so many addresses cannot
        // fill the memory.
        for (auto it = Failures.begin(); it != Failures.end();)
            it = it->second.empty() || now - it->second.back() > FailureWindow ? Failures.erase(it)
                                                                               : std::next(it);
    }
    while (!RecentFailures.empty() && now - RecentFailures.front() > GlobalWindow)
        RecentFailures.pop_front();
    const auto found = Failures.find(address);
    if (found != Failures.end()) {
        auto& failures = found->second;
        while (!failures.empty() && now - failures.front() > FailureWindow)
            failures.pop_front();
        if (failures.size() >= MaxFailures)
            return Verdict::Locked;
    }
    if (RecentFailures.size() >= MaxFailuresPerMinute && !Good.contains(address))
        return Verdict::Busy;
    return Verdict::Check;
}

void LoginLimit::Failed(const QString& address, Clock::time_point now) {
    Failures[address].push_back(now);
    RecentFailures.push_back(now);
}

void LoginLimit::Succeeded(const QString& address) {
    Failures.erase(address);
    if (Good.size() < MaxAddresses)
        Good.insert(address);
}

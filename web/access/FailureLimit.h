#pragma once

#include <QString>

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>

// Wrong secrets (PINs, passwords) counted per address within a window, and from all addresses
// together within a shorter one: the latter bounds guessing by many addresses at once.
template <class Clock> class TFailureLimit {
public:
    using TimePoint = typename Clock::time_point;

    struct Limits {
        // Wrong tries an address may make within FailureWindow before it is refused outright.
        std::size_t MaxFailures;
        std::chrono::minutes FailureWindow;
        // Wrong tries from all addresses together within GlobalWindow before the limit holds.
        std::size_t MaxGlobalFailures;
        std::chrono::minutes GlobalWindow;
        // Addresses remembered before the ones without recent wrong tries are forgotten.
        std::size_t MaxAddresses;
    };

    enum class State { Free, Locked, Busy };

    explicit TFailureLimit(Limits limits) : Limit(limits) {}

    // Where a try from `address` stands: Locked when the address has used up its tries, Busy
    // when the limit from everywhere holds. What has aged out by `now` is forgotten first.
    State Check(const QString& address, TimePoint now) {
        if (Failures.size() > Limit.MaxAddresses) {
            // Addresses whose wrong tries have all aged out are forgotten, so many addresses
            // cannot fill the memory.
            for (auto it = Failures.begin(); it != Failures.end();)
                it = it->second.empty() || now - it->second.back() > Limit.FailureWindow
                         ? Failures.erase(it)
                         : std::next(it);
        }
        while (!Recent.empty() && now - Recent.front() > Limit.GlobalWindow)
            Recent.pop_front();
        if (const auto found = Failures.find(address); found != Failures.end()) {
            auto& failures = found->second;
            while (!failures.empty() && now - failures.front() > Limit.FailureWindow)
                failures.pop_front();
            if (failures.size() >= Limit.MaxFailures)
                return State::Locked;
        }
        return Recent.size() >= Limit.MaxGlobalFailures ? State::Busy : State::Free;
    }

    void Failed(const QString& address, TimePoint now) {
        Failures[address].push_back(now);
        Recent.push_back(now);
    }

    // The address got in: its wrong tries no longer count.
    void Succeeded(const QString& address) { Failures.erase(address); }

    // When the limit from everywhere lets go again; the epoch when it does not hold.
    TimePoint BusyUntil() const {
        if (Recent.size() < Limit.MaxGlobalFailures)
            return {};
        return Recent[Recent.size() - Limit.MaxGlobalFailures] + Limit.GlobalWindow;
    }

private:
    Limits Limit;
    // Times of recent wrong tries, per address.
    std::map<QString, std::deque<TimePoint>> Failures;
    // Times of the wrong tries within the global window, from any address.
    std::deque<TimePoint> Recent;
};

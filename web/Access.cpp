/*
 * Decides whether a typed PIN lets a browser in, and picks single cookies out of a Cookie header.
 * TryPin drops wrong tries that have aged out, checks the address's own limit, then the shared
 * one, and only then compares hashes, so a refused try learns nothing about the PIN. Both limits
 * live in queues ordered by time, which rely on `now` not running backwards between calls.
 */
#include "Access.h"

#include <QByteArrayList>

namespace {

// Compares two digests in a time that does not depend on where they differ.
bool SameDigest(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QString StateFile(const QString& directory, const char* name) {
    return directory.isEmpty() ? QString() : directory + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

TAccess::TAccess(const std::string& pin, bool open, const QString& stateDirectory)
    : IsOpen(open), PinHash(TokenHash(QByteArray::fromStdString(pin))),
      Sessions(MaxSessions, SessionLifetime, StateFile(stateDirectory, "sessions")),
      Devices(MaxDevices, DeviceLifetime, StateFile(stateDirectory, "devices")) {}

TAccess::Verdict TAccess::TryPin(const QString& address, const QByteArray& pin,
                                 const QByteArray& device, Clock::time_point now) {
    if (Failures.size() > MaxAddresses) {
        // Addresses whose wrong PINs have all aged out are forgotten, so many addresses cannot
        // fill the memory.
        for (auto it = Failures.begin(); it != Failures.end();)
            it = it->second.empty() || now - it->second.back() > FailureWindow ? Failures.erase(it)
                                                                               : std::next(it);
    }
    while (!RecentFailures.empty() && now - RecentFailures.front() > GlobalWindow)
        RecentFailures.pop_front();
    // Creates an empty entry for a new address, which a later sweep can remove. The sweep has to
    // come before this line, since erasing the entry afterwards would leave the reference
    // dangling.
    auto& failures = Failures[address];
    while (!failures.empty() && now - failures.front() > FailureWindow)
        failures.pop_front();
    if (failures.size() >= MaxFailures)
        return Verdict::Locked;
    if (RecentFailures.size() >= MaxFailuresPerMinute && !Devices.Valid(device, now))
        return Verdict::Busy;
    if (SameDigest(TokenHash(pin), PinHash)) {
        Failures.erase(address);
        return Verdict::Granted;
    }
    failures.push_back(now);
    RecentFailures.push_back(now);
    return Verdict::Wrong;
}

TAccess::Clock::time_point TAccess::BusyUntil() const {
    if (RecentFailures.size() < MaxFailuresPerMinute)
        return {};
    // With 12 entries and a limit of 10 this is entry 2: once it ages out, 9 are left and the
    // limit no longer holds.
    return RecentFailures[RecentFailures.size() - MaxFailuresPerMinute] + GlobalWindow;
}

QByteArray CookieValue(const QByteArray& header, const QByteArray& name) {
    for (const QByteArray& part : header.split(';')) {
        const QByteArray pair = part.trimmed();
        const auto equals = pair.indexOf('=');
        // A pair without a name is skipped, and the value may itself hold '=': "a=x=y" gives
        // "x=y".
        if (equals > 0 && pair.left(equals) == name)
            return pair.mid(equals + 1);
    }
    return {};
}

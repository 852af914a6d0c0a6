/*
 * Checks a typed PIN against its hash, leaving the counting of wrong tries to TFailureLimit and
 * the remembered tokens to two TTokenStore objects. TryPin asks the limit first, compares hashes
 * only if it may, then reports the outcome back so that the next call sees the right counts.
 */
#include "Access.h"

#include <QByteArrayList>

namespace {

using FailureState = TFailureLimit<TAccess::Clock>::State;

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

// The limits are filled by position, so their order must match TFailureLimit::Limits; swapped
// counts would still compile.
TAccess::TAccess(const std::string& pin, bool open, const QString& stateDirectory)
    : IsOpen(open), PinHash(TokenHash(QByteArray::fromStdString(pin))),
      Limit({MaxFailures, FailureWindow, MaxFailuresPerMinute, GlobalWindow, MaxAddresses}),
      Sessions(MaxSessions, SessionLifetime, StateFile(stateDirectory, "sessions")),
      Devices(MaxDevices, DeviceLifetime, StateFile(stateDirectory, "devices")) {}

TAccess::Verdict TAccess::TryPin(const QString& address, const QByteArray& pin,
                                 const QByteArray& device, Clock::time_point now) {
    switch (Limit.Check(address, now)) {
    case FailureState::Locked:
        return Verdict::Locked;
    case FailureState::Busy:
        // A known device goes on to the PIN check, but not from a locked address: Check reports
        // Locked before Busy.
        if (!Devices.Valid(device, now))
            return Verdict::Busy;
        break;
    case FailureState::Free:
        break;
    }
    if (SameDigest(TokenHash(pin), PinHash)) {
        // Clears this address only; its wrong tries still count towards the limit shared by all
        // addresses.
        Limit.Succeeded(address);
        return Verdict::Granted;
    }
    // Locked and Busy tries are not recorded, so asking again does not prolong a lock.
    Limit.Failed(address, now);
    return Verdict::Wrong;
}

QByteArray CookieValue(const QByteArray& header, const QByteArray& name) {
    for (const QByteArray& part : header.split(';')) {
        const QByteArray pair = part.trimmed();
        const auto equals = pair.indexOf('=');
        if (equals > 0 && pair.left(equals) == name)
            return pair.mid(equals + 1);
    }
    return {};
}

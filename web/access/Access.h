#pragma once

#include "FailureLimit.h"
#include "TokenStore.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <string>

// Who may use the remote: the PIN of "web.ini" (kept only as its hash), limits on wrong PINs
// per address and from everywhere together, the sessions of signed-in browsers and the devices
// that have signed in before (both kept only as hashes of their tokens, in the state directory
// when one is given).
//
// The limit from everywhere bounds guessing by many addresses at once. While it holds, a PIN
// from a browser without a device cookie is not checked at all (it could be a guess); a device
// that has signed in before is still checked, within its own address's limit, so the staff's
// phones get in with the right PIN while a guesser is shut out.
class TAccess {
public:
    using Clock = TTokenStore::Clock;

    // Wrong PINs an address may try within the window before it is refused outright.
    static constexpr std::size_t MaxFailures = 5;
    static constexpr std::chrono::minutes FailureWindow{10};
    // Wrong PINs from all addresses together within a minute before new devices must wait.
    static constexpr std::size_t MaxFailuresPerMinute = 10;
    static constexpr std::chrono::minutes GlobalWindow{1};
    // Addresses remembered before the ones without recent wrong PINs are forgotten.
    static constexpr std::size_t MaxAddresses = 1024;
    // Sessions kept at most; the oldest goes first.
    static constexpr std::size_t MaxSessions = 256;
    // How long a signed-in browser stays signed in; its cookie lives as long.
    static constexpr std::chrono::hours SessionLifetime{24 * 30};
    // Devices remembered, and for how long after their last sign-in.
    static constexpr std::size_t MaxDevices = 256;
    static constexpr std::chrono::hours DeviceLifetime{24 * 365};

    // Busy: the limit from everywhere holds and the browser is no known device.
    enum class Verdict { Granted, Wrong, Locked, Busy };

    // `stateDirectory` empty: sessions and devices live only as long as the process.
    TAccess(const std::string& pin, bool open, const QString& stateDirectory = {});

    bool Open() const noexcept { return IsOpen; }

    // A PIN typed at `address` by a browser with the device token `device` (or none); a
    // lock-out refuses even the right PIN, so it cannot be guessed on through it.
    Verdict TryPin(const QString& address, const QByteArray& pin, const QByteArray& device,
                   Clock::time_point now);

    // When the limit from everywhere lets a new device try again.
    Clock::time_point BusyUntil() const { return Limit.BusyUntil(); }

    // A new session token (64 hex digits) for a signed-in browser.
    QByteArray NewSession(Clock::time_point now) { return Sessions.Issue(now); }
    bool ValidSession(const QByteArray& token, Clock::time_point now) const {
        return Sessions.Valid(token, now);
    }
    // A new device token for a browser that has just signed in.
    QByteArray NewDevice(Clock::time_point now) { return Devices.Issue(now); }

private:
    bool IsOpen;
    QByteArray PinHash;
    TFailureLimit<Clock> Limit;
    TTokenStore Sessions;
    TTokenStore Devices;
};

// The value of the cookie `name` in a Cookie header, or an empty text.
QByteArray CookieValue(const QByteArray& header, const QByteArray& name);

inline constexpr const char* SessionCookie = "sonvex_session";
inline constexpr const char* DeviceCookie = "sonvex_device";

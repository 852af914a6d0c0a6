#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <deque>
#include <map>
#include <string>

// Who may use the remote: the PIN of "web.ini" (kept only as its hash), a limit on wrong PINs
// per address, and the sessions of signed-in browsers (kept only as hashes of their tokens).
class TAccess {
public:
    using Clock = std::chrono::steady_clock;

    // Wrong PINs an address may try within the window before it is refused outright.
    static constexpr std::size_t MaxFailures = 5;
    static constexpr std::chrono::minutes FailureWindow{10};
    // Addresses remembered before the ones without recent wrong PINs are forgotten.
    static constexpr std::size_t MaxAddresses = 1024;
    // Sessions kept at most; the oldest goes first.
    static constexpr std::size_t MaxSessions = 256;
    // How long a signed-in browser stays signed in; its cookie lives as long.
    static constexpr std::chrono::hours SessionLifetime{24 * 30};

    enum class Verdict { Granted, Wrong, Locked };

    TAccess(const std::string& pin, bool open);

    bool Open() const noexcept { return IsOpen; }

    // A PIN typed at `address`; a lock-out refuses even the right PIN, so it cannot be
    // guessed on through it.
    Verdict TryPin(const QString& address, const QByteArray& pin, Clock::time_point now);

    // A new session token (64 hex digits) for a signed-in browser.
    QByteArray NewSession(Clock::time_point now);
    bool ValidSession(const QByteArray& token, Clock::time_point now) const;

private:
    bool IsOpen;
    QByteArray PinHash;
    // Times of recent wrong PINs, per address.
    std::map<QString, std::deque<Clock::time_point>> Failures;
    std::map<QByteArray, Clock::time_point> Sessions; // hashes of tokens, when each began
    std::deque<QByteArray> SessionAge;                // the same hashes, oldest first
};

// The value of the cookie `name` in a Cookie header, or an empty text.
QByteArray CookieValue(const QByteArray& header, const QByteArray& name);

inline constexpr const char* SessionCookie = "sonvex_session";

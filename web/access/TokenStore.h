#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <deque>
#include <map>

// Tokens handed to browsers, kept only as their SHA-256 hashes with their expiry, the oldest
// dropped first beyond a bound. With a file, every change is written there (atomically,
// readable by the owner only) and read back at start, so browsers stay signed in across a
// restart; the tokens themselves are never written anywhere.
class TTokenStore {
public:
    using Clock = std::chrono::system_clock;

    TTokenStore(std::size_t capacity, Clock::duration lifetime, QString path = {});

    // A new random token (64 hex digits), valid for the lifetime from `now`.
    QByteArray Issue(Clock::time_point now);
    bool Valid(const QByteArray& token, Clock::time_point now) const;

    std::size_t Size() const noexcept { return Expiry.size(); }

private:
    void Load(Clock::time_point now);
    void Save() const;

    std::size_t Capacity;
    Clock::duration Lifetime;
    QString Path;
    std::map<QByteArray, Clock::time_point> Expiry; // hash -> end of validity
    std::deque<QByteArray> Age;                     // the same hashes, oldest first
};

QByteArray TokenHash(const QByteArray& token);

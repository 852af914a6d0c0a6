#pragma once

#include <QByteArray>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>

// The sessions of signed-in browsers: each token's hash with its account's name and expiry
// (the token itself is kept nowhere), the oldest dropped first beyond a bound. They live as
// long as the process.
class OfficeSessions {
public:
    using Clock = std::chrono::system_clock;

    static constexpr std::size_t MaxSessions = 512;
    static constexpr std::chrono::hours Lifetime{12};

    // A new token (64 hex digits) for `user`.
    QByteArray Issue(const std::string& user, Clock::time_point now);
    // The account of a valid token.
    std::optional<std::string> User(const QByteArray& token, Clock::time_point now) const;
    void End(const QByteArray& token);

private:
    struct Entry {
        std::string User;
        Clock::time_point Expires;
    };
    std::map<QByteArray, Entry> Known; // token hash -> entry
    std::deque<QByteArray> Age;        // the same hashes, oldest first
};

inline constexpr const char* OfficeCookie = "sonvex_office";

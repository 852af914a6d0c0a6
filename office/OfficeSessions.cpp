/*
 * Issues, looks up and ends sessions, with Known and Age holding the same hashes, so that whatever
 * adds to or removes from one must do so to the other.
 */
#include "OfficeSessions.h"

#include "TokenStore.h"

#include <QRandomGenerator>

#include <algorithm>

QByteArray OfficeSessions::Issue(const std::string& user, Clock::time_point now) {
    QByteArray raw(32, '\0');
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    const QByteArray token = raw.toHex();
    const QByteArray hash = TokenHash(token);
    // Room is made before the insert, so at most 512 sessions are held. User refuses an expired
    // session but leaves it stored; it goes through End or here.
    while (Known.size() >= MaxSessions && !Age.empty()) {
        Known.erase(Age.front());
        Age.pop_front();
    }
    Known[hash] = {user, now + Lifetime};
    Age.push_back(hash);
    return token;
}

std::optional<std::string> OfficeSessions::User(const QByteArray& token,
                                                Clock::time_point now) const {
    if (token.isEmpty())
        return std::nullopt;
    const auto found = Known.find(TokenHash(token));
    if (found == Known.end() || now >= found->second.Expires)
        return std::nullopt;
    return found->second.User;
}

void OfficeSessions::End(const QByteArray& token) {
    const QByteArray hash = TokenHash(token);
    if (Known.erase(hash) > 0)
        Age.erase(std::find(Age.begin(), Age.end(), hash));
}

#include "Access.h"

#include <QByteArrayList>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

QByteArray Hash(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

// Compares two digests in a time that does not depend on where they differ.
bool SameDigest(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

TAccess::TAccess(const std::string& pin, bool open)
    : IsOpen(open), PinHash(Hash(QByteArray::fromStdString(pin))) {}

TAccess::Verdict TAccess::TryPin(const QString& address, const QByteArray& pin,
                                 Clock::time_point now) {
    if (Failures.size() > MaxAddresses) {
        // Addresses whose wrong PINs have all aged out are forgotten, so many addresses cannot
        // fill the memory.
        for (auto it = Failures.begin(); it != Failures.end();)
            it = it->second.empty() || now - it->second.back() > FailureWindow ? Failures.erase(it)
                                                                               : std::next(it);
    }
    auto& failures = Failures[address];
    while (!failures.empty() && now - failures.front() > FailureWindow)
        failures.pop_front();
    if (failures.size() >= MaxFailures)
        return Verdict::Locked;
    if (SameDigest(Hash(pin), PinHash)) {
        Failures.erase(address);
        return Verdict::Granted;
    }
    failures.push_back(now);
    return Verdict::Wrong;
}

QByteArray TAccess::NewSession(Clock::time_point now) {
    QByteArray token(32, '\0');
    QRandomGenerator::system()->generate(token.begin(), token.end());
    token = token.toHex();
    const QByteArray hash = Hash(token);
    Sessions[hash] = now;
    SessionAge.push_back(hash);
    if (SessionAge.size() > MaxSessions) {
        Sessions.erase(SessionAge.front());
        SessionAge.pop_front();
    }
    return token;
}

bool TAccess::ValidSession(const QByteArray& token, Clock::time_point now) const {
    if (token.isEmpty())
        return false;
    const auto session = Sessions.find(Hash(token));
    return session != Sessions.end() && now - session->second < SessionLifetime;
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

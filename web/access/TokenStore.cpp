/*
 * Issues random tokens and later recognises them by hash alone. Expiry answers whether a hash is
 * still good, Age gives the order of eviction, and the two must hold the same hashes: whatever
 * adds to or drops from one does so to the other. Issue() changes both and then writes them out
 * through Save(); the constructor fills them from the same file through Load(), and Valid() only
 * looks up.
 */
#include "TokenStore.h"

#include "WebLog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <vector>

QByteArray TokenHash(const QByteArray& token) {
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

TTokenStore::TTokenStore(std::size_t capacity, Clock::duration lifetime, QString path)
    : Capacity(capacity), Lifetime(lifetime), Path(std::move(path)) {
    if (!Path.isEmpty())
        Load(Clock::now());
}

QByteArray TTokenStore::Issue(Clock::time_point now) {
    // 32 random bytes become 64 hex digits. The hash is taken over that hex text, not the raw
    // bytes, because the text is what Valid() is given back.
    QByteArray token(32, '\0');
    QRandomGenerator::system()->generate(token.begin(), token.end());
    token = token.toHex();
    const QByteArray hash = TokenHash(token);
    // Expired ones go first, then the oldest beyond the bound.
    std::erase_if(Age, [&](const QByteArray& old) {
        const auto found = Expiry.find(old);
        if (found == Expiry.end() || found->second > now)
            return false;
        // The map entry goes here and the hash leaves Age through the true returned. An end equal
        // to `now` counts as expired, matching the strict comparison in Valid().
        Expiry.erase(found);
        return true;
    });
    Expiry[hash] = now + Lifetime;
    Age.push_back(hash);
    while (Age.size() > Capacity) {
        Expiry.erase(Age.front());
        Age.pop_front();
    }
    Save();
    return token;
}

bool TTokenStore::Valid(const QByteArray& token, Clock::time_point now) const {
    if (token.isEmpty())
        return false;
    const auto found = Expiry.find(TokenHash(token));
    return found != Expiry.end() && now < found->second;
}

void TTokenStore::Load(Clock::time_point now) {
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return; // none yet
    struct Kept {
        QByteArray Hash;
        Clock::time_point End;
    };
    std::vector<Kept> kept;
    // The bound counts accepted lines only. It leaves room above Capacity so the sort below can
    // choose among more tokens than will stay.
    while (!file.atEnd() && kept.size() < 4 * Capacity) {
        const QByteArrayList fields = file.readLine(256).trimmed().split(' ');
        if (fields.size() != 2)
            continue;
        // fromHex() skips characters that are not hex digits, so the length check below is what
        // turns a damaged hash away.
        const QByteArray hash = QByteArray::fromHex(fields[0]);
        bool number = false;
        const qlonglong seconds = fields[1].toLongLong(&number);
        if (hash.size() != 32 || !number)
            continue;
        const Clock::time_point end{std::chrono::seconds(seconds)};
        // Never longer than a fresh one: an edited file grants nothing beyond the lifetime.
        if (end > now && end <= now + Lifetime)
            kept.push_back({hash, end});
    }
    // The oldest is the one that ends first.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.End < b.End; });
    // A hash listed twice is kept once, with its earlier end, since the list is sorted; a second
    // entry in Age would later evict it too soon.
    for (const Kept& token : kept) {
        if (Expiry.emplace(token.Hash, token.End).second)
            Age.push_back(token.Hash);
    }
    while (Age.size() > Capacity) {
        Expiry.erase(Age.front());
        Age.pop_front();
    }
}

void TTokenStore::Save() const {
    if (Path.isEmpty())
        return;
    // QSaveFile writes to a temporary file that replaces the old one only at commit(), so
    // returning early leaves the previous file as it was.
    QSaveFile file(Path);
    // Owner only, before a byte is written.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        WebLog(QStringLiteral("не могу записать %1: %2").arg(Path, file.errorString()));
        return;
    }
    for (const QByteArray& hash : Age) {
        // at() throws for a hash missing from Expiry, so this relies on both containers matching.
        // Fractions of a second are cut off, so a reloaded token ends slightly earlier.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(Expiry.at(hash).time_since_epoch());
        file.write(hash.toHex() + ' ' + QByteArray::number(qlonglong(seconds.count())) + '\n');
    }
    if (!file.commit())
        WebLog(QStringLiteral("не могу записать %1: %2").arg(Path, file.errorString()));
}

#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Follows the bytes of one connection's HTTP requests just before Qt's parser takes them, far
// enough to refuse a request whose header or body is too large before it is read whole, and
// to tell when a request has begun and when it is complete.
class TRequestScanner {
public:
    enum class Verdict { Fine, HeaderTooLarge, BodyTooLarge, LengthRequired, Malformed };

    // Header bytes a request may have, request line included.
    static constexpr qsizetype MaxHeaderBytes = 8192;

    // The largest body a request of this method and path may have.
    using BodyLimit = std::function<qint64(QByteArrayView method, QByteArrayView path)>;

    explicit TRequestScanner(BodyLimit limit) : Limit(std::move(limit)) {}

    // Takes the next bytes; after a verdict other than Fine the scanner takes nothing more.
    Verdict Feed(QByteArrayView bytes);

    // Some of a request has arrived, not all of it.
    bool InRequest() const noexcept { return !Header.isEmpty() || BodyLeft > 0; }
    // Requests complete so far.
    std::size_t Completed() const noexcept { return CompletedCount; }

private:
    Verdict HeaderEnded();

    BodyLimit Limit;
    QByteArray Header; // of the request under way, at most MaxHeaderBytes
    qint64 BodyLeft = 0;
    std::size_t CompletedCount = 0;
    Verdict Final = Verdict::Fine;
};

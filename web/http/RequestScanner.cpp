/*
 * Splits a connection's byte stream into requests without keeping bodies. Feed collects header
 * bytes until the empty line, HeaderEnded checks them and sets BodyLeft, and Feed then counts the
 * body down before looking for the next request. Chunks may break anywhere, and one chunk may hold
 * several requests.
 */
#include "RequestScanner.h"

#include <QByteArrayList>

#include <limits>

namespace {

// The end of the header: an empty line, as http_parser also takes it with bare LF.
qsizetype HeaderEnd(const QByteArray& header, qsizetype from) {
    for (qsizetype at = std::max<qsizetype>(from, 1); at < header.size(); ++at) {
        if (header[at] != '\n')
            continue;
        if (header[at - 1] == '\n')
            return at + 1;
        if (at >= 2 && header[at - 1] == '\r' && header[at - 2] == '\n')
            return at + 1;
    }
    return -1;
}

// Rejects an empty value, signs and lists such as "5, 5". Eighteen digits always fit in a qint64,
// so the later conversion cannot overflow.
bool IsDecimal(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

TRequestScanner::Verdict TRequestScanner::Feed(QByteArrayView bytes) {
    while (!bytes.isEmpty() && Final == Verdict::Fine) {
        if (BodyLeft > 0) {
            // With 5 body bytes left and 8 arriving, 5 are taken and the other 3 start the next
            // request.
            const qint64 taken = std::min<qint64>(BodyLeft, bytes.size());
            BodyLeft -= taken;
            bytes = bytes.sliced(taken);
            if (BodyLeft == 0)
                ++CompletedCount;
            continue;
        }
        // Empty lines before a request line are skipped, as the parser skips them.
        if (Header.isEmpty() && (bytes.front() == '\r' || bytes.front() == '\n')) {
            bytes = bytes.sliced(1);
            continue;
        }
        const qsizetype before = Header.size();
        // Caps what is copied, so Header stays bounded however much arrives in one chunk.
        const qsizetype room = MaxHeaderBytes + 1 - before;
        Header.append(bytes.first(std::min<qsizetype>(room, bytes.size())));
        // Earlier bytes are known to hold no end, so the search resumes near the new ones instead
        // of rescanning the whole header for each small chunk.
        const qsizetype end = HeaderEnd(Header, std::max<qsizetype>(before - 2, 0));
        if (end < 0) {
            if (Header.size() > MaxHeaderBytes)
                Final = Verdict::HeaderTooLarge;
            bytes = bytes.sliced(std::min<qsizetype>(room, bytes.size()));
            continue;
        }
        // `end` counts from the start of Header, while `bytes` holds only the new part: with 10
        // bytes kept before and an end at 14, 4 are consumed here and the rest is body or another
        // request.
        bytes = bytes.sliced(end - before);
        Header.truncate(end);
        Final = HeaderEnded();
        Header.clear();
    }
    return Final;
}

TRequestScanner::Verdict TRequestScanner::HeaderEnded() {
    QByteArrayList lines = Header.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    const QByteArrayList request = lines.front().split(' ');
    if (request.size() != 3)
        return Verdict::Malformed;
    const QByteArray& target = request[1];
    const qsizetype query = target.indexOf('?');
    // The limit is looked up without the query: "/a?x=1" is judged as "/a".
    const QByteArray path = query < 0 ? target : target.left(query);
    qint64 length = 0;
    bool haveLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        // Such a body does not announce its size, so it could be neither checked against the limit
        // in advance nor counted down.
        if (name == "transfer-encoding")
            return Verdict::LengthRequired;
        if (name != "content-length")
            continue;
        if (!IsDecimal(value))
            return Verdict::Malformed;
        const qint64 number = value.toLongLong();
        // A repeated Content-Length is accepted only with the same number; with two different ones
        // the end of the body would be ambiguous.
        if (haveLength && number != length)
            return Verdict::Malformed;
        length = number;
        haveLength = true;
    }
    if (length > Limit(request[0], path))
        return Verdict::BodyTooLarge;
    BodyLeft = length;
    // With no body to wait for, the request is complete at its header; otherwise Feed counts it
    // when the last body byte arrives.
    if (BodyLeft == 0)
        ++CompletedCount;
    return Verdict::Fine;
}

/*
 * Escapes a message, prints it as one line and flushes it, and formats addresses for such lines.
 */
#include "WebLog.h"

#include <cstdio>

QByteArray EscapedLogText(const QString& message) {
    const QByteArray text = message.toUtf8();
    QByteArray escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, the bytes of Cyrillic letters are negative and would pass for
        // controls below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        // C1 controls arrive as UTF-8 pairs from U+0080..U+009F; those are escaped as such.
        if (byte < 0x20 || byte == 0x7f || byte == '\\') {
            // A line feed gives "a", padded to \x0a. A backslash becomes \x5c, so text that merely
            // looks like an escape stays distinguishable.
            escaped +=
                QByteArrayLiteral("\\x") + QByteArray::number(byte, 16).rightJustified(2, '0');
            continue;
        }
        escaped += c;
    }
    // U+0080..U+009F (C2 80..C2 9F): terminals read some as escape sequences.
    for (qsizetype at = escaped.indexOf('\xc2'); at >= 0 && at + 1 < escaped.size();
         at = escaped.indexOf('\xc2', at + 1)) {
        const auto next = static_cast<unsigned char>(escaped[at + 1]);
        if (next >= 0x80 && next <= 0x9f)
            escaped.replace(at, 2, "\\u00" + QByteArray::number(next, 16));
    }
    return escaped;
}

void WebLog(const QString& message) {
    const QByteArray text = EscapedLogText(message);
    std::fprintf(stderr, "SonvexWeb: %s\n", text.constData());
    std::fflush(stderr);
}

QString AddressText(const QHostAddress& address) {
    bool mapped = false;
    // The flag is set for plain IPv4 too, which comes out unchanged.
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4).toString() : address.toString();
}

/*
 * Writes UTF-8 log lines to standard error and turns network addresses into readable text.
 */
#include "WebLog.h"

#include <cstdio>

void WebLog(const QString& message) {
    const QByteArray text = message.toUtf8();
    std::fprintf(stderr, "SonvexWeb: %s\n", text.constData());
    std::fflush(stderr);
}

QString AddressText(const QHostAddress& address) {
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4).toString() : address.toString();
}

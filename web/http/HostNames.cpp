/*
 * Decides whether a Host header names this machine. The constructor gathers the accepted names
 * once, in lower case; Allows reduces the header to its host part in the same form, looks it up
 * among them, and only then tries it as an IP address.
 */
#include "HostNames.h"

#include <QHostInfo>
#include <QNetworkInterface>

#include <algorithm>

namespace {

// The host part of a Host header: "[::1]:8080" -> "::1", "Shop.lan.:80" -> "shop.lan".
QString HostPart(const QByteArray& header) {
    QString host = QString::fromLatin1(header.trimmed()).toLower();
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return {};
        // After the bracket only a port may follow: "[::1]" and "[::1]:8080" pass, "[::1]x" gives
        // an empty host.
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return {};
        return host.mid(1, close - 1);
    }
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        if (host.indexOf(QLatin1Char(':'), colon + 1) >= 0)
            return {}; // an IPv6 address must be in brackets
        host.truncate(colon);
    }
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

} // namespace

THostNames::THostNames(const std::vector<std::string>& configured) {
    const QString machine = QHostInfo::localHostName().toLower();
    Names.push_back(QStringLiteral("localhost"));
    if (!machine.isEmpty()) {
        Names.push_back(machine);
        Names.push_back(machine + QStringLiteral(".local")); // mDNS
        const QString domain = QHostInfo::localDomainName().toLower();
        if (!domain.isEmpty())
            Names.push_back(machine + QLatin1Char('.') + domain);
    }
    for (const std::string& name : configured) {
        QString text = QString::fromStdString(name).toLower();
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        Names.push_back(text);
    }
}

bool THostNames::Allows(const QByteArray& header, const QHostAddress& local) const {
    const QString host = HostPart(header);
    // A missing or malformed header ends here, so it cannot match an empty configured name either.
    if (host.isEmpty())
        return false;
    if (std::find(Names.begin(), Names.end(), host) != Names.end())
        return true;
    const QHostAddress address(host);
    if (address.isNull())
        return false;
    if (address.isEqual(local, QHostAddress::TolerantConversion))
        return true;
    // Any address of the machine: the remote may listen on all of them.
    const auto all = QNetworkInterface::allAddresses();
    // The interfaces are read anew for each such request, so an address the machine gained after
    // the start is accepted too.
    return std::any_of(all.begin(), all.end(), [&](const QHostAddress& own) {
        return address.isEqual(own, QHostAddress::TolerantConversion);
    });
}

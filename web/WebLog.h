#pragma once

#include <QHostAddress>
#include <QString>

// One line of the program's log on standard error, which systemd puts in the journal.
void WebLog(const QString& message);

// An address as a person reads it: IPv4-mapped addresses as dotted IPv4.
QString AddressText(const QHostAddress& address);

#pragma once

#include <QHostAddress>
#include <QString>

// One line of the program's log on standard error, which systemd puts in the journal. Control
// characters (from a header, a name) are written as \xNN, so no text can forge a line or steer
// a terminal.
void WebLog(const QString& message);

// The message as WebLog writes it: every control character, a backslash too, escaped.
QByteArray EscapedLogText(const QString& message);

// An address as a person reads it: IPv4-mapped addresses as dotted IPv4.
QString AddressText(const QHostAddress& address);

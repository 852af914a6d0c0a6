#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <string>
#include <vector>

// The names a request's Host header may give: the address the connection reached (the listen
// address, or any of the machine's when it listens on all), the machine's own names and those
// of "hostnames=". Any other name is a page of a foreign site whose name was pointed at this
// machine (DNS rebinding), and is refused whatever the mode.
class THostNames {
public:
    explicit THostNames(const std::vector<std::string>& configured);

    // `host` as the header gives it (name or address, with or without a port); `local` the
    // address the connection reached.
    bool Allows(const QByteArray& host, const QHostAddress& local) const;

private:
    std::vector<QString> Names; // lower case, without a trailing dot
};

#pragma once

#include "Broker.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// "link.ini" without a broker: the link has nothing to do (the packaged default).
class NotConfigured : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A "link.ini" the link cannot work with; the text names the key and why.
class LinkSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What "link.ini" (section LINK) of the service's directory says, and where the service is.
// For a zone, link.ini is the machine's one (its shop, groups and account cover every zone),
// and the service and the link's own files are the zone's.
struct LinkSettings {
    Fleet::BrokerOptions Broker;
    std::string Shop;
    std::string Zone; // empty: the machine's one service
    std::vector<std::string> Groups;
    std::string Prefix;
    std::string PasswordFile;
    // The service of the same directory: 127.0.0.1 and the port of its settings.ini.
    std::uint16_t ServicePort = 775;
    // Where the service keeps its history and the link its place and the ids it has taken.
    std::string StateDirectory;

    // What the link speaks for on the broker: "SHOP", or "SHOP/ZONE".
    std::string Station() const { return Zone.empty() ? Shop : Shop + "/" + Zone; }
};

// Throws NotConfigured or LinkSettingsError; reads the password file, so nothing else has to.
// With a `zone`, the service is the zone of that name under Platform::ZonesRoot().
LinkSettings ReadLinkSettings(const std::string& directory, const std::string& zone = {});

// The host name up to its first dot, when it is a usable shop name.
std::string DefaultShop();

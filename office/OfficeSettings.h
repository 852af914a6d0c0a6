#pragma once

#include "AlertRules.h"
#include "Broker.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// An "office.ini" without a broker: the office has nothing to show (the packaged default).
class OfficeNotConfigured : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An "office.ini" the office cannot work with; the text names the key and why.
class OfficeSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What "office.ini" (section OFFICE) of the office's directory says.
struct OfficeSettings {
    Fleet::BrokerOptions Broker;
    std::string Prefix;
    // listen=: loopback unless told, since passwords and sessions travel in clear without a
    // TLS proxy in front; listen=0.0.0.0 (or an address of the machine) opens it to the network.
    std::string ListenAddress = "127.0.0.1";
    std::uint16_t ListenPort = 8090;
    std::string AccountsFile; // accounts=; default DIR/office-accounts.txt
    std::string AuditLog;     // audit_log=; default DIR/office-audit.log
    std::string AlertsLog;    // alerts_log=; default DIR/office-alerts.log
    AlertThresholds Alerts;   // alert_offline=, alert_quiet_margin=, alert_track= (seconds)
    // hostnames=: names the page is reached by beyond the machine's own and its addresses.
    std::vector<std::string> HostNames;
};

// The accounts file of DIR/office.ini (or its default), without reading anything else, for
// --add-user; throws OfficeSettingsError.
std::string AccountsPath(const std::string& directory);

// Throws OfficeNotConfigured or OfficeSettingsError; reads the password file.
OfficeSettings ReadOfficeSettings(const std::string& directory);

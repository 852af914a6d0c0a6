/*
 * Turns office.ini into an OfficeSettings or throws with a text that names the file.
 * ReadOfficeSettings goes through the keys in turn and stops at the first bad one; a missing file
 * or broker is told apart as OfficeNotConfigured. Values are trimmed on the way in, and the keys
 * that name the office's own files fall back to names inside its directory. AccountsPath shares
 * that fallback, so both functions arrive at the same accounts file.
 */
#include "OfficeSettings.h"

#include "IniFile.h"
#include "Topics.h"

#include <QHostAddress>
#include <QString>

#include <filesystem>

namespace {

constexpr std::string_view Section = "OFFICE";

// Strips spaces and tabs at both ends only: in "  a b " the first kept index is 2 and the last 4,
// so 3 characters, "a b", remain. A text of blanks alone gives an empty one.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string IniPath(const std::string& directory) {
    return (std::filesystem::path(directory) / "office.ini").string();
}

std::string Read(const Platform::IniFile& ini, std::string_view key,
                 std::string_view fallback = {}) {
    return Trimmed(ini.ReadString(Section, key, fallback));
}

// A key left blank counts as absent. A path that is given is returned as written, not joined to
// the directory.
std::string FileSetting(const Platform::IniFile& ini, const std::string& directory,
                        std::string_view key, const char* fallback) {
    const auto value = Read(ini, key);
    return value.empty() ? (std::filesystem::path(directory) / fallback).string() : value;
}

} // namespace

std::string AccountsPath(const std::string& directory) {
    const Platform::IniFile ini(IniPath(directory));
    return FileSetting(ini, directory, "accounts", "office-accounts.txt");
}

OfficeSettings ReadOfficeSettings(const std::string& directory) {
    const auto path = IniPath(directory);
    if (!std::filesystem::exists(path))
        throw OfficeNotConfigured("no " + path + ": the office is linked to no broker");
    const Platform::IniFile ini(path);
    // Builds the error and leaves the throw to the caller.
    const auto bad = [&](std::string_view key, const std::string& value, const std::string& why) {
        return OfficeSettingsError(path + ": " + std::string(key) + "=" + value + " - " + why);
    };
    OfficeSettings settings;
    const auto broker = Read(ini, "broker");
    if (broker.empty())
        throw OfficeNotConfigured(path + " names no broker= in [OFFICE]: the office is linked " +
                                  "to no broker");
    // Read before the address, because ParseBrokerAddress is told whether a CA file is given.
    settings.Broker.TlsCa = Read(ini, "tls_ca");
    try {
        Fleet::ParseBrokerAddress(broker, !settings.Broker.TlsCa.empty(), settings.Broker);
    } catch (const Fleet::BrokerError& error) {
        throw OfficeSettingsError(path + ": " + error.what());
    }
    settings.Broker.Username = Read(ini, "username");
    if (const auto passwordFile = Read(ini, "password_file"); !passwordFile.empty()) {
        try {
            settings.Broker.Password = Fleet::ReadPasswordFile(passwordFile);
        } catch (const Fleet::BrokerError& error) {
            throw OfficeSettingsError(path + ": password_file=" + passwordFile + " - " +
                                      error.what());
        }
    }
    settings.Prefix = Read(ini, "prefix", Fleet::DefaultPrefix);
    if (!Fleet::ValidPrefix(settings.Prefix))
        throw bad("prefix", settings.Prefix,
                  "a prefix is topic levels without '+', '#' or empty levels");
    settings.ListenAddress = Read(ini, "listen", settings.ListenAddress);
    if (QHostAddress(QString::fromStdString(settings.ListenAddress)).isNull())
        throw bad("listen", settings.ListenAddress, "this is no IP address");
    // The port is read as text and as a number, and the two must agree when the number is written
    // out again. That refuses what a lenient parse would let through: "08090" can never equal
    // "8090".
    const auto port = Read(ini, "port", "8090");
    const auto number = ini.ReadInteger(Section, "port", 8090);
    if (number < 1 || number > 65535 || std::to_string(number) != port)
        throw bad("port", port, "a port is a number in 1..65535");
    // The range check above makes this narrowing lossless.
    settings.ListenPort = static_cast<std::uint16_t>(number);
    settings.AccountsFile = FileSetting(ini, directory, "accounts", "office-accounts.txt");
    settings.AuditLog = FileSetting(ini, directory, "audit_log", "office-audit.log");
    settings.AlertsLog = FileSetting(ini, directory, "alerts_log", "office-alerts.log");
    // The same check by text and number as for the port. The fallback is written out and passes
    // through it too, so a default must itself lie in 1..604800, which is seven days; 0 is refused
    // and cannot serve to switch an alert off.
    const auto seconds = [&](std::string_view key, std::chrono::seconds fallback) {
        const auto text = Read(ini, key, std::to_string(fallback.count()));
        const auto number =
            ini.ReadInteger(Section, key, static_cast<std::int32_t>(fallback.count()));
        if (number < 1 || number > 7L * 24 * 3600 || std::to_string(number) != text)
            throw bad(key, text, "seconds are a number in 1..604800");
        return std::chrono::seconds(number);
    };
    settings.Alerts.Offline = seconds("alert_offline", settings.Alerts.Offline);
    settings.Alerts.QuietMargin = seconds("alert_quiet_margin", settings.Alerts.QuietMargin);
    settings.Alerts.UnknownTrack = seconds("alert_track", settings.Alerts.UnknownTrack);
    const auto names = Read(ini, "hostnames");
    std::string name;
    // The blank added at the end closes the last name, which would otherwise be lost. In "a, b"
    // the comma stores "a", the blank after it finds nothing to store, and the added blank stores
    // "b".
    for (const char c : names + " ") {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!name.empty())
                settings.HostNames.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    return settings;
}

/*
 * Builds the link's settings from link.ini, checking each value as it is read, and finds the
 * service they belong to. A missing file or broker raises NotConfigured, which lets a caller tell
 * an unlinked service from a faulty setup, reported as LinkSettingsError. Broker, shop, groups,
 * prefix and account come from link.ini in either case; the port and state directory come from the
 * zone if one is named, otherwise from settings.ini and the given directory.
 */
#include "LinkSettings.h"

#include "IniFile.h"
#include "Topics.h"
#include "Zones.h"

#include <unistd.h>

#include <filesystem>

namespace {

constexpr std::string_view Section = "LINK";

// Strips spaces and tabs at both ends; text made only of them becomes empty.
std::string Trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string DefaultShop() {
    // Zero-filled, and gethostname is given one byte less, so the name is terminated even if it
    // was cut.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    std::string shop(name);
    // "till-3.lan" becomes "till-3"; without a dot, find gives npos and the whole name stays.
    shop = shop.substr(0, shop.find('.'));
    return Fleet::ValidName(shop) ? shop : std::string();
}

LinkSettings ReadLinkSettings(const std::string& directory, const std::string& zone) {
    const auto path = (std::filesystem::path(directory) / "link.ini").string();
    if (!std::filesystem::exists(path))
        throw NotConfigured("no " + path + ": this service is linked to no broker");
    const Platform::IniFile ini(path);
    const auto read = [&](std::string_view key, std::string_view fallback = {}) {
        return Trimmed(ini.ReadString(Section, key, fallback));
    };
    LinkSettings settings;
    const auto broker = read("broker");
    if (broker.empty())
        throw NotConfigured(path + " names no broker= in [LINK]: this service is linked to no " +
                            "broker");
    // Read before the address, because parsing the address depends on whether a CA is set.
    settings.Broker.TlsCa = read("tls_ca");
    try {
        Fleet::ParseBrokerAddress(broker, !settings.Broker.TlsCa.empty(), settings.Broker);
    } catch (const Fleet::BrokerError& error) {
        throw LinkSettingsError(path + ": " + error.what());
    }
    settings.Shop = read("shop", DefaultShop());
    if (!Fleet::ValidName(settings.Shop))
        throw LinkSettingsError(path + ": shop=" + settings.Shop +
                                " - a shop is named by 1..64 letters, digits, '-' and '_'");
    std::string groups = read("groups");
    // Empty entries are skipped, so "a,,b" gives two groups. For "a, b" the first round ends at 1
    // and the second at the length, 4; start then becomes 5 and the loop ends. Start may equal the
    // length, as after a trailing comma, where substr still gives an empty string.
    for (std::size_t start = 0; start <= groups.size();) {
        auto end = groups.find(',', start);
        if (end == std::string::npos)
            end = groups.size();
        const auto group = Trimmed(groups.substr(start, end - start));
        if (!group.empty()) {
            if (!Fleet::ValidName(group))
                throw LinkSettingsError(path + ": groups=" + groups + " - the group '" + group +
                                        "' is not 1..64 letters, digits, '-' and '_'");
            settings.Groups.push_back(group);
        }
        start = end + 1;
    }
    settings.Prefix = read("prefix", Fleet::DefaultPrefix);
    if (!Fleet::ValidPrefix(settings.Prefix))
        throw LinkSettingsError(path + ": prefix=" + settings.Prefix +
                                " - a prefix is topic levels without '+', '#' or empty levels");
    settings.Broker.Username = read("username");
    settings.PasswordFile = read("password_file");
    if (!settings.PasswordFile.empty()) {
        try {
            settings.Broker.Password = Fleet::ReadPasswordFile(settings.PasswordFile);
        } catch (const Fleet::BrokerError& error) {
            throw LinkSettingsError(path + ": " + error.what());
        }
    }
    // A zone brings its own port and directory, so settings.ini is not read for it.
    if (!zone.empty()) {
        try {
            const auto found = Platform::ReadZone(Platform::ZonesRoot(), zone);
            settings.Zone = found.Name;
            settings.ServicePort = found.Port;
            settings.StateDirectory = found.Directory.string();
        } catch (const Platform::ZoneError& error) {
            throw LinkSettingsError(error.what());
        }
        return settings;
    }
    settings.StateDirectory = directory;
    const Platform::IniFile service((std::filesystem::path(directory) / "settings.ini").string());
    const auto port = service.ReadInteger("MAIN", "port", 775);
    // Checked while still a wide integer: 65536 cast to 16 bits would turn into 0.
    if (port < 1 || port > 65535)
        throw LinkSettingsError("settings.ini: port=" + std::to_string(port) +
                                " is no port the service can listen on");
    settings.ServicePort = static_cast<std::uint16_t>(port);
    return settings;
}

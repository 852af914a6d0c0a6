/*
 * Reads web.ini into TWebSettings and throws SettingsError at the first value that cannot be used.
 * Read strips trailing comments for each key, and ReadPort adds the range check for ports. The PIN
 * rules come last, once it is known whether open=1 lifts them.
 */
#include "WebSettings.h"

#include "IniFile.h"
#include "Integer.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QString>

namespace {

constexpr std::string_view Section = "MAIN";

// A value of this file may be followed by a comment: ";" after white space, as in the README's
// example. (settings.ini keeps its values exactly as written.)
std::string Read(const Platform::IniFile& ini, std::string_view key, const std::string& fallback) {
    std::string value = ini.ReadString(Section, key, fallback);
    // For "12;34 ; note" the first semicolon follows a digit and is kept, the second follows a
    // blank and cuts, leaving "12;34".
    for (std::size_t at = value.find(';'); at != std::string::npos; at = value.find(';', at + 1)) {
        if (at > 0 && (value[at - 1] == ' ' || value[at - 1] == '\t')) {
            value.erase(at);
            // If only blanks are left, find_last_not_of gives npos, npos + 1 wraps to 0 and the
            // value becomes empty.
            value.erase(value.find_last_not_of(" \t") + 1);
            break;
        }
    }
    return value;
}

std::uint16_t ReadPort(const Platform::IniFile& ini, std::string_view key, std::uint16_t fallback) {
    const std::string text = Read(ini, key, std::to_string(fallback));
    try {
        // Text that is no number throws ConvertError, which is swallowed below, so it meets 0 and
        // 65536 at the same final throw.
        const auto value = Protocol::StrToInt(text);
        if (value >= 1 && value <= 65535)
            return static_cast<std::uint16_t>(value);
    } catch (const Protocol::ConvertError&) {
    }
    throw SettingsError("web.ini: " + std::string(key) + "=" + text +
                        " - это не номер порта (1..65535)");
}

} // namespace

TWebSettings ReadWebSettings(const std::string& path) {
    const Platform::IniFile ini(path);
    TWebSettings settings;
    // The struct's own defaults serve as fallbacks, so a missing key leaves the member as it was.
    settings.ServiceHost = Read(ini, "host", settings.ServiceHost);
    if (settings.ServiceHost.empty())
        throw SettingsError("web.ini: host= пусто - не задан адрес службы");
    settings.ServicePort = ReadPort(ini, "port", settings.ServicePort);
    settings.ListenAddress = Read(ini, "listen", "");
    settings.ListenPort = ReadPort(ini, "listenport", settings.ListenPort);
    settings.Pin = Read(ini, "pin", "");
    // Only the exact text "1" opens the remote; "yes" or "true" still asks for a PIN.
    settings.Open = Read(ini, "open", "0") == "1";
    const QString names = QString::fromStdString(Read(ini, "hostnames", ""));
    // Host names do not depend on case, so they are stored in lower case: "Shop, TV" gives "shop"
    // and "tv".
    for (const QString& name :
         names.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts))
        settings.HostNames.push_back(name.toLower().toStdString());
    settings.TrustedProxy = Read(ini, "trusted_proxy", "");
    // Parsed only to reject a host name or a typing error; the text itself is what is kept.
    if (!settings.TrustedProxy.empty() &&
        QHostAddress(QString::fromStdString(settings.TrustedProxy)).isNull())
        throw SettingsError("web.ini: trusted_proxy=" + settings.TrustedProxy +
                            " - это не IP-адрес");
    settings.Name = Read(ini, "name", settings.Name);
    if (settings.Name.empty())
        settings.Name = "main";
    // Both PIN checks are skipped with open=1, so a short or missing PIN is no error then.
    if (!settings.Open && settings.Pin.empty())
        throw SettingsError("в " + path +
                            " не задан PIN: без него пультом мог бы управлять любой в сети "
                            "магазина. Укажите pin= в разделе [MAIN] (не короче 4 знаков) или "
                            "open=1, чтобы пускать без PIN");
    if (!settings.Open && settings.Pin.size() < MinPinLength)
        throw SettingsError("в " + path + " PIN короче 4 знаков: его слишком легко подобрать");
    return settings;
}

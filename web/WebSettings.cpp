/*
 * Turns web.ini into checked settings, or throws SettingsError with a message saying what is
 * wrong. The first bad value ends the reading, so a caller gets either a complete TWebSettings or
 * none.
 */
#include "WebSettings.h"

#include "IniFile.h"
#include "Integer.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QString>

namespace {

constexpr std::string_view Section = "MAIN";

std::uint16_t ReadPort(const Platform::IniFile& ini, std::string_view key, std::uint16_t fallback) {
    // The fallback passes through the same parse and range check as a written value. 0, 70000 and
    // text that StrToInt rejects all end at the one throw below.
    const std::string text = ini.ReadString(Section, key, std::to_string(fallback));
    try {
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
    settings.ServiceHost = ini.ReadString(Section, "host", settings.ServiceHost);
    if (settings.ServiceHost.empty())
        throw SettingsError("web.ini: host= пусто - не задан адрес службы");
    settings.ServicePort = ReadPort(ini, "port", settings.ServicePort);
    settings.ListenAddress = ini.ReadString(Section, "listen", "");
    settings.ListenPort = ReadPort(ini, "listenport", settings.ListenPort);
    settings.Pin = ini.ReadString(Section, "pin", "");
    // Exactly "1" lets browsers in without a PIN; "yes" or "true" leave the PIN required.
    settings.Open = ini.ReadString(Section, "open", "0") == "1";
    const QString names = QString::fromStdString(ini.ReadString(Section, "hostnames", ""));
    // Commas and blanks both separate names: "Shop, web.LAN" gives "shop" and "web.lan".
    for (const QString& name :
         names.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts))
        settings.HostNames.push_back(name.toLower().toStdString());
    settings.TrustedProxy = ini.ReadString(Section, "trusted_proxy", "");
    // A host name gives a null QHostAddress and is refused; an empty value skips the check.
    if (!settings.TrustedProxy.empty() &&
        QHostAddress(QString::fromStdString(settings.TrustedProxy)).isNull())
        throw SettingsError("web.ini: trusted_proxy=" + settings.TrustedProxy +
                            " - это не IP-адрес");
    if (!settings.Open && settings.Pin.empty())
        throw SettingsError("в " + path +
                            " не задан PIN: без него пультом мог бы управлять любой в сети "
                            "магазина. Укажите pin= в разделе [MAIN] (не короче 4 знаков) или "
                            "open=1, чтобы пускать без PIN");
    // An empty PIN was already caught above with its own message, so here it is only too short.
    if (!settings.Open && settings.Pin.size() < MinPinLength)
        throw SettingsError("в " + path + " PIN короче 4 знаков: его слишком легко подобрать");
    return settings;
}

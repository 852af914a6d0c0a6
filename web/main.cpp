// The web remote: serves its page to phones and passes their actions to the service, or
// registers itself with systemd.
#include "Access.h"
#include "HostNames.h"
#include "ServiceCommandLine.h"
#include "ServiceManager.h"
#include "StopSignals.h"
#include "UnitFile.h"
#include "Version.h"
#include "WebLog.h"
#include "WebServer.h"
#include "WebService.h"
#include "WebSettings.h"
#include "ZoneBridges.h"
#include "Zones.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLoggingCategory>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

// Serve appends "web.ini" directly, so the result must end in a slash: /opt/web/remote gives
// "/opt/web/". A directory from the command line is returned as it stands and has to bring its own
// slash.
std::string AppDirectory(const ServiceCommandLine& line) {
    if (!line.AppDir.empty())
        return line.AppDir;
    return std::filesystem::path(Platform::ExecutablePath()).parent_path().string() + "/";
}

// Where sessions outlive a restart: the unit's StateDirectory=, else the application directory.
QString StateDirectory(const ServiceCommandLine& line) {
    // A variable that is set but empty counts as unset. From "/var/lib/a:/var/lib/b" the first,
    // "/var/lib/a", is taken.
    if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state) {
        // Several directories are separated by colons; the remote asks for one.
        return QString::fromLocal8Bit(state).section(QLatin1Char(':'), 0, 0);
    }
    QString directory = QString::fromStdString(AppDirectory(line));
    // Drops the slash AppDirectory adds; the size test keeps "/" itself from becoming empty.
    while (directory.size() > 1 && directory.endsWith(QLatin1Char('/')))
        directory.chop(1);
    return directory;
}

// The work is handed over as a callable, and what RunRegistration returns becomes the exit code.
// main comes here only with Install or Uninstall set, so the else branch means Uninstall; with
// both set, Install wins.
int Register(const ServiceCommandLine& line) {
    return RunRegistration(
        line,
        [&] {
            const Platform::Systemctl manager;
            if (line.Install)
                InstallWeb(manager, WebUnitText(Platform::ExecutablePath(), line.AppDir),
                           Platform::UnitDirectory(), line.Silent, std::cout);
            else
                UninstallWeb(manager, Platform::UnitDirectory(), line.Silent, std::cout);
        },
        std::cerr);
}

// Reads the settings, builds the parts, takes the port, and only then connects to the services and
// runs the event loop. Each failure on the way is logged and returns 1.
int Serve(int argc, char** argv, const ServiceCommandLine& line) {
    const std::string iniPath = AppDirectory(line) + "web.ini";
    TWebSettings settings;
    try {
        settings = ReadWebSettings(iniPath);
    } catch (const std::exception& error) {
        WebLog(QStringLiteral("не запускаюсь: %1").arg(QString::fromUtf8(error.what())));
        return 1;
    }

    // Declared ahead of the application and the server, so it is destroyed after them.
    TStopSignals stops;
    QCoreApplication app(argc, argv);
    // A refused WebSocket is logged by WebServer in words of its own; Qt's line for it would
    // blame a missing slot.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.httpserver.warning=false"));

    TAccess access(settings.Pin, settings.Open, StateDirectory(line));
    // TZoneBridges cannot be copied, so the server works on this very object; declared first, it
    // outlives the server.
    TZoneBridges bridges(QString::fromStdString(settings.Name),
                         QString::fromStdString(settings.ServiceHost), settings.ServicePort,
                         Platform::ZonesRoot());
    TWebServer server(bridges, access, THostNames(settings.HostNames),
                      QHostAddress(QString::fromStdString(settings.TrustedProxy)));
    // QHostAddress parses literal addresses and looks no names up, so listen=shop.local gives a
    // null address and is refused below. An empty value listens on every address.
    const QHostAddress address = settings.ListenAddress.empty()
                                     ? QHostAddress(QHostAddress::Any)
                                     : QHostAddress(QString::fromStdString(settings.ListenAddress));
    if (address.isNull()) {
        WebLog(QStringLiteral("не запускаюсь: listen=%1 - это не IP-адрес")
                   .arg(QString::fromStdString(settings.ListenAddress)));
        return 1;
    }
    TConnectionGuard::Limits limits;
    limits.Total = TConnectionGuard::TotalForDescriptorLimit();
    // Listen reports failure by returning 0.
    if (server.Listen(address, settings.ListenPort, limits) == 0) {
        WebLog(
            QStringLiteral("не запускаюсь: порт %1 занят или недоступен").arg(settings.ListenPort));
        return 1;
    }
    WebLog(QStringLiteral("пульт открыт на порту %1%2, служба %3:%4")
               .arg(settings.ListenPort)
               .arg(settings.Open ? QStringLiteral(" без PIN (open=1)") : QString())
               .arg(QString::fromStdString(settings.ServiceHost))
               .arg(settings.ServicePort));
    // Started only once the port is held, so a start that fails there opens no connection to any
    // service.
    bridges.Start();
    return stops.Run(app);
}

} // namespace

int main(int argc, char** argv) {
    ServiceCommandLine line;
    try {
        std::error_code noDirectory;
        // With an error_code, current_path gives an empty path for a directory that is gone and
        // does not throw, so the command line can still be parsed.
        line = ParseServiceCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                       std::filesystem::current_path(noDirectory).string());
    } catch (const UsageError& error) {
        std::cerr << "SonvexWeb: " << error.what() << "\n"
                  << ServiceUsage("SonvexWeb") << std::endl;
        // A wrong command line exits with 2, a remote that could not run with 1.
        return 2;
    }
    // Looked at first, so asking for the version registers and serves nothing, whatever else is on
    // the line.
    if (line.Version) {
        std::cout << "SonvexWeb " << Protocol::Version << std::endl;
        return 0;
    }
    if (line.Install || line.Uninstall)
        return Register(line);
    // Catches what Serve does not handle itself, such as an exception while the bridges or the
    // server are built, so that it ends in the log and not in an abort.
    try {
        return Serve(argc, argv, line);
    } catch (const std::exception& error) {
        WebLog(QStringLiteral("ошибка: %1").arg(QString::fromUtf8(error.what())));
        return 1;
    }
}

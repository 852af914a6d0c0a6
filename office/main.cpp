// The chain's office page: every shop of the broker at a glance and changes to groups of them,
// for signed-in accounts; or, with --add-user, an account added to its accounts file.
#include "Accounts.h"
#include "AuditLog.h"
#include "FleetFeed.h"
#include "HostNames.h"
#include "OfficeHub.h"
#include "OfficeServer.h"
#include "OfficeSettings.h"
#include "PasswordPrompt.h"
#include "StopSignals.h"
#include "Version.h"
#include "WebLog.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLoggingCategory>

#include <filesystem>
#include <iostream>

namespace {

constexpr const char* Usage =
    "usage: SonvexOffice [--dir DIR]\n"
    "       SonvexOffice [--dir DIR] --add-user NAME --role viewer|operator|admin "
    "[--groups a,b]\n"
    "Serves the chain's office page for the broker named in DIR/office.ini (default: this\n"
    "program's own directory); --add-user adds an account (or replaces it), asking its\n"
    "password.\n";

// What the arguments asked for. An empty AddUser means that the page is to be served.
struct CommandLine {
    std::string Directory;
    std::string AddUser;
    std::string Role;
    std::string Groups;
};

// Adds or replaces one account and returns the exit status. What the calls throw is caught in
// main, which ends with status 1 for ordinary errors.
int AddUser(const CommandLine& line) {
    const auto role = ParseRole(line.Role);
    // Checked before the accounts file is loaded, so a wrong role costs no password prompt.
    if (!role) {
        std::cerr << "SonvexOffice: --role must be viewer, operator or admin\n";
        return 1;
    }
    Accounts accounts(AccountsPath(line.Directory));
    accounts.Load();
    const auto groups = ParseGroups(line.Groups);
    // The password is asked while the arguments are evaluated, so Put does not start if asking
    // throws.
    accounts.Put(line.AddUser, *role, groups, AskPassword(line.AddUser));
    std::cout << "account " << line.AddUser << " (" << RoleWord(*role) << ") saved\n";
    return 0;
}

// Runs the office page until the event loop ends and returns the exit status. The objects are
// built in order of dependence: feed, accounts and sessions go to the hub, and the hub goes to the
// server. Locals are destroyed in reverse, so the server goes first and what it was given outlives
// it.
int Serve(int argc, char** argv, const std::string& directory) {
    const auto settings = ReadOfficeSettings(directory);
    Accounts accounts(settings.AccountsFile);
    accounts.Load();
    // An empty accounts file is only logged; the page is served all the same.
    if (accounts.Size() == 0)
        WebLog(QStringLiteral("нет ни одной учётной записи в %1: добавьте её командой "
                              "SonvexOffice --add-user")
                   .arg(QString::fromStdString(settings.AccountsFile)));

    TStopSignals stops;
    // QCoreApplication keeps a reference to argc. Here that is Serve's own parameter, which lives
    // longer than app.
    QCoreApplication app(argc, argv);
    // Turns off the warnings of this one logging category; its critical messages still come
    // through.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.httpserver.warning=false"));

    const AuditLog audit(settings.AuditLog);
    FleetFeed feed(settings.Broker, Fleet::Topics{settings.Prefix});
    OfficeSessions sessions;
    OfficeHub hub(feed, accounts, sessions, audit, AlertLog(settings.AlertsLog), settings.Alerts);
    OfficeServer server(hub, accounts, sessions, THostNames(settings.HostNames));
    const QHostAddress address(QString::fromStdString(settings.ListenAddress));
    // Listen answers 0 on failure. It comes before feed.Start(), so an instance whose port is
    // taken leaves without starting the feed.
    if (server.Listen(address, settings.ListenPort) == 0) {
        WebLog(QStringLiteral("не запускаюсь: %1:%2 занят или недоступен")
                   .arg(QString::fromStdString(settings.ListenAddress))
                   .arg(settings.ListenPort));
        return 1;
    }
    WebLog(QStringLiteral("страница офиса открыта на %1:%2, брокер %3:%4")
               .arg(QString::fromStdString(settings.ListenAddress))
               .arg(settings.ListenPort)
               .arg(QString::fromStdString(settings.Broker.Host))
               .arg(settings.Broker.Port));
    feed.Start();
    return stops.Run(app);
}

} // namespace

int main(int argc, char** argv) {
    CommandLine line;
    // The link is resolved to the real program file, so a start through a symbolic link still uses
    // the directory where the binary lies. A --dir argument replaces this default.
    line.Directory = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option that needs a value but stands last matches no branch that takes one and ends
        // in the usage text with status 1.
        const bool value = i + 1 < argc;
        if (argument == "--dir" && value) {
            line.Directory = argv[++i];
        } else if (argument == "--add-user" && value) {
            line.AddUser = argv[++i];
        } else if (argument == "--role" && value) {
            line.Role = argv[++i];
        } else if (argument == "--groups" && value) {
            line.Groups = argv[++i];
        } else if (argument == "--version") {
            std::cout << "SonvexOffice " << Protocol::Version << '\n';
            // Leaves at once, so arguments after --version are not looked at.
            return 0;
        } else {
            // The usage goes to stderr in both cases; only the status tells a request for help (0)
            // from a wrong argument (1).
            std::cerr << Usage;
            return argument == "--help" ? 0 : 1;
        }
    }
    try {
        if (!line.AddUser.empty())
            return AddUser(line);
        // Without this check, a forgotten --add-user would start the server instead of changing an
        // account.
        if (!line.Role.empty() || !line.Groups.empty()) {
            std::cerr << "SonvexOffice: --role and --groups go with --add-user\n" << Usage;
            return 1;
        }
        return Serve(argc, argv, line.Directory);
    } catch (const OfficeNotConfigured& nothing) {
        // The package's default: installed, but no broker named yet.
        std::cerr << "SonvexOffice: " << nothing.what() << '\n';
        // Status 0, so whoever started the program does not take the missing setup for a failure,
        // unlike the errors below.
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "SonvexOffice: " << error.what() << '\n';
        return 1;
    }
}

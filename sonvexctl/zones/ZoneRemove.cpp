// zone remove NAME: its units stopped and disabled, its directory moved aside whole, so no music,
// history or log is lost.
#include "Failure.h"
#include "Json.h"
#include "ZoneCommands.h"
#include "ZoneUnits.h"
#include "Zones.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// "20261217-180501", local time: when the zone was removed, in the name it is kept under.
std::string Stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Moves `from` to a new name in `aside`, never over anything there.
std::filesystem::path MoveAside(const std::filesystem::path& from,
                                const std::filesystem::path& aside, const std::string& name) {
    const std::string base = name + "-" + Stamp();
    for (int n = 1; n < 100; ++n) {
        const auto to = aside / (n == 1 ? base : base + "-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return to;
        if (errno != EEXIST)
            throw Failure(ExitCode::BadArguments, "cannot move " + from.string() + " to " +
                                                      to.string() + ": " + std::strerror(errno));
    }
    throw Failure(ExitCode::BadArguments,
                  "too many removed zones named " + base + " in " + aside.string());
}

} // namespace

int RemoveZone(const Options& options, const std::string& name, std::ostream& out) {
    if (!Platform::ValidZoneName(name))
        throw Failure(ExitCode::BadArguments, "\"" + name + "\" is no zone name");
    const auto root = Platform::ZonesRoot();
    const auto directory = root / name;
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error))
        throw Failure(ExitCode::BadArguments,
                      "no zone " + name + " (no " + directory.string() + ")");

    // Stopped before its directory goes, or the service would write into a moved directory.
    const ZoneUnits units(name);
    if (units.SystemdRuns()) {
        try {
            units.StopAll();
        } catch (const Platform::ServiceManagerError& failure) {
            throw Failure(ExitCode::ServiceManager,
                          "zone " + name + " is left as it was: " + failure.what());
        }
    }
    const auto aside = ServiceDirectory(root) / "zones-removed";
    if (!std::filesystem::is_directory(aside, error)) {
        if (::mkdir(aside.c_str(), 0750) != 0 && errno != EEXIST)
            throw Failure(ExitCode::BadArguments,
                          "cannot make " + aside.string() + ": " + std::strerror(errno));
        GiveToServiceUser(aside);
    }
    const auto moved = MoveAside(directory, aside, name);
    if (options.Json)
        out << JsonObject().String("zone", name).String("moved_to", moved.string()).Text() << '\n';
    else
        out << "zone " << name << " removed; its directory, music and history are kept in "
            << moved.string() << '\n';
    return 0;
}

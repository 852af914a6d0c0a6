/*
 * Sends the words of a zone command to the code that adds, lists or removes zones, and turns a
 * zone named in the options into a host and port. The helpers at the end are shared by those
 * commands: one finds the service's directory from the zones' root, the other sets the owner of
 * what they make.
 */
#include "ZoneCommands.h"

#include "Failure.h"
#include "Zones.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* ServiceUser = "sonvex";
constexpr const char* ServiceGroup = "audio";

[[noreturn]] void Usage() {
    throw Failure(ExitCode::BadArguments,
                  "usage: sonvexctl zone add NAME --output PIPELINE [--port N] | zone list | "
                  "zone remove NAME");
}

} // namespace

bool IsZoneCommand(const std::vector<std::string>& words) {
    return !words.empty() && words.front() == "zone";
}

int RunZone(const Options& options, std::ostream& out) {
    const auto& words = options.Words;
    if (words.size() < 2)
        Usage();
    // Passed on whatever its length, since ParseAdd checks the words itself; list and remove must
    // have their exact count here.
    if (words[1] == "add")
        return AddZone(options, words, out);
    if (words[1] == "list" && words.size() == 2)
        return PrintZones(options, out);
    if (words[1] == "remove" && words.size() == 3)
        return RemoveZone(options, words[2], out);
    Usage();
}

void ApplyZone(Options& options) {
    if (options.Zone.empty())
        return;
    try {
        const auto zone = Platform::ReadZone(Platform::ZonesRoot(), options.Zone);
        options.Host = "127.0.0.1";
        options.Port = zone.Port;
    } catch (const Platform::ZoneError& error) {
        throw Failure(ExitCode::BadArguments,
                      std::string(error.what()) + " (sonvexctl zone list lists the zones)");
    }
}

std::filesystem::path ServiceDirectory(const std::filesystem::path& zonesRoot) {
    auto root = std::filesystem::absolute(zonesRoot).lexically_normal();
    // A trailing slash leaves the last part empty and would cost a level: "/srv/app/zones/" first
    // becomes "/srv/app/zones", and its parent "/srv/app" is the result.
    if (root.filename().empty())
        root = root.parent_path();
    return root.parent_path();
}

void GiveToServiceUser(const std::filesystem::path& path) {
    const passwd* user = ::getpwnam(ServiceUser);
    if (user == nullptr)
        return; // no package installed: the files stay the caller's
    const group* audio = ::getgrnam(ServiceGroup);
    const gid_t gid = audio != nullptr ? audio->gr_gid : user->pw_gid;
    // lchown changes a symbolic link itself, not the file it points to.
    if (::lchown(path.c_str(), user->pw_uid, gid) != 0)
        throw Failure(ExitCode::BadArguments, "cannot give " + path.string() + " to " +
                                                  ServiceUser + ": " + std::strerror(errno) +
                                                  " (run sonvexctl zone as root)");
}

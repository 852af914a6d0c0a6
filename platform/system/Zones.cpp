/*
 * Finds and reads zones, each a directory under a common root with a settings.ini that gives its
 * port and output. ReadZone checks the name, then the file, and lets ZoneAt read the settings,
 * reporting failures as ZoneError. ListZones calls ReadZone for each candidate and turns such an
 * error into an entry with Problem set, so one broken zone does not hide the others.
 */
#include "Zones.h"

#include "IniFile.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace Platform {

namespace {

constexpr std::size_t MaxZoneName = 32;
constexpr std::int32_t DefaultServicePort = 775;
constexpr const char* DefaultServiceOutput = "autoaudiosink";

Zone ZoneAt(const std::filesystem::path& directory, std::string name) {
    const IniFile settings((directory / "settings.ini").string());
    const auto port = settings.ReadInteger("MAIN", "port", DefaultServicePort);
    // Checked before the cast to 16 bits, which would wrap silently: 70000 would turn into port
    // 4464.
    if (port < 1 || port > 65535)
        throw ZoneError("zone " + name + ": settings.ini: port=" + std::to_string(port) +
                        " is no port its service can listen on");
    Zone zone;
    zone.Name = std::move(name);
    zone.Directory = directory;
    zone.Port = static_cast<std::uint16_t>(port);
    zone.Output = settings.ReadString("MAIN", "output", DefaultServiceOutput);
    return zone;
}

} // namespace

std::filesystem::path ZonesRoot() {
    // An empty variable counts as not set, so the default root applies.
    if (const char* root = std::getenv("SONVEX_ZONES"); root != nullptr && *root != '\0')
        return root;
    return DefaultZonesRoot;
}

bool ValidZoneName(std::string_view name) noexcept {
    const auto alphanumeric = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    // A leading letter or digit: never read as an option on a command line.
    return !name.empty() && name.size() <= MaxZoneName && alphanumeric(name.front()) &&
           std::all_of(name.begin(), name.end(),
                       [&](char c) { return alphanumeric(c) || c == '-' || c == '_'; });
}

Zone ReadZone(const std::filesystem::path& root, std::string_view name) {
    // Must come before the name is joined to the root: with neither '/' nor '.' allowed, a name
    // such as ".." cannot lead out of it.
    if (!ValidZoneName(name))
        throw ZoneError(
            "\"" + std::string(name) +
            "\" is no zone name: 1 to 32 letters, digits, '-' or '_', the first a letter or digit");
    const auto directory = root / std::string(name);
    std::error_code error;
    // With an error code this call returns false instead of throwing, so a file that cannot be
    // examined is reported as no zone too.
    if (!std::filesystem::is_regular_file(directory / "settings.ini", error))
        throw ZoneError("no zone " + std::string(name) + " (no " +
                        (directory / "settings.ini").string() + ")");
    try {
        return ZoneAt(directory, std::string(name));
    } catch (const ZoneError&) {
        // Passed on unchanged, since the message from ZoneAt already names the zone.
        throw;
    } catch (const std::exception& failure) {
        throw ZoneError("zone " + std::string(name) + ": " + failure.what());
    }
}

std::vector<Zone> ListZones(const std::filesystem::path& root) {
    std::error_code error;
    if (!std::filesystem::exists(root, error)) {
        // A root that cannot be reached (no search permission on a parent) is no missing one.
        if (error)
            throw ZoneError("cannot reach the zones in " + root.string() + ": " + error.message());
        return {};
    }
    std::vector<Zone> zones;
    std::filesystem::directory_iterator entries(root, error);
    if (error)
        throw ZoneError("cannot list the zones in " + root.string() + ": " + error.message());
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        std::error_code ignored;
        // Other entries are skipped without a word: names that break the rule, plain files,
        // directories without settings.ini, and whatever vanishes or cannot be examined meanwhile.
        if (!ValidZoneName(name) || !entry.is_directory(ignored) ||
            !std::filesystem::is_regular_file(entry.path() / "settings.ini", ignored))
            continue;
        try {
            zones.push_back(ReadZone(root, name));
        } catch (const ZoneError& failure) {
            // Only the name, the directory and the reason are filled in; Port and Output hold
            // nothing read from the file, so look at Problem before using them.
            Zone broken;
            broken.Name = name;
            broken.Directory = entry.path();
            broken.Problem = failure.what();
            zones.push_back(std::move(broken));
        }
    }
    // Directory iteration has no fixed order. The comparison goes by character code, so digits
    // come before capitals and capitals before small letters: "Zoo" precedes "attic".
    std::sort(zones.begin(), zones.end(),
              [](const Zone& a, const Zone& b) { return a.Name < b.Name; });
    return zones;
}

} // namespace Platform

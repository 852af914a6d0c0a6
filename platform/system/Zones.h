#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// A zone that cannot be found or read; the text names it and says why.
class ZoneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the zones of a machine live, one application directory each: $SONVEX_ZONES when set
// (tests, a second tree), else the packaged service's directory.
inline constexpr const char* DefaultZonesRoot = "/var/lib/sonvex/zones";
std::filesystem::path ZonesRoot();

// A zone's name is a systemd instance name, a directory name and an MQTT topic level at once:
// 1 to 32 of A-Z, a-z, 0-9, '-' and '_', the first a letter or digit, so none of the three
// can be escaped from and no name reads as an option.
bool ValidZoneName(std::string_view name) noexcept;

// One zone as its settings.ini says.
struct Zone {
    std::string Name;
    std::filesystem::path Directory;
    std::uint16_t Port = 775;
    std::string Output;
    // Why the zone cannot be used (a port out of range); empty when it can. Only ListZones
    // fills it, so one broken zone does not hide the others.
    std::string Problem;
};

// The zone NAME under `root`. Throws ZoneError for a bad name, a missing zone or a port its
// service could not listen on.
Zone ReadZone(const std::filesystem::path& root, std::string_view name);

// Every zone under `root` (directories with a valid name and a settings.ini), by name; none when
// the root is missing. A zone that cannot be read is listed with its Problem. Throws ZoneError when
// the root exists but cannot be listed.
std::vector<Zone> ListZones(const std::filesystem::path& root);

} // namespace Platform

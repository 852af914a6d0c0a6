#pragma once

#include "ServiceManager.h"

#include <optional>
#include <string>
#include <vector>

// The systemd units of one zone: its service and, where installed, its link to the chain's
// broker. Every command goes to systemctl as an argument vector; the name was validated first.
class ZoneUnits {
public:
    explicit ZoneUnits(const std::string& zone);

    // True when a system manager runs here (not in a container or a chroot).
    bool SystemdRuns() const noexcept { return Manager.ManagerReachable(); }

    std::string Service() const { return "sonvex@" + Zone + ".service"; }
    std::string Link() const { return "sonvex-link@" + Zone + ".service"; }

    // Enables and starts the unit. Throws Platform::ServiceManagerError.
    void Start(const std::string& unit) const;
    // Stops and disables those of the zone's units systemd knows. Throws
    // Platform::ServiceManagerError.
    void StopAll() const;
    // True when systemd knows the unit (its file is installed).
    bool Known(const std::string& unit) const noexcept { return Manager.UnitKnown(unit); }
    // The service's ActiveState ("active", "inactive", "failed", ...), or nothing.
    std::optional<std::string> State() const noexcept { return Manager.ActiveState(Service()); }

private:
    std::string Zone;
    Platform::Systemctl Manager;
};

#include "ZoneUnits.h"

#include "Zones.h"

#include <stdexcept>

ZoneUnits::ZoneUnits(const std::string& zone) : Zone(zone) {
    // An instance name is taken as it is by systemd: only names that need no escaping.
    if (!Platform::ValidZoneName(zone))
        throw std::invalid_argument("no zone name: " + zone);
}

void ZoneUnits::Start(const std::string& unit) const {
    Manager.Run({"enable", "--now", unit});
}

void ZoneUnits::StopAll() const {
    // The link first: it talks to the service.
    for (const auto& unit : {Link(), Service()})
        if (Known(unit))
            Manager.Run({"disable", "--now", unit});
}

// zone list: each zone with its port, output, the state systemd has for it and whether its port
// answers the protocol.
#include "Failure.h"
#include "Json.h"
#include "Session.h"
#include "ZoneCommands.h"
#include "ZoneUnits.h"
#include "Zones.h"

#include <algorithm>

namespace {

// A port answers when a service on it sends its state as a new client's is sent.
bool Answers(const Options& options, std::uint16_t port) {
    // A copy, so that the caller's options keep their host, port and timeout. The timeout is cut
    // to 2 seconds at most: 10 seconds become 2, while 500 milliseconds stay. Zones are asked one
    // after another, so silent ones add up.
    Options probe = options;
    probe.Host = "127.0.0.1";
    probe.Port = port;
    probe.Timeout = std::min<std::chrono::milliseconds>(options.Timeout, std::chrono::seconds(2));
    // A refused connection or a timeout is an answer here, not a failure: one dead zone must not
    // end the list.
    try {
        const Session session(probe);
        return !session.State().State.empty();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int PrintZones(const Options& options, std::ostream& out) {
    const auto root = Platform::ZonesRoot();
    std::vector<Platform::Zone> zones;
    try {
        zones = Platform::ListZones(root);
    } catch (const Platform::ZoneError& error) {
        throw Failure(ExitCode::BadArguments, error.what());
    }
    if (zones.empty() && !options.Json)
        out << "no zones in " << root.string() << '\n';
    bool systemd = false;
    // Asked once for the whole list, as the answer does not depend on the zone. ZoneUnits needs a
    // valid name to be made at all, so the first zone lends its own.
    if (!zones.empty())
        systemd = ZoneUnits(zones.front().Name).SystemdRuns();
    for (const auto& zone : zones) {
        // An unusable zone is listed with its reason in place of port and output, and neither
        // systemd nor the port is asked about it.
        if (!zone.Problem.empty()) {
            if (options.Json)
                out << JsonObject()
                           .String("zone", zone.Name)
                           .String("directory", zone.Directory.string())
                           .String("problem", zone.Problem)
                           .Text()
                    << '\n';
            else
                out << zone.Name << " unusable: " << zone.Problem << '\n';
            continue;
        }
        // "unknown" where no systemd runs to say.
        const auto state = systemd ? ZoneUnits(zone.Name).State().value_or("unknown") : "unknown";
        const bool answers = Answers(options, zone.Port);
        if (options.Json)
            out << JsonObject()
                       .String("zone", zone.Name)
                       .Number("port", zone.Port)
                       .String("output", zone.Output)
                       .String("state", state)
                       .Bool("answers", answers)
                       .String("directory", zone.Directory.string())
                       .Text()
                << '\n';
        else
            out << zone.Name << " port=" << zone.Port << " state=" << state
                << " answers=" << (answers ? "yes" : "no") << " output=" << zone.Output << '\n';
    }
    // The status is 0 even when zones are unusable or do not answer; scripts have to read the
    // lines.
    return 0;
}

#pragma once

#include "Broker.h"
#include "ChildProgram.h"
#include "CtlFixture.h"

#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace FleetTest {

// The built SonvexLink: $SONVEX_LINK, or link/SonvexLink of this test's build tree.
std::string LinkExecutable();

// A shop of the chain: the real service (tracks as CtlTest::Shop has them) and its SonvexLink
// on the broker, named `name`, in `groups`; `moreLinkSettings` is added to its link.ini; the
// service has a folder of one track for each of `extraFolders`.
class LinkedShop {
public:
    LinkedShop(std::uint16_t brokerPort, std::string name, const std::vector<std::string>& groups,
               const std::string& moreLinkSettings = {},
               const std::vector<std::string>& extraFolders = {});

    // A zone `zone` of the machine whose link.ini is in `machine`, its application directory
    // `zonesRoot`/`zone` (the real service, as above), and its link `SonvexLink --dir machine
    // --zone zone`; Name is "SHOP/ZONE" of `shop`.
    LinkedShop(const std::string& machine, const std::string& zonesRoot, const std::string& shop,
               const std::string& zone);

    // Starts the link (again, once it has ended).
    void StartLink();
    void StopLink(int signal = SIGTERM);
    std::string LinkLog() const;

    CtlTest::Shop Service;
    std::string Name;
    std::unique_ptr<TestSupport::ChildProgram> Link;

private:
    std::vector<std::string> LinkArguments;
    std::map<std::string, std::string> LinkEnvironment;
};

// A shop whose machine runs zones: the machine's link.ini (shop `name`, in `groups`, with
// `moreLinkSettings`) and its zones' directory; each zone added is a LinkedShop "NAME/ZONE".
class ZonedShop {
public:
    ZonedShop(std::uint16_t brokerPort, std::string name, const std::vector<std::string>& groups,
              const std::string& moreLinkSettings = {});

    LinkedShop& AddZone(const std::string& zone);

    TestSupport::TempDir Machine;
    TestSupport::TempDir Root;
    std::string Name;
    std::vector<std::unique_ptr<LinkedShop>> Zones;
};

} // namespace FleetTest

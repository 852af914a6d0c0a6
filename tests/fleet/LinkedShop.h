#pragma once

#include "Broker.h"
#include "ChildProgram.h"
#include "CtlFixture.h"

#include <csignal>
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

    // Starts the link (again, once it has ended).
    void StartLink();
    void StopLink(int signal = SIGTERM);
    std::string LinkLog() const;

    CtlTest::Shop Service;
    std::string Name;
    std::unique_ptr<TestSupport::ChildProgram> Link;
};

} // namespace FleetTest

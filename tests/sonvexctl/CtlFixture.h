#pragma once

#include "ServerProcess.h"
#include "TempDir.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CtlTest {

// What one run of sonvexctl left.
struct Run {
    std::optional<int> Exit;
    std::string Out;
    std::string Err;
};

// The built sonvexctl: $SONVEX_CTL, or sonvexctl/sonvexctl of this test's build tree.
std::string CtlExecutable();

// sonvexctl as a child process with SONVEX_HOST and SONVEX_PORT removed from its environment
// unless `environment` sets them.
std::unique_ptr<TestSupport::ChildProgram>
StartCtl(const std::vector<std::string>& arguments,
         const std::map<std::string, std::string>& environment = {});

// Runs it to its end (within 30 s).
Run RunCtl(const std::vector<std::string>& arguments,
           const std::map<std::string, std::string>& environment = {});

// The environment of the zone commands on a tree of the test's own: the zones in `zones`, the
// package's default settings from the source tree, `systemctl` standing in for systemd's (a test
// never reaches the machine's own).
std::map<std::string, std::string> ZoneEnvironment(const std::string& zones,
                                                   const std::string& systemctl);

// The real service on a free port in an application directory of its own: volume 30000,
// folder Demo playing ("01 First.wav", "02 Second.wav"), Jazz ("01 Blue.wav", "02 Green.wav"),
// an empty folder Empty, each name of `extraFolders` with one track, an empty schedule;
// `moreSettings` is appended to its settings.ini; `output` is its sound output.
class Shop {
public:
    explicit Shop(const std::vector<std::string>& extraFolders = {},
                  const std::string& moreSettings = {},
                  const std::string& output = "fakesink sync=true");

    // Starts the service (again, once it has ended) and waits until it plays.
    void Restart();

    // sonvexctl -p PORT arguments...
    Run Ctl(std::vector<std::string> arguments) const;

    // The messages of log.txt, time stamps removed.
    std::vector<std::string> Log() const;
    // The command lines the service logged as received.
    std::vector<std::string> CommandsReceived() const;

    // Each line of `jsonLines` read by Python's json module and written back with sorted keys,
    // keeping only `keys` when some are given; fails the test when a line is no JSON.
    std::string Canonical(const std::string& jsonLines, const std::vector<std::string>& keys = {});

    TestSupport::TempDir Root;
    std::uint16_t Port;
    std::unique_ptr<TestSupport::ServerProcess> Server;
};

} // namespace CtlTest

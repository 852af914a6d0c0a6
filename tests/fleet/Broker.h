#pragma once

#include "ChildProgram.h"
#include "TempDir.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace FleetTest {

// A real Mosquitto on 127.0.0.1 and a free port, with its persistence in a directory of its
// own (so a restart keeps the sessions and their queued messages, as a production broker
// does). `extraConfig` is added to its configuration (accounts, ACLs); without it anyone may
// connect.
class Broker {
public:
    explicit Broker(const std::string& extraConfig = {});
    ~Broker();

    // Kills it (SIGKILL: no chance to save), then starts it again on the same port.
    void Kill();
    void Start();

    // Waits until the broker has saved its state to disk after `since` (sessions and their
    // subscriptions survive a kill from then on).
    bool WaitSaved(std::chrono::system_clock::time_point since);

    std::uint16_t Port;
    TestSupport::TempDir Dir;
    std::string Log() const;

private:
    std::string Config;
    std::unique_ptr<TestSupport::ChildProgram> Process;
};

} // namespace FleetTest

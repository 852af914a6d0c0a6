#pragma once

#include "ChildProcess.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Platform {

// The service manager refused or could not be asked.
class ServiceManagerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The systemctl to call: $SONVEX_SYSTEMCTL, or "systemctl" found on PATH.
std::string SystemctlProgram();

// systemd's command-line front end, always run with an argument vector.
class Systemctl {
public:
    explicit Systemctl(std::string program = SystemctlProgram()) : Program(std::move(program)) {}

    // Runs one command; throws ServiceManagerError when it cannot run or does not succeed.
    void Run(const std::vector<std::string>& arguments) const;

    // Runs one command and hands back its status and output. Throws ChildProcessError.
    ChildResult Query(const std::vector<std::string>& arguments) const;

    // True when a system manager answers; "degraded" or "starting" still count as an answer.
    bool ManagerReachable() const noexcept;
    // True when the manager knows a unit file of that name.
    bool UnitKnown(const std::string& unit) const noexcept;
    // The unit's ActiveState, or nothing when it cannot be read.
    std::optional<std::string> ActiveState(const std::string& unit) const noexcept;
    // Queues a start or a stop job without waiting for it; the outcome is not looked at.
    void StartNoBlock(const std::string& unit) const noexcept;
    void StopNoBlock(const std::string& unit) const noexcept;

    std::string Program;
};

// The absolute path of the running executable.
std::string ExecutablePath();

// Tells the service manager about a state change ("READY=1", "STOPPING=1"). Does nothing when
// the process was not started by systemd with Type=notify.
void NotifyServiceManager(const std::string& state) noexcept;

} // namespace Platform

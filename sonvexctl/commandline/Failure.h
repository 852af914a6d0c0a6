#pragma once

#include <stdexcept>
#include <string>

// Exit statuses a script can tell apart.
enum class ExitCode : int {
    Ok = 0,
    BadArguments = 1, // refused before anything was sent, or by the service with its reason
    Unreachable = 2,  // no connection, or the service closed it
    NoEcho = 3,       // the service did not confirm the change in time: it refused or is stuck
    Unheard = 4,      // status: the service should play, but its sound output is lost
    // zone add: the zone is made, but systemd does not run here or did not start it; zone
    // remove: systemd did not stop it, so nothing was moved
    ServiceManager = 5,
};

// An error that ends the program with a message on standard error and its exit status.
class Failure : public std::runtime_error {
public:
    Failure(ExitCode code, const std::string& message) : std::runtime_error(message), Code(code) {}
    ExitCode Code;
};

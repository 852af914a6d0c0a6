#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// A command line that names no known switch or lacks a value.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the service program was asked to do.
struct ServiceCommandLine {
    bool Install = false;
    bool Uninstall = false;
    bool Silent = false;
    bool Version = false; // --version: print the version and end
    // From --dir: absolute, normalised, with a trailing '/'; empty when not given.
    std::string AppDir;
};

// --version, and the switches INSTALL, UNINSTALL and SILENT in any letter case, introduced by "/",
// "-", "--" or nothing, and "--dir DIR". Relative directories are taken from `workingDirectory`
// (empty when it is unknown). Throws UsageError.
ServiceCommandLine ParseServiceCommandLine(const std::vector<std::string>& arguments,
                                           const std::string& workingDirectory);

// One line that names the forms `program` accepts.
std::string ServiceUsage(const std::string& program);

// Runs `registration`, the install or the uninstall the line asks for; a failure goes to `err`
// in the words the service's programs share. Returns the exit status.
int RunRegistration(const ServiceCommandLine& line, const std::function<void()>& registration,
                    std::ostream& err);

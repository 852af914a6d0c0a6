#pragma once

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
    // From --dir: absolute, normalised, with a trailing '/'; empty when not given.
    std::string AppDir;
};

// The switches INSTALL, UNINSTALL and SILENT in any letter case, introduced by "/", "-", "--"
// or nothing, and "--dir DIR". Relative directories are taken from `workingDirectory` (empty
// when it is unknown).
// Throws UsageError.
ServiceCommandLine ParseServiceCommandLine(const std::vector<std::string>& arguments,
                                           const std::string& workingDirectory);

// One line that names the accepted forms.
std::string ServiceUsage();

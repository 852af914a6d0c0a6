#pragma once

#include "TempDir.h"

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// A program run as a child process with its standard output and error in files. argv[0] is
// searched on PATH when it holds no '/'. Variables in `environment` are set (an empty value
// removes the variable). A child still running when the object goes is killed. It runs in
// `workingDirectory` when one is given.
class ChildProgram {
public:
    ChildProgram(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& environment = {},
                 const std::string& workingDirectory = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The exit status once the program has ended within the deadline (128 + signal when a
    // signal ended it), or nothing.
    std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool Running() { return !Wait(std::chrono::milliseconds(0)); }

    void Signal(int signal) const;

    std::string Out() const { return ReadFile(OutPath); }
    std::string Err() const { return ReadFile(ErrPath); }
    const std::string& OutFile() const noexcept { return OutPath; }
    pid_t ProcessId() const noexcept { return Pid; }

private:
    TempDir Files;
    std::string OutPath;
    std::string ErrPath;
    pid_t Pid = 0;
    std::optional<int> Status;
};

} // namespace TestSupport

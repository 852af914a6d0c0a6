#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace Platform {

// A program that could not be started at all (not found, not executable, out of resources).
class ChildProcessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ChildResult {
    // The exit status, or 128 + the signal number when a signal ended the program.
    int ExitStatus = 0;
    // Everything the program wrote to its standard output.
    std::string Output;
};

// Runs argv[0] (searched on PATH when it holds no '/') with exactly these arguments, never
// through a shell, and waits for it. Standard output is captured; standard input and standard
// error are inherited. The child starts with no blocked signals and default signal actions, so
// a caller that blocks or ignores signals does not pass that on. Throws ChildProcessError.
ChildResult RunProgram(const std::vector<std::string>& argv);

} // namespace Platform

#pragma once

#include "ChildProgram.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace TestSupport {

// The built service program: $SONVEX_SERVER, or server/SonvexServer of the build tree this test
// executable belongs to (tests/server/ beside server/).
inline std::string ServerExecutable() {
    if (const char* path = std::getenv("SONVEX_SERVER"); path && *path)
        return path;
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path().parent_path() / "server" / "SonvexServer").string();
}

inline std::vector<std::string> ServerArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{ServerExecutable()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// SonvexServer run as a child process with its standard output and error in files.
class ServerProcess : public ChildProgram {
public:
    ServerProcess(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment = {},
                  const std::string& workingDirectory = {})
        : ChildProgram(ServerArguments(arguments), environment, workingDirectory) {}
};

} // namespace TestSupport

#pragma once

#include "TempDir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace TestSupport {

// The built service program: $SONVEX_SERVER, or server/SonvexServer of the build tree this test
// executable belongs to (tests/server/ beside server/).
inline std::string ServerExecutable() {
    if (const char* path = std::getenv("SONVEX_SERVER"); path && *path)
        return path;
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path().parent_path() / "server" / "SonvexServer").string();
}

// SonvexServer run as a child process with its standard output and error in files. Variables
// in `environment` are set (an empty value removes the variable). A child still running when
// the object goes is killed. It runs in `workingDirectory` when one is given.
class ServerProcess {
public:
    ServerProcess(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment = {},
                  const std::string& workingDirectory = {})
        : OutPath(Files / "stdout"), ErrPath(Files / "stderr") {
        std::vector<std::string> argv{ServerExecutable()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (auto& argument : argv)
            args.push_back(argument.data());
        args.push_back(nullptr);

        std::map<std::string, std::string> merged;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            merged[text.substr(0, equals)] =
                equals == std::string::npos ? "" : text.substr(equals + 1);
        }
        for (const auto& [name, value] : environment) {
            if (value.empty())
                merged.erase(name);
            else
                merged[name] = value;
        }
        std::vector<std::string> envText;
        for (const auto& [name, value] : merged)
            envText.push_back(name + "=" + value);
        std::vector<char*> env;
        for (auto& text : envText)
            env.push_back(text.data());
        env.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!workingDirectory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, OutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, ErrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int error = ::posix_spawn(&Pid, args[0], &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            throw std::runtime_error("cannot start " + argv[0]);
    }

    ~ServerProcess() {
        if (!Status) {
            ::kill(Pid, SIGKILL);
            int status = 0;
            ::waitpid(Pid, &status, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The exit status once the program has ended within the deadline (128 + signal when a
    // signal ended it), or nothing.
    std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!Status) {
            int status = 0;
            const pid_t done = ::waitpid(Pid, &status, WNOHANG);
            if (done == Pid)
                Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (std::chrono::steady_clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Status;
    }

    void Signal(int signal) const { ::kill(Pid, signal); }

    std::string Out() const { return ReadFile(OutPath); }
    std::string Err() const { return ReadFile(ErrPath); }

private:
    TempDir Files;
    std::string OutPath;
    std::string ErrPath;
    pid_t Pid = 0;
    std::optional<int> Status;
};

} // namespace TestSupport

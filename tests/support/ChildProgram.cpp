/*
 * Runs a program as a child process, with stdin empty and its output going to two files, and kills
 * it when the object goes. The constructor spawns it; Wait polls for its end and keeps the exit
 * code in Status, which from then on marks the child as reaped. Signal and the destructor check
 * that mark first, since the system may give a reaped pid to another process.
 */
#include "ChildProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace TestSupport {

ChildProgram::ChildProgram(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& environment,
                           const std::string& workingDirectory)
    : OutPath(Files / "stdout"), ErrPath(Files / "stderr") {
    std::vector<std::string> arguments = argv;
    std::vector<char*> args;
    for (auto& argument : arguments)
        args.push_back(argument.data());
    args.push_back(nullptr);

    // The caller's entries go over the inherited ones; an empty value removes the variable, so
    // {"NOTIFY_SOCKET", ""} unsets it.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        merged[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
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
    // Pointers are taken only once envText is complete, as its growth would move the strings.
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
    const int error = ::posix_spawnp(&Pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // Throwing here skips the destructor, so no kill is sent to a pid that was not set.
    if (error != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
}

ChildProgram::~ChildProgram() {
    if (!Status) {
        ::kill(Pid, SIGKILL);
        int status = 0;
        ::waitpid(Pid, &status, 0);
    }
}

std::optional<int> ChildProgram::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Status) {
        int status = 0;
        const pid_t done = ::waitpid(Pid, &status, WNOHANG);
        // A death by signal reads as in a shell: SIGKILL (9) gives 137. The child is asked before
        // the clock, so even a zero timeout notices one that has ended.
        if (done == Pid)
            Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Status;
}

void ChildProgram::Signal(int signal) const {
    if (!Status)
        ::kill(Pid, signal);
}

} // namespace TestSupport

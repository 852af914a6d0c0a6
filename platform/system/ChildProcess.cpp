/*
 * Starts a program with posix_spawnp, collects its standard output through a pipe and returns it
 * with the exit status. SpawnSetup prepares the child's signals and descriptors, ReadAll drains
 * the pipe and WaitFor reaps the child. The order matters: the parent closes its write end first,
 * or it would never see end of file, and reads before it waits, or a child that filled the pipe
 * would block forever.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

namespace {

// Owns the attributes and file actions of one spawn, so every exit path releases them.
struct SpawnSetup {
    posix_spawnattr_t Attributes;
    posix_spawn_file_actions_t Actions;

    SpawnSetup(int outputRead, int outputWrite) {
        posix_spawnattr_init(&Attributes);
        posix_spawn_file_actions_init(&Actions);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&Attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        // Exec resets caught signals by itself but leaves ignored ones ignored, so these are named
        // to get their default action back.
        for (const int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&Attributes, &defaults);
        // Without these flags posix_spawn ignores both signal sets.
        posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_addclose(&Actions, outputRead);
        // The copy on standard output does not carry O_CLOEXEC, so it survives the exec.
        posix_spawn_file_actions_adddup2(&Actions, outputWrite, STDOUT_FILENO);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&Actions);
        posix_spawnattr_destroy(&Attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::string ReadAll(int fd) {
    std::string output;
    char buffer[4096];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is end of file, which comes once every copy of the write end is closed, also those
        // inherited by the child's own children.
        if (got <= 0)
            return output;
        output.append(buffer, static_cast<std::size_t>(got));
    }
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw ChildProcessError(std::string("cannot wait for a child process: ") +
                                    std::strerror(errno));
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Without WUNTRACED, waitpid reports only children that ended, so a signal is the one case
    // left: SIGKILL, number 9, gives 137.
    return 128 + WTERMSIG(status);
}

} // namespace

ChildResult RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty())
        throw ChildProcessError("no program to run");
    std::vector<char*> arguments;
    for (const auto& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    // The argument vector must end with a null pointer. The other pointers borrow from argv, which
    // outlives the call.
    arguments.push_back(nullptr);

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        throw ChildProcessError(std::string("cannot create a pipe: ") + std::strerror(errno));

    pid_t pid = 0;
    int error = 0;
    {
        SpawnSetup setup(output[0], output[1]);
        error = ::posix_spawnp(&pid, arguments[0], &setup.Actions, &setup.Attributes,
                               arguments.data(), environ);
    }
    ::close(output[1]);
    // posix_spawnp returns the error number itself, so the message is built from `error` and not
    // from errno.
    if (error != 0) {
        ::close(output[0]);
        throw ChildProcessError("cannot run " + argv[0] + ": " + std::strerror(error));
    }
    ChildResult result;
    result.Output = ReadAll(output[0]);
    ::close(output[0]);
    result.ExitStatus = WaitFor(pid);
    return result;
}

} // namespace Platform

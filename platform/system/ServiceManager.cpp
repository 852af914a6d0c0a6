/*
 * Asks systemd for things by running systemctl as a child process, finds the path of the running
 * executable and sends state messages through sd_notify. Every Systemctl method goes through
 * Query, which puts Program in front of the arguments. Run turns failure into an exception, while
 * the noexcept methods turn it into false, an empty optional or silence.
 */
#include "ServiceManager.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace Platform {

namespace {

std::string FirstLine(const std::string& text) {
    // Without a line feed, find returns npos and substr takes the whole text.
    const auto end = text.find('\n');
    std::string line = text.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

} // namespace

std::string SystemctlProgram() {
    const char* program = std::getenv("SONVEX_SYSTEMCTL");
    // A variable that is set but empty counts as not set.
    return program && *program ? program : "systemctl";
}

ChildResult Systemctl::Query(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{Program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv);
}

void Systemctl::Run(const std::vector<std::string>& arguments) const {
    // This text is for error messages only; what runs is Program.
    std::string command = "systemctl";
    for (const auto& argument : arguments)
        command += " " + argument;
    ChildResult result;
    try {
        result = Query(arguments);
    } catch (const ChildProcessError& error) {
        // Converted so that callers of Run meet one exception type, whether the program did not
        // start or ended with a non-zero status.
        throw ServiceManagerError(command + ": " + error.what());
    }
    if (result.ExitStatus != 0)
        throw ServiceManagerError(command + " failed with status " +
                                  std::to_string(result.ExitStatus));
}

bool Systemctl::ManagerReachable() const noexcept {
    try {
        // The exit status only says whether the system is fully up, so the state word decides:
        // "offline" means no systemd is running as the system manager, "unknown" that it
        // could not be asked.
        const auto result = Query({"is-system-running"});
        const std::string state = FirstLine(result.Output);
        // With no word to judge by, only a zero status counts as an answer.
        if (state.empty())
            return result.ExitStatus == 0;
        return state != "offline" && state != "unknown";
    } catch (...) {
        return false;
    }
}

bool Systemctl::UnitKnown(const std::string& unit) const noexcept {
    try {
        return Query({"cat", unit}).ExitStatus == 0;
    } catch (...) {
        return false;
    }
}

std::optional<std::string> Systemctl::ActiveState(const std::string& unit) const noexcept {
    try {
        const auto result = Query({"show", "-p", "ActiveState", unit});
        const std::string line = FirstLine(result.Output);
        const std::string key = "ActiveState=";
        // "ActiveState=active" yields "active". A failed call, another line or an empty value
        // yields nothing.
        if (result.ExitStatus != 0 || line.compare(0, key.size(), key) != 0 ||
            line.size() == key.size())
            return std::nullopt;
        return line.substr(key.size());
    } catch (...) {
        return std::nullopt;
    }
}

void Systemctl::StartNoBlock(const std::string& unit) const noexcept {
    try {
        // A non-zero status is dropped here, and the catch below drops a failure to start
        // systemctl.
        Query({"start", "--no-block", unit});
    } catch (...) {
    }
}

void Systemctl::StopNoBlock(const std::string& unit) const noexcept {
    try {
        Query({"stop", "--no-block", unit});
    } catch (...) {
    }
}

std::string ExecutablePath() {
    std::string path(4096, '\0');
    for (;;) {
        const auto length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            throw ServiceManagerError(std::string("cannot read /proc/self/exe: ") +
                                      std::strerror(errno));
        // readlink cuts a long path without an error and adds no terminator. A result that fills
        // the buffer may be cut, so 4096 bytes read into 4096 leads to another try with 8192.
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void NotifyServiceManager(const std::string& state) noexcept {
    // The 0 keeps NOTIFY_SOCKET in the environment, so later calls still reach the service
    // manager.
    sd_notify(0, state.c_str());
}

} // namespace Platform

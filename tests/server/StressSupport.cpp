/*
 * Prints and stores measured figures, waits for thread and descriptor counts to come down, and
 * keeps a client whose lines are collected on a second thread. That thread reads without holding
 * Lock, then stores a line and its moment under it and wakes the waiters, so both vectors stay
 * equally long. Sending has a mutex of its own and does not wait for readers of the collected
 * lines. Destruction sets the flag, then joins, so the thread is gone before the members it uses.
 */
#include "StressSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

namespace TestSupport {

void RecordFigure(const std::string& name, const std::string& value) {
    std::cout << "[figure] " << name << " = " << value << std::endl;
    const char* path = std::getenv("SONVEX_FIGURES");
    if (path == nullptr || *path == '\0')
        return;
    const std::string line = name + "\t" + value + "\n";
    // One write of a short line with O_APPEND, so test processes running side by side never
    // mix their lines.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

void RecordFigure(const std::string& name, long long value) {
    RecordFigure(name, std::to_string(value));
}

bool SettleTo(int tasks, int descriptors, std::chrono::milliseconds timeout) {
    return WaitFor([&] { return ThreadCount() <= tasks && FdCount() <= descriptors; }, timeout);
}

// Reader is declared last in the class, so the mutexes, the flag and the vectors exist before Run
// starts to use them.
ReadingClient::ReadingClient(std::uint16_t port)
    : Client(std::make_unique<LineClient>(port)), Reader([this] { Run(); }) {}

ReadingClient::~ReadingClient() {
    Stopping = true;
    Reader.join();
}

void ReadingClient::Run() {
    while (!Stopping) {
        // The short timeout bounds how long the destructor's join waits for the flag to be seen.
        auto line = Client->ReadLine(100ms);
        const std::lock_guard guard(Lock);
        if (line) {
            Received.push_back(std::move(*line));
            Moments.push_back(std::chrono::steady_clock::now());
            Arrived.notify_all();
        } else if (Client->WaitClosed(0ms)) {
            PeerClosed = true;
            Arrived.notify_all();
            return;
        }
    }
}

void ReadingClient::Send(std::string_view line) {
    const std::lock_guard guard(SendLock);
    Client->Send(line);
}

std::optional<std::size_t> ReadingClient::WaitLine(const std::string& line, std::size_t from,
                                                   std::chrono::milliseconds timeout) {
    std::unique_lock guard(Lock);
    std::optional<std::size_t> found;
    Arrived.wait_for(guard, timeout, [&] {
        for (std::size_t i = from; i < Received.size(); ++i) {
            if (Received[i] == line) {
                found = i;
                return true;
            }
        }
        from = Received.size();
        // A closed peer ends the wait early; the lines were compared first, so one that came just
        // before the close is still found.
        return PeerClosed;
    });
    return found;
}

std::vector<std::string> ReadingClient::Lines() const {
    const std::lock_guard guard(Lock);
    return Received;
}

std::size_t ReadingClient::Count() const {
    const std::lock_guard guard(Lock);
    return Received.size();
}

std::vector<std::chrono::steady_clock::time_point> ReadingClient::Times() const {
    const std::lock_guard guard(Lock);
    return Moments;
}

bool ReadingClient::Closed() const {
    const std::lock_guard guard(Lock);
    return PeerClosed;
}

} // namespace TestSupport

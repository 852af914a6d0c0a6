#pragma once

#include "ProcessCounts.h"

#include "LineClient.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

// Appends "name<TAB>value" to the file named by SONVEX_FIGURES, if set, so a script can put the
// figures of several runs side by side. The figure also goes to the test's own output.
void RecordFigure(const std::string& name, const std::string& value);
void RecordFigure(const std::string& name, long long value);

// Polls until the thread and descriptor counts are back at (or below) the given ones.
bool SettleTo(int tasks, int descriptors, std::chrono::milliseconds timeout);

// A client whose lines are read on a thread of its own, so that it never stops reading while a
// test does other things. Lines are kept with the moment they arrived.
class ReadingClient {
public:
    explicit ReadingClient(std::uint16_t port);
    ~ReadingClient();
    ReadingClient(const ReadingClient&) = delete;
    ReadingClient& operator=(const ReadingClient&) = delete;

    void Send(std::string_view line);

    // Waits until a line equal to `line` has arrived at or after index `from`; its index.
    std::optional<std::size_t> WaitLine(const std::string& line, std::size_t from = 0,
                                        std::chrono::milliseconds timeout = 20s);

    std::vector<std::string> Lines() const;
    std::size_t Count() const;
    // Arrival moments, one per line.
    std::vector<std::chrono::steady_clock::time_point> Times() const;
    bool Closed() const;

private:
    void Run();

    std::unique_ptr<LineClient> Client;
    mutable std::mutex Lock;
    std::condition_variable Arrived;
    std::vector<std::string> Received;                          // Lock
    std::vector<std::chrono::steady_clock::time_point> Moments; // Lock
    bool PeerClosed = false;                                    // Lock
    std::atomic<bool> Stopping{false};
    std::mutex SendLock;
    std::thread Reader;
};

} // namespace TestSupport

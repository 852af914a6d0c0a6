#pragma once

#include "LineFramer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One TCP connection to the service, read a line at a time with a deadline.
class Connection {
public:
    using Clock = std::chrono::steady_clock;

    // Throws Failure (Unreachable) when no address of the host accepts before the timeout.
    Connection(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Writes the line and its CR LF; throws Failure (Unreachable) when the write fails.
    void Send(std::string_view line);

    // The next line, or nothing when the deadline passes or `wake` (a descriptor, or -1)
    // becomes readable first. Throws Failure (Unreachable) when the service closes.
    std::optional<std::string> ReadLine(Clock::time_point deadline, int wake = -1);

    const std::string& Peer() const noexcept { return PeerName; }

private:
    int Socket = -1;
    std::string PeerName;
    Protocol::LineFramer Framer;
};

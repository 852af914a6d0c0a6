#pragma once

#include "LineFramer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

using namespace std::chrono_literals;

// A blocking test client of the line protocol on 127.0.0.1. Every wait has a deadline, so a
// test that misses an expected line fails instead of hanging.
class LineClient {
public:
    explicit LineClient(std::uint16_t port);
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    // Sends the text followed by CR LF (or exactly the bytes, with SendRaw).
    void Send(std::string_view line);
    void SendRaw(std::string_view bytes);

    // The next line, or nothing when none arrives before the deadline or the peer closed.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 10s);

    // Reads lines until one satisfies `match`; returns every line read, the match last.
    // Fails the current test (and returns what it has) when the deadline passes.
    std::vector<std::string> ReadUntil(const std::function<bool(const std::string&)>& match,
                                       std::chrono::milliseconds timeout = 10s);
    std::vector<std::string> ReadUntilLine(std::string_view line,
                                           std::chrono::milliseconds timeout = 10s);

    // Every line that arrives within `quiet` of the previous one.
    std::vector<std::string> Drain(std::chrono::milliseconds quiet = 500ms);

    // True when the peer has closed the connection (waits up to `timeout` for it).
    bool WaitClosed(std::chrono::milliseconds timeout = 10s);

    void Close();
    int Fd() const noexcept { return Socket; }

private:
    bool Fill(std::chrono::milliseconds timeout);

    int Socket = -1;
    bool PeerClosed = false;
    Protocol::LineFramer Framer;
};

// A socket connected to 127.0.0.1:port, or -1. A positive `receiveBuffer` sets the receive
// buffer (the kernel rounds it up to its minimum) for peers that should read slowly.
int ConnectLoopback(std::uint16_t port, int receiveBuffer = 0);

// Connect attempts until the port accepts or the deadline passes.
bool WaitForPort(std::uint16_t port, std::chrono::milliseconds timeout = 10s);

// A port that was free a moment ago.
std::uint16_t FreePort();

// Polls `condition` every 20 ms until it holds or the deadline passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

} // namespace TestSupport

#pragma once

#include "ChildProgram.h"
#include "TempDir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// A PulseAudio server of the test's own, in a runtime directory of its own, with one null sink
// "meter" standing in for a sound card. The process's PULSE_SERVER points at it while the object
// lives, so GStreamer's pulsesink plays into it.
class PulseServer {
public:
    static constexpr int RecordingRate = 8000;

    PulseServer(); // throws when the server does not come up
    ~PulseServer();

    // Kills the server outright, as a crash would; Start brings a new one up on the same socket.
    void Kill();
    void Start();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // "unix:<socket>", for the server's clients.
    const std::string& Address() const noexcept { return Server; }

    // How the recorder asks for its data: soon (a short latency, so a test hears a sound as it
    // plays), or as parec does by default, which leaves the sink's timing to the players. A
    // recorder that asks for a short latency makes the sound server run the sink in short
    // blocks, and so shortens the silences between streams: a listener's silences are heard
    // with the latter.
    enum class Latency { Short, AsPlayersSet };

    // Records what the null sink plays, mono, 16-bit, at `rate`, until Recorded() is no longer
    // needed or the server goes.
    void StartRecording(int rate = RecordingRate, Latency latency = Latency::Short);
    // The samples recorded so far.
    std::vector<std::int16_t> Recorded() const;

private:
    TempDir Runtime;
    std::string Server;
    std::string SocketPath;
    std::unique_ptr<ChildProgram> Daemon;
    std::unique_ptr<ChildProgram> Recorder;
};

} // namespace TestSupport

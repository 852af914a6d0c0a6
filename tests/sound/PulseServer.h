#pragma once

#include "ChildProgram.h"
#include "TempDir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// What a null sink's monitor has played, recorded by parec (mono, 16-bit) from when it starts.
class SinkRecording {
public:
    // With a short latency unless `asPlayersSet` (see PulseServer::Latency).
    SinkRecording(const std::string& server, const std::string& sink, int rate, bool asPlayersSet);
    // The samples recorded so far.
    std::vector<std::int16_t> Recorded() const;

private:
    std::unique_ptr<ChildProgram> Recorder;
};

// A PulseAudio server of the test's own, in a runtime directory of its own, with null sinks
// standing in for sound cards: one "meter", or those named. The process's PULSE_SERVER points at
// it while the object lives, so GStreamer's pulsesink plays into it (into the first sink unless
// told a device).
class PulseServer {
public:
    static constexpr int RecordingRate = 8000;

    // Throws when the server does not come up.
    explicit PulseServer(std::vector<std::string> sinks = {"meter"});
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

    // Records what the first null sink plays, mono, 16-bit, at `rate`, until Recorded() is no
    // longer needed or the server goes.
    void StartRecording(int rate = RecordingRate, Latency latency = Latency::Short);
    // The samples recorded so far.
    std::vector<std::int16_t> Recorded() const;

    // A recording of the null sink `sink`, for as long as it lives.
    std::unique_ptr<SinkRecording> Record(const std::string& sink, int rate = RecordingRate,
                                          Latency latency = Latency::Short) const;

private:
    TempDir Runtime;
    std::vector<std::string> Sinks;
    std::string Server;
    std::string SocketPath;
    std::unique_ptr<ChildProgram> Daemon;
    std::unique_ptr<SinkRecording> Recorder;
};

} // namespace TestSupport

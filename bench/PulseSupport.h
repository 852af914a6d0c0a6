#pragma once

// A PulseAudio server of the benchmark's own, started as the sound tests start theirs
// (tests/sound/PulseServer): a runtime directory of its own, null sinks standing in for sound
// cards, and parec recording a sink's monitor.
#include "BenchSupport.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Bench {

class PulseServer {
public:
    // The rate of a sound card's output, so that a silence is measured to its sample.
    static constexpr int RecordingRate = 44100;

    // One null sink per name. Throws when the server does not come up.
    explicit PulseServer(const std::vector<std::string>& sinks);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // "unix:<socket>", for the server's clients; open to every user, so a peer that runs as
    // "nobody" can play into it.
    const std::string& Address() const { return Server; }

    // Records what `sink` plays, mono, 16-bit, RecordingRate, into a file, as parec does by
    // default: a recorder that asks for a short latency makes the sound server run the sink
    // in short blocks, and so shortens the very silences between streams it is to measure.
    void StartRecording(const std::string& sink);
    // The samples recorded so far from `sink`.
    std::vector<std::int16_t> Recorded(const std::string& sink) const;

private:
    std::filesystem::path Runtime;
    std::filesystem::path Recordings;
    std::string Server;
    std::unique_ptr<Child> Daemon;
    std::map<std::string, std::unique_ptr<Child>> Recorders;
};

} // namespace Bench

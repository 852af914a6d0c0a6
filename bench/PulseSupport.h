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
    static constexpr int RecordingRate = 8000;

    // One null sink per name. Throws when the server does not come up.
    explicit PulseServer(const std::vector<std::string>& sinks);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // "unix:<socket>", for the server's clients; open to every user, so a peer that runs as
    // "nobody" can play into it.
    const std::string& Address() const { return Server; }

    // Records what `sink` plays, mono, 16-bit, RecordingRate, into a file.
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

#pragma once

// MPD, the Music Player Daemon: the peer the service is measured against, started by the
// benchmark with a configuration of its own.
#include "BenchSupport.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Bench {

// The body of MPD's audio_output block for playing in real time with no sound, as the
// service's "fakesink sync=true": the null output with sync. Its software mixer makes
// "setvol" work and scales samples as the service's volume element does.
inline constexpr const char* MpdNullOutput =
    "type \"null\"\nname \"null\"\nsync \"yes\"\nmixer_type \"software\"";

// The first line of `mpd --version`, e.g. "Music Player Daemon 0.23.12 (0.23.12)".
std::string MpdVersion();

// One connection speaking MPD's protocol.
class MpdClient {
public:
    // Connects and reads the greeting; throws when MPD does not answer.
    explicit MpdClient(std::uint16_t port);
    ~MpdClient();
    MpdClient(const MpdClient&) = delete;
    MpdClient& operator=(const MpdClient&) = delete;

    // Sends a command and reads its answer up to "OK"; the answer's lines, "OK" left out.
    // Throws on "ACK" or when no answer comes within `timeout`.
    std::vector<std::string> Command(std::string_view command,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // For timing: sends a line without reading anything.
    void Send(std::string_view command);
    LineReader& Reader() { return *Lines; }

private:
    int Socket = -1;
    std::unique_ptr<LineReader> Lines;
};

// MPD on 127.0.0.1 and a free port with a music directory of `tracks` (linked), its database,
// state and log in a directory of its own in the data directory. When the benchmark runs as
// root it runs as "nobody", provided that user can read the tracks there.
class Mpd {
public:
    // `output` is the body of the audio_output block.
    Mpd(const std::vector<std::filesystem::path>& tracks, const std::string& output);
    ~Mpd();
    Mpd(const Mpd&) = delete;
    Mpd& operator=(const Mpd&) = delete;

    pid_t Pid() const { return Daemon->Pid(); }
    bool Alive() { return Daemon->Alive(); }
    std::uint16_t Port() const { return ListenPort; }
    bool AsRoot() const { return Root; }

    // Loads the database, queues every track in name order, repeats the queue, sets the
    // volume (0-100) and plays; returns once a track plays. Throws on time-out.
    void PlayAll(int volume, std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    std::filesystem::path Directory;
    std::uint16_t ListenPort = 0;
    bool Root = false;
    std::unique_ptr<Child> Daemon;
};

} // namespace Bench

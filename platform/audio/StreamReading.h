#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace Platform {

// What a network stream has delivered so far, as measured where its decoded audio passes: when
// data came, when it last came after a gap, when it last held sound, and the title it sent.
struct StreamReading {
    using Time = std::chrono::steady_clock::time_point;
    bool Failed = false;       // ended or failed: nothing more will come
    std::optional<Time> Since; // the first data after the last gap (or ever)
    std::optional<Time> Last;  // the last data
    std::optional<Time> Loud;  // the last data above the silence threshold
    std::string Title;         // "artist - title" or "title" from the stream's tags
};

// Whether the text names an http or https resource (the only schemes a stream may use).
bool IsNetworkUri(const std::string& text);

} // namespace Platform

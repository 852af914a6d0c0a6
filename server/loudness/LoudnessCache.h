#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The file a measurement was made on: a file whose size or modification time differs is
// measured again.
struct FileStamp {
    std::int64_t Size = 0;
    std::int64_t Modified = 0; // nanoseconds since the epoch
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file; nothing for anything else or a file that is gone.
std::optional<FileStamp> StampOf(const std::string& path) noexcept;

// One track's measurement.
struct LoudnessEntry {
    FileStamp Stamp;
    std::optional<double> Integrated; // LUFS; nothing: silent, or no audio (played at unity)
    double Peak = 0;                  // dBTP
};

// Track name to measurement, for one folder.
using LoudnessEntries = std::map<std::string, LoudnessEntry>;

// The text of a folder's cache file: a header line, then one line a track (size, modification
// time, loudness or "-", peak, name, separated by tabs, the name last so it may hold anything
// but a line break). Lines that do not read are skipped; a text without the header gives nothing.
LoudnessEntries ParseLoudnessCache(std::string_view text);
std::string FormatLoudnessCache(const LoudnessEntries& entries);

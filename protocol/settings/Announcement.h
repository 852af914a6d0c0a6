#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Announcements as "Announcements.ini" holds them (a section each) and the "ana" line carries
// them (the section's name and its keys on one line: "jingle;file=j.ogg;every_tracks=5").
namespace Protocol {

// One announcement: a message file, when it is due and how it is played.
struct Announcement {
    enum class Trigger { EveryTracks, EveryMinutes, At };
    enum class Mode { Between, Duck };

    std::string Name; // the section's name, as clients and the log see it
    std::string File; // a plain name inside "announcements/"
    Trigger Kind = Trigger::EveryTracks;
    int Every = 0;            // tracks or minutes
    int AtMinute = 0;         // minute of the day, for Trigger::At
    std::uint8_t Days = 0x7F; // bit d for weekday d (0 = Sunday)
    Mode Play = Mode::Between;
    double DuckDb = 12;      // how far the music goes down under a ducked message
    int LatestSeconds = 120; // Trigger::At between tracks: ducked after this long a wait
};

// The most announcements the service keeps.
inline constexpr std::size_t AnnouncementLimit = 256;

using AnnouncementKeys = std::vector<std::pair<std::string, std::string>>;

// The announcement named `name` with these keys (names without regard to case). Throws
// std::invalid_argument, its text the key and value that are wrong (or what is missing), for
// an unknown or unreadable key, a missing file, two triggers or none, or a name that could not
// be written back (empty, longer than 100 bytes, control characters, ";" "=" "[" "]", blanks or
// quotes at either end).
Announcement ReadAnnouncement(const std::string& name, const AnnouncementKeys& keys);

// The argument of an "ana" line; throws as ReadAnnouncement does, also for a key without "=".
Announcement ReadAnnouncementEntry(std::string_view entry);
// The argument of an "ana" line; nothing when it does not read exactly.
std::optional<Announcement> ParseAnnouncementEntry(std::string_view entry);
// The one written form of an "ana" argument.
std::string FormatAnnouncementEntry(const Announcement& a);
// The keys in their written form, in the order they are written.
AnnouncementKeys AnnouncementKeysOf(const Announcement& a);

// A message file's name: one entry of "announcements/", so it can lead nowhere else, and one
// that reads back from the file and the line as written (no "/", "\\", ";", control
// characters, blanks or quotes at either end; not "." or "..").
bool IsPlainFileName(std::string_view name) noexcept;

} // namespace Protocol

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One section of "Announcements.ini": a message file, when it is due and how it is played.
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

struct AnnouncementList {
    std::vector<Announcement> Entries;
    // One line for each section left out, for the log.
    std::vector<std::string> Refused;
};

inline constexpr std::size_t AnnouncementLimit = 256;

// The announcements of an "Announcements.ini" text. A section with a missing, unknown or
// unreadable key, two triggers or none, or a name used before is left out whole.
AnnouncementList ParseAnnouncements(std::string_view text);

// A message file's name: one entry of "announcements/", so it can lead nowhere else.
bool IsPlainFileName(std::string_view name) noexcept;

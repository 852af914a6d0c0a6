#pragma once

#include "Announcement.h"
#include "IniSections.h"

#include <string>
#include <string_view>
#include <vector>

using Protocol::Announcement;

struct AnnouncementList {
    std::vector<Announcement> Entries;
    // One line for each section left out, for the log.
    std::vector<std::string> Refused;
    // The sections left out, as they were read: kept when the file is written again, so a
    // hand-made section with a mistake is not lost.
    std::vector<Platform::IniSection> RefusedSections;
};

// The announcements of an "Announcements.ini" text. A section with a missing, unknown or
// unreadable key, two triggers or none, or a name used before is left out whole.
AnnouncementList ParseAnnouncements(std::string_view text);

// The text of "Announcements.ini" for these announcements, in their written form, followed by
// the sections `kept` as they were.
std::string FormatAnnouncements(const std::vector<Announcement>& entries,
                                const std::vector<Platform::IniSection>& kept = {});

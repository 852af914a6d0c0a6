#pragma once

#include "Announcement.h"
#include "CrossfadeLength.h"
#include "Daypart.h"
#include "Line.h"
#include "Messages.h"
#include "SpecialDay.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One change the service reported, as a watcher shows it.
struct Change {
    enum class Kind {
        Volume,
        State,
        Track,
        Folder,
        Shuffle,
        Crossfade,
        Folders,
        SheduleAdded,
        SheduleDeleted,
        Hours,
        StepSet,
        StepRemoved,
        DateSet,
        DateRemoved,
        AnnouncementSet,
        AnnouncementRemoved,
        Announcing,
        Output,
    };
    Kind Type;
    std::size_t Index = 0; // schedule entry
    std::string Text;      // schedule argument, hours, step or date argument, step or date key
};

// The player's state as the service's lines tell it.
class PlayerState {
public:
    // Applies one received line; gives the changes it made. Repeats of a value (a folder sent
    // twice, the state sent again when another client connects) are no change. Unknown and
    // malformed lines change nothing.
    std::vector<Change> Apply(const Protocol::Line& line);

    std::optional<std::int32_t> Volume;
    std::string State;
    std::string Track;
    std::string Folder;
    bool Shuffle = false;
    // Seconds as the service writes them; a service that says nothing has it off.
    std::string Crossfade = "0";
    std::vector<std::string> Folders;
    // "sha" arguments in schedule order: the position is the entry's number.
    std::vector<std::string> Shedule;
    std::map<int, Protocol::DayHours> Hours; // weekdays that are not open all day
    std::map<Protocol::StepKey, std::int32_t> Steps;
    // The special days by key as written ("--12-25", "2026-12-24"), in the service's order.
    std::map<std::string, Protocol::DateValue> Dates;
    std::vector<Protocol::Announcement> Announcements; // in the service's order
    std::string Announcing;                            // the message that plays now
    // The sound output: "ok", or "lost" and the sound system's reason. The service tells a new
    // client only while it is lost.
    std::string Output = std::string(Protocol::OutputOk);
    std::string ServiceVersion; // empty from a service older than "ver"
    // A stream folder's stream: "live" or "fallback"; empty while no stream folder plays.
    std::string Stream;

    // Whether the service should play (state "ply") but its output is lost.
    bool Unheard() const;

    // The announcement of that name (without regard to case), or nullptr.
    const Protocol::Announcement* FindAnnouncement(std::string_view name) const;

private:
    // A folder list being received: "fcl" begins it, the first line other than "fad" ends it.
    std::optional<std::vector<std::string>> NewFolders;
};

// A line as the service wrote it, cut as a client reads it.
Protocol::Line ReadServiceLine(std::string_view line);

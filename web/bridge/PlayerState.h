#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Everything the service has reported, kept as the arguments of its lines, so that a page that
// opens late gets the whole state as the lines a new client would get.
class TPlayerState {
public:
    // Applies one line from the service; unknown names and malformed numbers change nothing.
    void Apply(std::string_view line);

    // Forgets everything: the service sends it all again at each connect.
    void Clear();

    // The state as the service's lines: volume, folder list, current folder, track, shuffle,
    // crossfade,
    // transport state, schedule, opening hours, volume steps, special days, announcements and the
    // message that plays.
    std::vector<std::string> Snapshot() const;

    const std::vector<std::string>& Folders() const noexcept { return FolderList; }
    // "sha" arguments in schedule order: the index of one is its index in the service.
    const std::vector<std::string>& Shedule() const noexcept { return SheduleList; }
    const std::string& Volume() const noexcept { return VolumeText; }
    const std::string& Track() const noexcept { return TrackText; }
    const std::string& State() const noexcept { return StateText; }
    // Whether the service reported a volume step with this key ("0900", "sat.0900").
    bool HasStep(const std::string& key) const { return Steps.count(key) > 0; }
    // Whether the service reported a special day with this key ("2026-12-24", "--12-25").
    bool HasDate(const std::string& key) const { return Dates.count(key) > 0; }
    // The names of the announcements the service reported, in its order.
    std::vector<std::string> AnnouncementNames() const;
    // The message that plays now, or an empty text.
    const std::string& Announcing() const noexcept { return AnnouncingText; }
    // The sound output as the service last reported it ("lost REASON", "ok"), or empty.
    const std::string& Output() const noexcept { return OutputText; }

private:
    bool HaveVolume = false;
    std::string VolumeText;
    std::vector<std::string> FolderList;
    bool HaveFolder = false;
    std::string FolderText;
    std::string TrackText;
    bool HaveShuffle = false;
    std::string ShuffleText;
    std::string CrossfadeText; // the "cfd" argument; empty while the service has said nothing
    bool HaveState = false;
    std::string StateText;
    std::vector<std::string> SheduleList;
    std::map<int, std::string> Hours;         // weekday -> "hrs" argument
    std::map<std::string, std::string> Steps; // step key -> "vsa" argument
    std::map<std::string, std::string> Dates; // special day's key -> "dta" argument
    struct KeptAnnouncement {
        std::string Name;  // as the service spells it; one per name without regard to case
        std::string Entry; // the "ana" argument
    };
    std::vector<KeptAnnouncement> Announcements;
    std::string AnnouncingText;
    std::string OutputText; // the "out" argument; empty while the service has said nothing
    std::string StreamText; // the "stm" argument while a stream folder is chosen, else empty
};

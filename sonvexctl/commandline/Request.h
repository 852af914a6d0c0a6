#pragma once

#include "Daypart.h"
#include "SpecialDay.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// One command of the command line, its arguments read and checked as far as they can be
// without the service's state.
// One window of a weekly schedule: weekday digit 0 (Sunday) .. 6, "HHMM" times, a folder.
struct SheduleWindow {
    int Weekday = 0;
    std::string From;
    std::string To;
    std::string Folder;
};

struct Request {
    enum class Kind {
        Status,
        Transport, // play, pause, stop
        Next,
        Prev,
        Volume,
        Shuffle,
        Crossfade,
        Folders,
        Folder,
        Shedule,
        SheduleAdd,
        SheduleDelete,
        SheduleReplace,
        Watch,
        Hours,
        HoursSet,
        Steps,
        StepSet,
        StepDelete,
        Dates,
        DateSet,
        DateDelete,
        History,
        Announcements,
        AnnounceAdd,
        AnnounceDelete,
        AnnouncePlay,
    };
    Kind Type = Kind::Status;

    std::string State; // "ply", "pau" or "sto" for Transport

    // Volume: a level, or a step up or down from the current one; in percent of 65535 or not.
    bool Relative = false;
    bool Percent = false;
    std::int32_t Amount = 0; // negative for a step down

    bool Shuffle = false;
    std::chrono::milliseconds Crossfade{0};

    std::string Folder; // Folder, SheduleAdd

    // SheduleAdd: weekday digit 0 (Sunday) .. 6, start and end as "HHMM".
    int Weekday = 0;
    std::string From;
    std::string To;

    // SheduleDelete: the entry's number, or -1 for the entry of Weekday, From and To.
    std::int32_t Index = 0;

    // SheduleReplace: the whole week as it is to be, windows of one day never touching.
    std::vector<SheduleWindow> Week;

    Protocol::HoursSetting Hours; // HoursSet
    // StepSet, StepDelete; StepSet's volume is Amount, in percent when Percent is set.
    Protocol::StepKey Step;
    Protocol::DateSetting Date; // DateSet; DateDelete uses its key

    // History: the dates YYYY-MM-DD as given, none, FROM, or FROM and TO.
    std::vector<std::string> Dates;
    std::string Announcement;     // AnnounceDelete, AnnouncePlay: the name; AnnounceAdd: the entry
    std::string AnnouncementName; // AnnounceAdd
};

// Throws Failure (BadArguments) with a message naming what is wrong. Without `raw`, a bare
// volume level from 1 to 99 is refused: cron cuts "vol 30%" to "vol 30" unless it is written
// "30\%".
Request ParseRequest(const std::vector<std::string>& words, bool raw);

// Whether a request changes something at the service: the commands a shop takes from afar
// (status, lists, watch and history change nothing).
bool IsChange(Request::Kind kind) noexcept;

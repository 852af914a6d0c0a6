/*
 * Folds the service's protocol lines into one stored state and writes that state out again as
 * lines. Apply() takes the lines one by one and keeps their arguments, mostly as the text that
 * came, so Snapshot() only has to put the names back in front. A Have flag that is false, or an
 * empty text, marks what was not reported, and Snapshot() leaves most such items out. Clear()
 * returns everything to that condition.
 */
#include "PlayerState.h"
#include "CrossfadeLength.h"

#include "Announcement.h"
#include "Daypart.h"
#include "Integer.h"
#include "Line.h"
#include "Messages.h"
#include "SpecialDay.h"

#include <algorithm>

using namespace Protocol;

void TPlayerState::Apply(std::string_view text) {
    // The argument limit depends on the command, so the name is read off the front before the line
    // is split. A line shorter than three characters gives a shorter view and does not throw.
    const Line line = SplitLine(text, ClientArgumentLimit(text.substr(0, 3)));
    const std::string& name = line.Name;
    const std::string& argument = line.Argument;
    if (name == MsgVolume) {
        try {
            // A bad number throws before either member is assigned, so the last good volume stays.
            VolumeText = IntToStr(StrToInt(argument));
            HaveVolume = true;
        } catch (const ConvertError&) {
        }
    } else if (name == MsgFolderListClear) {
        // Only the list is emptied; FolderText keeps the current folder until a line replaces it.
        FolderList.clear();
    } else if (name == MsgFolderAdd) {
        FolderList.push_back(argument);
    } else if (name == MsgFolderCurrent) {
        FolderText = argument;
        HaveFolder = true;
    } else if (name == MsgTrack) {
        TrackText = argument;
    } else if (name == MsgShuffle) {
        ShuffleText = argument;
        HaveShuffle = true;
    } else if (name == MsgCrossfade) {
        // Stored in the form FormatCrossfade() gives, not as it came; a length that does not parse
        // leaves the old one.
        if (const auto length = ParseCrossfade(argument))
            CrossfadeText = FormatCrossfade(*length);
    } else if (name == MsgState) {
        StateText = argument;
        HaveState = true;
    } else if (name == MsgSheduleAdd) {
        SheduleList.push_back(argument);
    } else if (name == MsgSheduleDelete) {
        try {
            // Later entries move down by one, as with three entries deleting 0 makes the old 1 the
            // new 0. An index of 3 or -1 would delete nothing there.
            const auto index = StrToInt(argument);
            if (index >= 0 && static_cast<std::size_t>(index) < SheduleList.size())
                SheduleList.erase(SheduleList.begin() + index);
        } catch (const ConvertError&) {
        }
    } else if (name == MsgHours) {
        if (const auto setting = ParseHoursArgument(argument)) {
            // A day open all day is kept as no entry, so Snapshot() sends no line for it.
            if (setting->Hours.Type == DayHours::Kind::AllDay)
                Hours.erase(setting->Weekday);
            else
                Hours[setting->Weekday] = argument;
        }
    } else if (name == MsgStepSet) {
        try {
            // The key is formatted from the parsed value, as it is on removal, so both reach the
            // same entry however the argument was written.
            if (const auto step = ParseStepArgument(argument))
                Steps[FormatStepKey(step->Key)] = argument;
        } catch (const ConvertError&) {
        }
    } else if (name == MsgStepRemove) {
        if (const auto key = ParseStepKey(argument))
            Steps.erase(FormatStepKey(*key));
    } else if (name == MsgDateSet) {
        if (const auto date = ParseDateArgument(argument))
            Dates[FormatDateKey(date->Key)] = argument;
    } else if (name == MsgDateRemove) {
        if (const auto key = ParseDateKey(argument))
            Dates.erase(FormatDateKey(*key));
    } else if (name == MsgAnnounceAdd) {
        // An entry that does not read is left alone, as the desktop client leaves it.
        if (const auto announcement = ParseAnnouncementEntry(argument)) {
            // A known name is replaced in its place, which keeps the order; "Jingle" after
            // "jingle" takes over the entry and its spelling.
            const auto same = std::find_if(Announcements.begin(), Announcements.end(),
                                           [&](const KeptAnnouncement& kept) {
                                               return EqualNoCase(kept.Name, announcement->Name);
                                           });
            if (same != Announcements.end())
                *same = {announcement->Name, argument};
            else
                Announcements.push_back({announcement->Name, argument});
        }
    } else if (name == MsgAnnounceDelete) {
        std::erase_if(Announcements, [&](const KeptAnnouncement& kept) {
            return EqualNoCase(kept.Name, argument);
        });
    } else if (name == MsgAnnounce) {
        AnnouncingText = argument;
    } else if (name == MsgOutput) {
        OutputText = argument;
    } else if (name == MsgStream) {
        // The off word becomes an empty text, which Snapshot() reads as no stream.
        StreamText = argument == StreamOffWord ? std::string() : argument;
    }
}

std::vector<std::string> TPlayerState::AnnouncementNames() const {
    std::vector<std::string> names;
    for (const auto& kept : Announcements)
        names.push_back(kept.Name);
    return names;
}

// Assigning a new object resets the Have flags together with the values.
void TPlayerState::Clear() {
    *this = TPlayerState();
}

std::vector<std::string> TPlayerState::Snapshot() const {
    std::vector<std::string> lines;
    if (HaveVolume)
        lines.push_back(BuildLine(MsgVolume, VolumeText));
    // Sent even when there are no folders, so that a receiver drops an older list before the adds.
    lines.push_back(BuildLine(MsgFolderListClear));
    for (const auto& folder : FolderList)
        lines.push_back(BuildLine(MsgFolderAdd, folder));
    if (HaveFolder)
        lines.push_back(BuildLine(MsgFolderCurrent, FolderText));
    // Has no flag, so it is sent with an empty text too.
    lines.push_back(BuildLine(MsgTrack, TrackText));
    if (HaveShuffle)
        lines.push_back(BuildLine(MsgShuffle, ShuffleText));
    if (!CrossfadeText.empty())
        lines.push_back(BuildLine(MsgCrossfade, CrossfadeText));
    if (HaveState)
        lines.push_back(BuildLine(MsgState, StateText));
    for (const auto& entry : SheduleList)
        lines.push_back(BuildLine(MsgSheduleAdd, entry));
    for (const int day : WeekOrder) // Monday first, as the service lists them
        if (const auto hours = Hours.find(day); hours != Hours.end())
            lines.push_back(BuildLine(MsgHours, hours->second));
    // Steps and special days come out sorted by key text, not in the order they were reported.
    for (const auto& [key, step] : Steps)
        lines.push_back(BuildLine(MsgStepSet, step));
    for (const auto& [key, date] : Dates)
        lines.push_back(BuildLine(MsgDateSet, date));
    for (const auto& kept : Announcements)
        lines.push_back(BuildLine(MsgAnnounceAdd, kept.Entry));
    // Only while one plays, as the service tells a new client.
    if (!AnnouncingText.empty())
        lines.push_back(BuildLine(MsgAnnounce, AnnouncingText));
    // Only while it is lost, as the service tells a new client.
    if (OutputText.starts_with(std::string(OutputLostWord) + " "))
        lines.push_back(BuildLine(MsgOutput, OutputText));
    // Only while a stream folder is chosen, as the service tells a new client.
    if (!StreamText.empty())
        lines.push_back(BuildLine(MsgStream, StreamText));
    return lines;
}

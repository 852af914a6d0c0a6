/*
 * Keeps a picture of the player by applying the service's lines one at a time. ReadServiceLine
 * cuts a raw line into name and argument, and Apply picks the branch for that name, updates the
 * fields and returns what a watcher should show. Folder lists span several lines, so they gather
 * in NewFolders and replace Folders only when complete.
 */
#include "PlayerState.h"

#include "Integer.h"
#include "Messages.h"

Protocol::Line ReadServiceLine(std::string_view line) {
    const auto name = line.substr(0, 3);
    // The history's answer is no part of the older messages' limits: a record comes whole.
    const bool history = name == Protocol::MsgHistoryLine || name == Protocol::MsgHistoryEnd ||
                         name == Protocol::MsgHistoryRefused;
    return Protocol::SplitLine(line, history ? Protocol::MaxLineLength
                                             : Protocol::ClientArgumentLimit(name));
}

namespace {

// Reports only a real difference. The change carries just its kind, so the new value has to be
// read from the field.
template <typename T>
void Set(std::vector<Change>& changes, T& field, const T& value, Change::Kind kind) {
    if (field != value) {
        field = value;
        changes.push_back({kind, 0, {}});
    }
}

} // namespace

// The pointer leads into the vector, so adding or erasing an announcement can leave it dangling.
const Protocol::Announcement* PlayerState::FindAnnouncement(std::string_view name) const {
    for (const auto& a : Announcements)
        if (Protocol::EqualNoCase(a.Name, name))
            return &a;
    return nullptr;
}

bool PlayerState::Unheard() const {
    return State == Protocol::StatePlay && Output != Protocol::OutputOk;
}

std::vector<Change> PlayerState::Apply(const Protocol::Line& line) {
    namespace P = Protocol;
    std::vector<Change> changes;
    const auto& name = line.Name;
    const auto& argument = line.Argument;
    // Collected without a change while a list is open. A "fad" with no list open matches no branch
    // below and is dropped.
    if (name == P::MsgFolderAdd && NewFolders) {
        NewFolders->push_back(argument);
        return changes;
    }
    // The line that ends the list is still handled itself: "fcl", two "fad" and then a new volume
    // give a Folders change followed by a Volume change, both from the last line.
    if (NewFolders) {
        Set(changes, Folders, *NewFolders, Change::Kind::Folders);
        NewFolders.reset();
    }
    // Numbers are converted before the field is touched, so a ConvertError leaves the old value in
    // place.
    try {
        if (name == P::MsgVolume)
            Set(changes, Volume, std::optional(P::StrToInt(argument)), Change::Kind::Volume);
        else if (name == P::MsgFolderListClear)
            NewFolders.emplace();
        else if (name == P::MsgFolderCurrent)
            Set(changes, Folder, argument, Change::Kind::Folder);
        else if (name == P::MsgTrack) {
            // Every "tra" is a track made current, even one of the same name.
            Track = argument;
            changes.push_back({Change::Kind::Track, 0, {}});
        } else if (name == P::MsgShuffle)
            Set(changes, Shuffle, P::StrToInt(argument) == 1, Change::Kind::Shuffle);
        else if (name == P::MsgState)
            Set(changes, State, argument, Change::Kind::State);
        else if (const auto length = P::ParseCrossfade(argument); name == P::MsgCrossfade && length)
            Set(changes, Crossfade, P::FormatCrossfade(*length), Change::Kind::Crossfade);
        else if (name == P::MsgSheduleAdd) {
            Shedule.push_back(argument);
            changes.push_back({Change::Kind::SheduleAdded, Shedule.size() - 1, argument});
        } else if (name == P::MsgSheduleDelete) {
            const auto index = P::StrToInt(argument);
            // The sign is tested first, because a negative index cast to size_t would become a
            // huge number.
            if (index >= 0 && static_cast<std::size_t>(index) < Shedule.size()) {
                const auto at = Shedule.begin() + index;
                // The entry is copied into the change before erase removes it. With A, B, C and
                // index 1, the change holds 1 and B, and C moves to position 1.
                changes.push_back(
                    {Change::Kind::SheduleDeleted, static_cast<std::size_t>(index), *at});
                Shedule.erase(at);
            }
        } else if (name == P::MsgHours) {
            if (const auto hours = P::ParseHoursArgument(argument)) {
                if (hours->Hours.Type == P::DayHours::Kind::AllDay)
                    Hours.erase(hours->Weekday);
                else
                    Hours[hours->Weekday] = hours->Hours;
                // Text is written back from the parsed value, not copied from the line, so
                // watchers see one uniform form.
                changes.push_back({Change::Kind::Hours, 0, P::FormatHoursArgument(*hours)});
            }
        } else if (name == P::MsgStepSet) {
            if (const auto step = P::ParseStepArgument(argument)) {
                Steps[step->Key] = step->Volume;
                changes.push_back({Change::Kind::StepSet, 0, P::FormatStepArgument(*step)});
            }
        } else if (name == P::MsgAnnounceAdd) {
            if (const auto a = P::ParseAnnouncementEntry(argument)) {
                const auto* known = FindAnnouncement(a->Name);
                // A known name is overwritten in place and keeps its position; the pointer is
                // const, so its distance from data() serves as the index.
                if (known != nullptr)
                    Announcements[static_cast<std::size_t>(known - Announcements.data())] = *a;
                else
                    Announcements.push_back(*a);
                changes.push_back({Change::Kind::AnnouncementSet, 0, argument});
            }
        } else if (name == P::MsgAnnounceDelete) {
            if (const auto* known = FindAnnouncement(argument)) {
                // Must come before erase, which invalidates known. The text is the stored
                // spelling: removing "GONG" where "Gong" is stored reports "Gong".
                changes.push_back({Change::Kind::AnnouncementRemoved, 0, known->Name});
                Announcements.erase(Announcements.begin() + (known - Announcements.data()));
            }
        } else if (name == P::MsgVersion) {
            // Version and stream are stored without a change, so a watcher is not told of them.
            ServiceVersion = argument;
        } else if (name == P::MsgStream) {
            Stream = argument == P::StreamOffWord ? std::string() : argument;
        } else if (name == P::MsgOutput) {
            Set(changes, Output, argument, Change::Kind::Output);
        } else if (name == P::MsgAnnounce) {
            Set(changes, Announcing, argument, Change::Kind::Announcing);
        } else if (name == P::MsgDateSet) {
            if (const auto date = P::ParseDateArgument(argument)) {
                // Keys sort as text, and "-" comes before digits, so "--12-25" stands ahead of
                // "2026-12-24".
                Dates[P::FormatDateKey(date->Key)] = date->Value;
                changes.push_back({Change::Kind::DateSet, 0, P::FormatDateArgument(*date)});
            }
        } else if (name == P::MsgDateRemove) {
            // The key is parsed and formatted again to match the form used when storing; removing
            // a date that is not there reports nothing.
            if (const auto key = P::ParseDateKey(argument);
                key && Dates.erase(P::FormatDateKey(*key)) > 0)
                changes.push_back({Change::Kind::DateRemoved, 0, P::FormatDateKey(*key)});
        } else if (name == P::MsgStepRemove) {
            if (const auto key = P::ParseStepKey(argument); key && Steps.erase(*key) > 0)
                changes.push_back({Change::Kind::StepRemoved, 0, P::FormatStepKey(*key)});
        }
    } catch (const P::ConvertError&) {
        // A number that is no number: the line is left out, as the window does.
    }
    return changes;
}

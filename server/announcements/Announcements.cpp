/*
 * Decides when announcements are due and holds them in a queue until the player can take them.
 * TrackEnded and Check move the counts and put due entries into Pending; TakeBetween and
 * TakeDucked take them out, one at a time. Counts runs parallel to Entries and Pending refers to
 * Entries by index, so the three have to change together, as Configure and Replace do. These
 * belong to the player thread without a lock; only Current and Lines are shared with other
 * threads.
 */
#include "Announcements.h"

#include "Daypart.h"
#include "IniSections.h"
#include "Line.h"
#include "Messages.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

constexpr WallMinute PerDay = 24 * 60;

// The first entry with the key decides, and its whole value has to be a number: "12x" gives
// nothing, just like a missing key.
std::optional<WallMinute> ReadMinute(const std::vector<Platform::IniEntry>& entries,
                                     std::string_view key) {
    for (const auto& entry : entries) {
        if (!Protocol::EqualNoCase(entry.Key, key))
            continue;
        WallMinute value = 0;
        const auto* end = entry.Value.data() + entry.Value.size();
        const auto result = std::from_chars(entry.Value.data(), end, value);
        if (result.ec == std::errc() && result.ptr == end)
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

// Only the value that belongs to the trigger's kind is compared, so a change of file, days or play
// mode does not reset the counts.
bool SameTrigger(const Announcement& a, const Announcement& b) noexcept {
    if (a.Kind != b.Kind)
        return false;
    return a.Kind == Announcement::Trigger::At ? a.AtMinute == b.AtMinute : a.Every == b.Every;
}

} // namespace

void Announcements::Configure(std::vector<Announcement> entries, std::string_view state,
                              WallMinute now) {
    Entries = std::move(entries);
    // The last field is the start minute: an `at=` minute up to and including it does not fire.
    Counts.assign(Entries.size(), Count{0, now, std::nullopt, now});
    const auto saved = Platform::ReadSections(state);
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        const auto found = std::find_if(saved.begin(), saved.end(), [&](const auto& section) {
            return section.Name == Entries[i].Name;
        });
        if (found == saved.end())
            continue;
        auto& count = Counts[i];
        // Limits a count saved under a larger `every`: a saved 9 with `every` now 5 becomes 5, and
        // the next track end makes it due.
        if (const auto tracks = ReadMinute(found->Entries, "tracks"))
            count.Tracks = static_cast<int>(std::clamp<WallMinute>(*tracks, 0, Entries[i].Every));
        // The saved "due" is not read back: what came due before the start is dropped, and
        // the minutes count from the start.
        count.LastFired = ReadMinute(found->Entries, "fired");
    }
    Pending.clear();
    Last = now;
    // The music starts with the service; if it does not, the first look says so.
    WasActive = true;
    PublishLines();
    // Written at once, so the minutes count from this start even when nothing else happens
    // before the next.
    Changed = true;
}

// The new counts and queue are built while the old Entries are still in place, because both are
// looked up through old indexes. Moving Entries earlier would pair counts and waiting messages
// with the wrong announcements.
void Announcements::Replace(std::vector<Announcement> entries, WallMinute now) {
    std::vector<Count> counts;
    std::deque<Waiting> pending;
    for (const auto& a : entries) {
        const auto old = std::find_if(Entries.begin(), Entries.end(), [&](const Announcement& o) {
            return Protocol::EqualNoCase(o.Name, a.Name);
        });
        const auto index = static_cast<std::size_t>(old - Entries.begin());
        const bool same = old != Entries.end() && SameTrigger(*old, a);
        counts.push_back(same ? Counts[index] : Count{0, now, std::nullopt, now});
        counts.back().Tracks = std::min(counts.back().Tracks, std::max(a.Every, 0));
    }
    // Waiting messages get the index their announcement has in the new list and keep the time they
    // began to wait. Those removed or given another trigger drop out.
    for (const auto& w : Pending) {
        const auto stays = std::find_if(entries.begin(), entries.end(), [&](const Announcement& a) {
            return Protocol::EqualNoCase(a.Name, Entries[w.Index].Name) &&
                   SameTrigger(a, Entries[w.Index]);
        });
        if (stays != entries.end())
            pending.push_back({static_cast<std::size_t>(stays - entries.begin()), w.Since});
    }
    Entries = std::move(entries);
    Counts = std::move(counts);
    Pending = std::move(pending);
    if (!Last)
        Last = now;
    Changed = true;
    PublishLines();
}

std::optional<Announcement> Announcements::Find(std::string_view name) const {
    const auto found = std::find_if(Entries.begin(), Entries.end(), [&](const Announcement& a) {
        return Protocol::EqualNoCase(a.Name, name);
    });
    if (found == Entries.end())
        return std::nullopt;
    return *found;
}

void Announcements::PublishLines() {
    std::vector<std::string> lines;
    // The lines are built before the lock is taken, so other threads wait only for the move.
    for (const auto& a : Entries)
        lines.push_back(
            Protocol::BuildLine(Protocol::MsgAnnounceAdd, Protocol::FormatAnnouncementEntry(a)));
    const std::lock_guard guard(Lock);
    Lines = std::move(lines);
}

std::vector<std::string> Announcements::StateLines() const {
    const std::lock_guard guard(Lock);
    return Lines;
}

bool Announcements::DayAllowed(const Announcement& a, WallMinute now) const noexcept {
    // Days is a bit mask, with the number from WeekdayOf as the bit position.
    return (a.Days & (1u << WeekdayOf(now))) != 0;
}

void Announcements::Queue(std::size_t index, Clock::time_point at) {
    // An announcement waits at most once. If it comes due again meanwhile, the first waiting time
    // stays, so its `latest` is not put off.
    const bool waiting = std::any_of(Pending.begin(), Pending.end(),
                                     [&](const Waiting& w) { return w.Index == index; });
    if (!waiting)
        Pending.push_back({index, at});
}

// Tracks are counted outside the opening hours and on other days too; only the queueing depends on
// them. With `every` 3 the count goes 1, 2, then back to 0 as the message comes due, and if it may
// not play then, three more tracks have to end.
void Announcements::TrackEnded(WallMinute now, bool active, Clock::time_point at) {
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        const auto& a = Entries[i];
        if (a.Kind != Announcement::Trigger::EveryTracks)
            continue;
        Changed = true;
        if (++Counts[i].Tracks < a.Every)
            continue;
        Counts[i].Tracks = 0;
        if (active && DayAllowed(a, now))
            Queue(i, at);
    }
}

void Announcements::Check(WallMinute now, bool active, Clock::time_point at) {
    // The previous look is kept in `after`, so the minutes judged below are those later than
    // `after` up to and including `now`. Last moves on even when the music is off, so an `at=`
    // minute passed in that time is not caught up later.
    const auto after = Last;
    Last = now;
    if (!active) {
        Pending.clear();
        WasActive = false;
        return;
    }
    if (!std::exchange(WasActive, true)) {
        // What came due while the music was off is dropped: the minutes count from now.
        for (std::size_t i = 0; i < Entries.size(); ++i)
            if (Entries[i].Kind == Announcement::Trigger::EveryMinutes &&
                Counts[i].LastDue != now) {
                Counts[i].LastDue = now;
                Changed = true;
            }
    }
    // Several looks can fall within one minute; the later ones stop here, so each minute is judged
    // once.
    if (!after || now <= *after) {
        // Set back: every_minutes counts from here, so it does not wait for the lost time.
        for (auto& count : Counts)
            if (count.LastDue > now) {
                count.LastDue = now;
                Changed = true;
            }
        return;
    }
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        const auto& a = Entries[i];
        auto& count = Counts[i];
        if (a.Kind == Announcement::Trigger::EveryMinutes) {
            if (now - count.LastDue < a.Every)
                continue;
            // Counts from this look and not from the exact due minute: with `every` 10, last due
            // at 100 and a look at 113, it comes due once and next at 123. A day that is not
            // allowed uses up the interval as well.
            count.LastDue = now;
            Changed = true;
            if (DayAllowed(a, now))
                Queue(i, at);
        } else if (a.Kind == Announcement::Trigger::At) {
            // The latest of its minutes passed since the last look, on one of its days; a week
            // back holds every one there is.
            for (auto day = DayOf(now); day > DayOf(now) - 8; --day) {
                // Going back by days catches a minute passed just before midnight. With looks at
                // Monday 23:58 and Tuesday 00:03 and `at=` 23:59, Tuesday's minute is still ahead
                // and is skipped, and Monday's is found.
                const WallMinute minute = day * PerDay + a.AtMinute;
                // Days further back give only earlier minutes, so the search can end here.
                if (minute <= *after || minute <= count.Since)
                    break;
                // The weekday is taken from the due minute, not from `now`, which may already be
                // the next day.
                if (minute > now || !DayAllowed(a, minute))
                    continue;
                // After the clock was set back, the same minute falls between two looks again; the
                // stored minute keeps it from firing twice.
                if (count.LastFired != minute) {
                    count.LastFired = minute;
                    Changed = true;
                    Queue(i, at);
                }
                // Only the latest passed minute counts, so a gap of several days queues the
                // message once.
                break;
            }
        }
    }
}

bool Announcements::DueAtTrackEnd() const {
    const bool waiting = std::any_of(Pending.begin(), Pending.end(), [&](const Waiting& w) {
        return Entries[w.Index].Play == Announcement::Mode::Between;
    });
    if (waiting)
        return true;
    // Looks ahead to the track end still to come, which TrackEnded will count: with `every` 3 and
    // two tracks counted, 2 + 1 reaches 3 and the answer is yes.
    for (std::size_t i = 0; i < Entries.size(); ++i)
        if (Entries[i].Kind == Announcement::Trigger::EveryTracks &&
            Entries[i].Play == Announcement::Mode::Between &&
            Counts[i].Tracks + 1 >= Entries[i].Every)
            return true;
    return false;
}

std::optional<Announcement> Announcements::TakeBetween() {
    const auto found = std::find_if(Pending.begin(), Pending.end(), [&](const Waiting& w) {
        return Entries[w.Index].Play == Announcement::Mode::Between;
    });
    if (found == Pending.end())
        return std::nullopt;
    // The index is copied first, because erasing makes `found` invalid.
    const auto index = found->Index;
    Pending.erase(found);
    return Entries[index];
}

std::optional<Announcement> Announcements::TakeDucked(Clock::time_point now) {
    // The queue is searched from the front, so the one waiting longest goes first. An `at=`
    // message between tracks with a `latest` of 120 seconds stays for TakeBetween at first and
    // qualifies here after two minutes.
    const auto found = std::find_if(Pending.begin(), Pending.end(), [&](const Waiting& w) {
        const auto& a = Entries[w.Index];
        return a.Play == Announcement::Mode::Duck ||
               (a.Kind == Announcement::Trigger::At &&
                now - w.Since >= std::chrono::seconds(a.LatestSeconds));
    });
    if (found == Pending.end())
        return std::nullopt;
    const auto index = found->Index;
    Pending.erase(found);
    auto a = Entries[index];
    // Changed on the copy only: this time the message plays over the music, while the entry itself
    // keeps its mode for the next time.
    a.Play = Announcement::Mode::Duck;
    return a;
}

// Writes one section per announcement under its name, in the form Configure reads back. `fired` is
// left out until an `at=` has fired, which reads back as no minute at all.
std::string Announcements::StateText() const {
    std::string text;
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        text += "[" + Entries[i].Name + "]\r\ntracks=" + std::to_string(Counts[i].Tracks) +
                "\r\ndue=" + std::to_string(Counts[i].LastDue) + "\r\n";
        if (Counts[i].LastFired)
            text += "fired=" + std::to_string(*Counts[i].LastFired) + "\r\n";
    }
    return text;
}

bool Announcements::TakeChanged() noexcept {
    // Reading clears the mark, so one change leads to one save.
    return std::exchange(Changed, false);
}

std::string Announcements::Playing() const {
    // The copy is made under the lock, as SetPlaying may replace the name from another thread.
    const std::lock_guard guard(Lock);
    return Current;
}

void Announcements::SetPlaying(std::string name) {
    const std::lock_guard guard(Lock);
    Current = std::move(name);
}

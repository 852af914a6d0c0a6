#pragma once

#include "AnnouncementConfig.h"
#include "WallClock.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// When the announcements are due. The player thread tells it of every track end and of the
// clock on every cycle; what is due waits in a queue until the player can play it: between
// tracks at the next track end, ducked at once. The track counts and the minute an `at=` last
// fired outlive a folder change and, through the state text, a restart; `every_minutes` counts
// from the moment the music plays (again), so nothing comes due the moment it starts.
// A clock set back acts as for the opening hours: nothing fires, and an `at=` that has fired
// does not fire again when its minute comes round a second time.
class Announcements {
public:
    using Clock = std::chrono::steady_clock;

    // --- Player thread. ---

    // The announcements and the state text saved before (empty: none), at start-up.
    void Configure(std::vector<Announcement> entries, std::string_view state, WallMinute now);
    bool Empty() const noexcept { return Entries.empty(); }
    // Replaces the announcements; those that stay (by name) with the same trigger keep their
    // counts and their place in the queue. A new one, or one whose trigger changed, counts
    // from `now`: none of its minutes before it fires.
    void Replace(std::vector<Announcement> entries, WallMinute now);
    const std::vector<Announcement>& All() const noexcept { return Entries; }
    std::optional<Announcement> Find(std::string_view name) const;

    // A track has come to its end while the music plays (`active`: inside the opening hours).
    void TrackEnded(WallMinute now, bool active, Clock::time_point at);
    // The clock on a cycle. While the music is not `active` nothing is due, and what waited
    // is dropped: its moment has passed.
    void Check(WallMinute now, bool active, Clock::time_point at);

    // Whether a message will be played at the end of the current track, so the player must
    // not go on with the next one by itself.
    bool DueAtTrackEnd() const;
    // The next message that waits for a track end.
    std::optional<Announcement> TakeBetween();
    // The next message to play at once over the music: a ducked one, or an `at=` one that
    // has waited for a track end longer than its `latest`.
    std::optional<Announcement> TakeDucked(Clock::time_point now);

    // The counts as the state file holds them, and whether they changed since the last call.
    std::string StateText() const;
    bool TakeChanged() noexcept;

    // --- Any thread. ---

    // The message that plays now (empty: none), for clients that connect.
    std::string Playing() const;
    void SetPlaying(std::string name);
    // An "ana" line for each announcement, for clients that connect.
    std::vector<std::string> StateLines() const;

private:
    struct Count {
        int Tracks = 0;                      // track ends since the last due
        WallMinute LastDue = 0;              // every_minutes: when it was last due
        std::optional<WallMinute> LastFired; // at=: the minute it last fired
        WallMinute Since = 0; // added or its trigger changed then: no earlier minute counts
    };
    struct Waiting {
        std::size_t Index;
        Clock::time_point Since;
    };

    void Queue(std::size_t index, Clock::time_point at);
    bool DayAllowed(const Announcement& a, WallMinute now) const noexcept;

    std::vector<Announcement> Entries;
    std::vector<Count> Counts; // one per entry
    std::deque<Waiting> Pending;
    std::optional<WallMinute> Last;
    // The music played at the last look: every_minutes counts from the moment it plays again.
    bool WasActive = false;
    bool Changed = false;

    void PublishLines();

    /** This lock protects Current and Lines. Never held while taking another lock. */
    mutable std::mutex Lock;
    std::string Current;
    std::vector<std::string> Lines;
};

#pragma once

#include "AudioDevice.h"
#include "CrossfadeLength.h"
#include "TrackPlayer.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Crossfade between tracks ("crossfade" of settings.ini, the "cfd" line): seconds, 0 to 10 with
// up to three decimals, 0 for off. The next track starts that long before the playing one ends
// and the two cross on equal-power curves; a skip crosses over half a second at most. Used on
// the player thread; the length may be read on any thread.
class Crossfade {
public:
    static constexpr std::chrono::milliseconds SkipLongest{500};
    // What an output holds ahead of what is heard: a fade set now is heard that much later, so
    // the fall has to be over that much before the track's end.
    static constexpr std::chrono::milliseconds OutputLead{200};
    // The track's end is looked at every cycle: a crossing begins up to half a cycle early
    // rather than up to a whole one late.
    static constexpr std::chrono::milliseconds EarlyBy{150};
    // A shorter stretch is no crossing: the track ends as without one.
    static constexpr std::chrono::milliseconds Shortest{50};

    std::chrono::milliseconds Length() const noexcept {
        return std::chrono::milliseconds(Milliseconds.load());
    }
    void SetLength(std::chrono::milliseconds length) noexcept { Milliseconds = length.count(); }
    bool On() const noexcept { return Milliseconds.load() > 0; }

    // How long the playing track takes to cross into the next one, when that is to begin now:
    // the set length, shortened to half of a short track and to the time left.
    std::optional<std::chrono::milliseconds> DueAtEnd(TTrackPlayer& player) const;

    // While it lives, the next track change crosses over its stretch; a change that does not
    // come leaves no fade behind for a later one.
    class [[nodiscard]] Change {
    public:
        explicit Change(Crossfade& owner) : Owner(owner) {}
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        Crossfade& Owner;
    };
    Change AtEnd(std::chrono::milliseconds over);
    // A skip: over the set length, half a second at most; a cut with crossfade off.
    Change Skip();

    // At a track change to `path`: when a change asked for a crossing and the player plays,
    // hands the playing track to the device to fade out and has the next open fade in; true
    // then. A skip to the track that plays goes on with it, as without crossfade.
    bool HandOver(TTrackPlayer& player, Platform::AudioDevice& device, const std::string& path,
                  bool playing);

private:
    std::atomic<std::chrono::milliseconds::rep> Milliseconds{0};
    // The change under way: its stretch, whether it is a track's end, and the device told to
    // fade the next open in.
    std::chrono::milliseconds Pending{0};
    bool PendingAtEnd = false;
    Platform::AudioDevice* FadingIn = nullptr;
};

/*
 * Times the crossing between two tracks and carries it through a track change. DueAtEnd only
 * computes a stretch; AtEnd or Skip stores it and returns a guard, and HandOver must run while
 * that guard lives, before the player is given the new file. The guard's destructor clears
 * whatever was not used.
 */
#include "Crossfade.h"

#include <algorithm>
#include <utility>

std::optional<std::chrono::milliseconds> Crossfade::DueAtEnd(TTrackPlayer& player) const {
    if (!On() || !player.Opened || !player.Playing)
        return std::nullopt;
    const auto duration = player.Duration();
    const auto position = player.GetPosition();
    if (!duration || position <= 0 || static_cast<std::uint32_t>(position) >= *duration)
        return std::nullopt;
    const std::chrono::milliseconds length =
        std::min(Length(), std::chrono::milliseconds(*duration / 2));
    const std::chrono::milliseconds left(*duration - static_cast<std::uint32_t>(position));
    // With 4000 ms set, a crossing may begin once 4350 ms or less are left; at 4100 ms left it is
    // cut to 3900.
    if (left > length + OutputLead + EarlyBy)
        return std::nullopt;
    const auto over = std::min(length, left - OutputLead);
    if (over < Shortest)
        return std::nullopt;
    return over;
}

Crossfade::Change::~Change() {
    Owner.Pending = std::chrono::milliseconds(0);
    Owner.PendingAtEnd = false;
    // An open that never came must not fade in a track opened later.
    if (Owner.FadingIn != nullptr)
        std::exchange(Owner.FadingIn, nullptr)->FadeIn(std::chrono::milliseconds(0));
}

Crossfade::Change Crossfade::AtEnd(std::chrono::milliseconds over) {
    Pending = over;
    PendingAtEnd = true;
    return Change(*this);
}

Crossfade::Change Crossfade::Skip() {
    Pending = std::min(Length(), SkipLongest);
    PendingAtEnd = false;
    return Change(*this);
}

bool Crossfade::HandOver(TTrackPlayer& player, Platform::AudioDevice& device,
                         const std::string& path, bool playing) {
    // Without a live guard Pending is zero, so the change is a plain cut. At a track's end the
    // same path is allowed, so a lone track crosses into itself.
    if (Pending < Shortest || !playing || (!PendingAtEnd && path == player.FileName))
        return false;
    const auto over = std::exchange(Pending, std::chrono::milliseconds(0));
    // Success leaves the player with nothing open, so its later Close cannot cut the fading track.
    if (!player.FadeOut(over))
        return false;
    device.FadeIn(over);
    FadingIn = &device;
    return true;
}

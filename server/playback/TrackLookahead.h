#pragma once

#include <optional>
#include <random>
#include <string>
#include <vector>

// With gapless play on, the audio device is told which file follows the current one before it
// ends, so it goes on without a gap. With shuffle the next pick is drawn early and kept, so the
// track that follows is the one the device was told. Used on the player thread only.
class TrackLookahead {
public:
    bool Enabled = false;

    // The entry to follow `current`: the next in order (wrapping round; for a current track no
    // longer listed, the one listed after where it stood), or with shuffle a pick
    // drawn now (as a random choice draws: never the current track while there is another) and
    // kept for the next random choice. Empty when the list is.
    std::string Next(const std::vector<std::string>& tracks, const std::string& current,
                     bool shuffle, std::mt19937& random);

    // The kept pick, when a random choice could still make it (listed, not the current track
    // while there is another); used up either way.
    std::optional<std::string> TakePick(const std::vector<std::string>& tracks,
                                        const std::string& current);

private:
    std::string Pick;
};

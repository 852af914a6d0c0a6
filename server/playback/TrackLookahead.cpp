/*
 * Predicts the following track without changing the current one. A shuffled prediction is kept in
 * Pick until TakePick consumes it, so repeated Next calls agree with the later choice.
 */
#include "TrackLookahead.h"

#include "DirectoryList.h"

#include <algorithm>
#include <utility>

namespace {

// A lone track may follow itself, since nothing else could be drawn.
bool Drawable(const std::vector<std::string>& tracks, const std::string& current,
              const std::string& pick) {
    return std::find(tracks.begin(), tracks.end(), pick) != tracks.end() &&
           (tracks.size() < 2 || pick != current);
}

} // namespace

std::string TrackLookahead::Next(const std::vector<std::string>& tracks, const std::string& current,
                                 bool shuffle, std::mt19937& random) {
    if (tracks.empty())
        return {};
    if (shuffle) {
        // A kept pick is drawn again only once it is delisted or has become the current track.
        if (!Drawable(tracks, current, Pick)) {
            std::uniform_int_distribution<std::size_t> draw(0, tracks.size() - 1);
            std::size_t index = draw(random);
            if (tracks.size() >= 2)
                while (tracks[index] == current)
                    index = draw(random);
            Pick = tracks[index];
        }
        return Pick;
    }
    auto at = std::find(tracks.begin(), tracks.end(), current);
    if (at != tracks.end())
        ++at;
    else // gone meanwhile: the one listed after where it stood
        at = std::upper_bound(tracks.begin(), tracks.end(), current,
                              [](const std::string& a, const std::string& b) {
                                  return Platform::ListedBefore(a, b);
                              });
    return at == tracks.end() ? tracks.front() : *at;
}

std::optional<std::string> TrackLookahead::TakePick(const std::vector<std::string>& tracks,
                                                    const std::string& current) {
    // Emptied before the check, so a rejected pick cannot come back later.
    std::string pick = std::exchange(Pick, std::string());
    if (pick.empty() || !Drawable(tracks, current, pick))
        return std::nullopt;
    return pick;
}

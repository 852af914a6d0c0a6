#include "TrackLookahead.h"

#include <algorithm>
#include <utility>

namespace {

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
    const auto at = std::find(tracks.begin(), tracks.end(), current);
    if (at == tracks.end() || at + 1 == tracks.end())
        return tracks.front();
    return *(at + 1);
}

std::optional<std::string> TrackLookahead::TakePick(const std::vector<std::string>& tracks,
                                                    const std::string& current) {
    std::string pick = std::exchange(Pick, std::string());
    if (pick.empty() || !Drawable(tracks, current, pick))
        return std::nullopt;
    return pick;
}

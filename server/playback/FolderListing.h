#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The playing folder listed afresh each time a track is chosen, so tracks added, replaced or
// removed while the service runs count at once, and files still arriving are left out. Says in
// log lines what changed since the listing before, once per change, not once per track. Used
// on the player thread only.
class FolderListing {
public:
    struct Listing {
        std::vector<std::string> Tracks;
        std::vector<std::string> LogLines;
    };

    // `where` is the folder as the log names it ("music/NAME"); `before` the tracks it had at
    // the last listing, compared only when it is the same folder as then.
    Listing List(const std::string& path, const std::string& where,
                 const std::vector<std::string>& before);

private:
    std::string Where;
    std::size_t Unlisted = 0;
    std::size_t Arriving = 0;
};

/*
 * Lists a folder and compares the result with the previous listing to decide which log lines are
 * worth writing. The tracks to compare come from the caller, while the folder name and the two
 * counts are remembered here between calls.
 */
#include "FolderListing.h"

#include "ArrivingFile.h"
#include "DirectoryList.h"
#include "PlayThread.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace {

// Counts entries of `from` absent from `in`. Both must already be sorted by ListedBefore, or the
// count is wrong.
std::size_t Missing(const std::vector<std::string>& from, const std::vector<std::string>& in) {
    std::vector<std::string> missing;
    std::set_difference(
        from.begin(), from.end(), in.begin(), in.end(), std::back_inserter(missing),
        [](const std::string& a, const std::string& b) { return Platform::ListedBefore(a, b); });
    return missing.size();
}

} // namespace

FolderListing::Listing FolderListing::List(const std::string& path, const std::string& where,
                                           const std::vector<std::string>& before) {
    std::size_t unlisted = 0;
    std::size_t arriving = 0;
    Listing listing;
    listing.Tracks =
        Platform::ListComplete(path, std::chrono::system_clock::now(), &unlisted, &arriving);
    const bool same = where == Where;
    // An empty `before` gives nothing to compare, so a folder's first tracks are not logged as
    // new. One file swapped for another gives two lines, one added and one gone.
    if (same && !before.empty()) {
        if (const auto added = Missing(listing.Tracks, before); added > 0)
            listing.LogLines.push_back("в папке " + where +
                                       " появились новые треки: " + std::to_string(added));
        if (const auto gone = Missing(before, listing.Tracks); gone > 0)
            listing.LogLines.push_back("из папки " + where +
                                       " исчезли треки: " + std::to_string(gone));
    }
    // Only the count is compared: going from 2 to 3 is logged, 2 to 2 with other names is not, and
    // a drop to 0 passes silently but lets a later 2 be logged again.
    if (unlisted > 0 && (!same || unlisted != Unlisted))
        listing.LogLines.push_back(UnlistedNames(unlisted, where));
    if (arriving > 0 && (!same || arriving != Arriving))
        listing.LogLines.push_back(
            "в папке " + where +
            " файлы ещё копируются, не играю их до конца записи: " + std::to_string(arriving));
    Where = where;
    Unlisted = unlisted;
    Arriving = arriving;
    return listing;
}

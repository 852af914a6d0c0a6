/*
 * Answers whether a command id is new from a map of id to expiry second, mirrored in a text file
 * with one "SECONDS ID" line for each id. The constructor loads the file and rewrites it without
 * the expired ids; from then on the map alone decides and the file is only written. FirstTime
 * holds the lock for its whole run, including the disk work.
 */
#include "SeenIds.h"

#include "AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::int64_t Seconds(SeenIds::WallTime time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

} // namespace

SeenIds::SeenIds(std::string path) : Path(std::move(path)) {
    std::ifstream in(Path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::int64_t until = 0;
        std::string id;
        // An id can stand on two lines when it expired and was taken again before a rewrite; the
        // later expiry wins.
        if (fields >> until >> id)
            Until[id] = std::max(Until[id], until);
    }
    Rewrite(std::chrono::system_clock::now());
}

bool SeenIds::FirstTime(const std::string& id, WallTime now, WallTime keepUntil) {
    const std::lock_guard guard(Lock);
    const auto nowSeconds = Seconds(now);
    // An expiry equal to this second still counts as seen. Rewrite drops only smaller ones, so it
    // never forgets an id this test would refuse.
    if (const auto known = Until.find(id); known != Until.end() && known->second >= nowSeconds)
        return false;
    // An expiry one hour ahead is raised to 24 hours, one 48 hours ahead stays.
    const auto until = std::max(Seconds(keepUntil), Seconds(now + Keep));
    Until[id] = until;
    if (now - LastRewrite > std::chrono::hours(1) || Until.size() > MaxIds) {
        // The rewrite writes the whole map, the new id with it, so no append follows.
        Rewrite(now);
        return true;
    }
    // One append of a whole line: a crash leaves at most this line cut, which reads as no id.
    const std::string line = std::to_string(until) + " " + id + "\n";
    const int fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const auto wrote = ::write(fd, line.data(), line.size());
        ::fdatasync(fd);
        ::close(fd);
    }
    return true;
}

// FirstTime calls this with Lock held; the mutex is not recursive, so it must not be taken here.
void SeenIds::Rewrite(WallTime now) {
    const auto nowSeconds = Seconds(now);
    std::erase_if(Until, [&](const auto& entry) { return entry.second < nowSeconds; });
    if (Until.size() > MaxIds) {
        std::vector<std::pair<std::int64_t, std::string>> byAge;
        for (const auto& [id, until] : Until)
            byAge.emplace_back(until, id);
        // Pairs sort by expiry first, so with 100003 ids the three that expire soonest go.
        std::sort(byAge.begin(), byAge.end());
        for (std::size_t i = 0; i < byAge.size() - MaxIds; ++i)
            Until.erase(byAge[i].second);
    }
    std::string text;
    for (const auto& [id, until] : Until)
        text += std::to_string(until) + " " + id + "\n";
    try {
        Platform::ReplaceFile(Path, text);
    } catch (const std::exception&) {
        // The ids stay in memory; the next rewrite tries again.
    }
    LastRewrite = now;
}

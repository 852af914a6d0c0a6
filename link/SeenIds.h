#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

// The ids of the commands taken in the last day (or until their expiry, if later), kept on
// disk, so a command that arrives again (a retransmission, or by its shop's and its group's
// topic both) is applied once only, across restarts too. Each new id is appended to the file
// before the command is applied; the file is rewritten without the old ones at start and
// once an hour.
class SeenIds {
public:
    using WallTime = std::chrono::system_clock::time_point;

    explicit SeenIds(std::string path);

    // True, and the id recorded until `keepUntil` (at least a day), when it was not seen.
    bool FirstTime(const std::string& id, WallTime now, WallTime keepUntil);

    static constexpr std::chrono::hours Keep{24};
    // Ids at most; past it the oldest go first, so a flood cannot fill the disk.
    static constexpr std::size_t MaxIds = 100000;

private:
    void Rewrite(WallTime now);

    std::mutex Lock;
    std::string Path;
    std::unordered_map<std::string, std::int64_t> Until; // id -> seconds since the epoch
    WallTime LastRewrite;
};

#pragma once

#include <chrono>
#include <string>
#include <vector>

// What "sonvexctl fleet ..." asks, read and checked before anything reaches the broker.
//   fleet status [--group G]
//   fleet watch [--group G]
//   fleet history --from D [--to D] [--group G | --shop S]
//   fleet (--shop S | --group G | --all) [--expires SECONDS] COMMAND ARGS...
// S is a shop's one service SHOP, a zone SHOP/ZONE, or every zone of a shop SHOP/+.
struct FleetRequest {
    enum class Kind { Status, Watch, History, Command };
    Kind Type = Kind::Status;

    std::string Shop;
    std::string Group;
    bool All = false;

    // Command: sonvexctl's change command and its arguments, checked as sonvexctl checks them.
    std::vector<std::string> Words;
    // Command: how long the broker may keep it for a shop that is away.
    std::chrono::seconds Expires{600};

    // History: the shops' local days YYYY-MM-DD; To empty for "up to today".
    std::string From;
    std::string To;
};

inline constexpr long MaxExpiresSeconds = 7L * 24 * 3600;

// `words` starts with "fleet". Throws Failure (BadArguments) naming what is wrong.
FleetRequest ParseFleetRequest(const std::vector<std::string>& words, bool raw);

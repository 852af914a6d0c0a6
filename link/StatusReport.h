#pragma once

#include "PlayerState.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// What a shop's retained status topic holds, as JSON:
//   {"shop","zone" (a zone's link only),"service":true|false,"state" (playing, paused,
//   stopped),"track","folder","volume","volume_percent","shuffle",
//    "announcing","hours","in_hours","last_start","longest_track","output","output_reason",
//    "link_version","service_version","groups","time"}
// "service" false (the link cannot reach its service) leaves the player's fields out.
struct StatusFacts {
    std::string Shop;
    std::string Zone; // empty: the machine's one service
    std::vector<std::string> Groups;
    bool ServiceUp = false;
    std::string LastStart; // ISO 8601, or empty when no track start is known
    std::chrono::system_clock::time_point Now;
    // Seconds of the longest track of the playing folder heard to its end, when known.
    std::optional<long> LongestTrack;
};

std::string StatusJson(const StatusFacts& facts, const PlayerState* state);

// Today's opening hours as the page shows them, a special day's before the weekday's: "open",
// "closed" or "HH:MM-HH:MM".
std::string TodaysHours(const PlayerState& state, std::chrono::system_clock::time_point now);

// Whether the shop is inside its opening hours at `now`, by the machine's clock.
bool InHours(const PlayerState& state, std::chrono::system_clock::time_point now);

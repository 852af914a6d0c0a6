#pragma once

#include "Iso8601.h"
#include "ShopRoster.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// When a shop needs a person: the thresholds of "office.ini" and the rules themselves, without
// any state of their own.
struct AlertThresholds {
    // alert_offline=: how long a shop may be offline before it is an alert.
    std::chrono::seconds Offline{120};
    // alert_quiet_margin=: added to the longest track for how long a shop inside its hours may
    // go without a track start.
    std::chrono::seconds QuietMargin{60};
    // alert_track=: the longest track assumed for a shop whose status gives none (a link of
    // an older version, or a folder with no track heard to its end in the last week).
    std::chrono::seconds UnknownTrack{600};
};

// The kinds of alert, as the log and the page name them.
namespace AlertKind {
inline constexpr const char* Offline = "offline"; // no link at the broker
inline constexpr const char* Stopped = "stopped"; // stopped inside its opening hours
inline constexpr const char* Quiet = "quiet";     // inside its hours, no track start for too long
                                                  // (but for a stream that plays live)
inline constexpr const char* Output = "output";   // its sound output is missing
inline constexpr const char* Service = "service"; // online, but its link cannot reach the service
} // namespace AlertKind

struct AlertFinding {
    std::string Kind;
    std::string Detail;
    bool operator==(const AlertFinding&) const = default;
};

// When the office saw a shop go offline, and when it saw its link lose its service; nothing
// while it is not so.
struct AlertSince {
    std::optional<Fleet::WallTime> Offline;
    std::optional<Fleet::WallTime> ServiceAway;
};

// What is wrong with the shop of `facts` at `now`. An offline shop's status is old: only the
// offline rule applies to it. A service its link cannot reach counts after `alert_offline`, as
// an offline shop does. A status without "in_hours" (an older link) raises no rule of the hours.
std::vector<AlertFinding> FindAlerts(const ShopFacts& facts, const AlertSince& since,
                                     Fleet::WallTime now, const AlertThresholds& limits);

// Whether the shop's link is online but says it cannot reach its service.
bool ServiceAway(const ShopFacts& facts);

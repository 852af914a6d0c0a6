#pragma once

#include "AlertLog.h"
#include "AlertRules.h"
#include "ShopRoster.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The alerts of the chain, kept by the office whether or not a page is open: each begins when
// its rule first holds and ends when it no longer does (or the shop is gone from the broker),
// and both are written to the alerts log. Alerts the log left open when the office stopped
// are open again at start and go on, or end at the first check that finds them over; a shop
// that stays offline (or without its service) keeps the time its alert began. Used by the Qt
// thread.
class Alerts {
public:
    using Changed = std::function<void(const Alert&)>;
    Alerts(AlertLog log, AlertThresholds limits, Changed changed);

    // Reads the alerts log once, before the first check.
    void Load();

    // Applies the rules to every station at `now`.
    void Check(const ShopRoster::Stations& shops, Fleet::WallTime now);

    // The open alerts, then those ended of late (the last Kept), latest last.
    std::vector<Alert> List() const;

    static constexpr std::size_t Kept = 200;

private:
    using Key = std::pair<std::string, std::string>; // station, kind
    void Begin(const std::string& station, const AlertFinding& finding, Fleet::WallTime now);
    void End(const Key& key, Fleet::WallTime now);
    void Write(const Alert& alert);

    AlertLog Log;
    AlertThresholds Limits;
    Changed OnChange;
    std::map<Key, Alert> Open;
    std::deque<Alert> Over;
    // Since when each station has been offline, or online without its service.
    std::map<std::string, Fleet::WallTime> OfflineSince;
    std::map<std::string, Fleet::WallTime> AwaySince;
};

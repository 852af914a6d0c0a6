/*
 * Judges one shop's facts against the thresholds and returns what is wrong at that moment. The
 * checks go from the coarsest state to the finest, and each early return keeps later rules from
 * judging fields that mean nothing in that state. How long a shop has been offline or without its
 * service comes in through `since`, which the caller keeps up to date.
 */
#include "AlertRules.h"

namespace {

using Json = nlohmann::json;

std::string Seconds(std::chrono::seconds span) {
    return std::to_string(span.count()) + " s";
}

} // namespace

bool ServiceAway(const ShopFacts& facts) {
    // A status that lacks "service" counts as away. is_object() must come first, since value()
    // throws on JSON that is no object.
    return facts.IsOnline() && facts.Status.is_object() && !facts.Status.value("service", false);
}

std::vector<AlertFinding> FindAlerts(const ShopFacts& facts, const AlertSince& since,
                                     Fleet::WallTime now, const AlertThresholds& limits) {
    std::vector<AlertFinding> found;
    if (!facts.IsOnline()) {
        if (since.Offline && now - *since.Offline >= limits.Offline)
            found.push_back(
                {AlertKind::Offline, "offline since " + Fleet::FormatIso8601(*since.Offline)});
        return found;
    }
    const auto& status = facts.Status;
    if (ServiceAway(facts)) {
        if (since.ServiceAway && now - *since.ServiceAway >= limits.Offline)
            found.push_back({AlertKind::Service, "service unreachable since " +
                                                     Fleet::FormatIso8601(*since.ServiceAway)});
        return found;
    }
    if (!status.is_object())
        return found;
    // A status without "output" counts as having sound, so it raises no alert.
    if (status.value("output", true) == false)
        found.push_back({AlertKind::Output, facts.Text("output_reason")});
    if (!status.value("in_hours", false))
        return found;
    const auto hours = facts.Text("hours");
    if (facts.Text("state") == "stopped") {
        found.push_back({AlertKind::Stopped, "stopped inside its hours " + hours});
        return found;
    }
    // A live stream starts no tracks; the service itself falls back when it stalls or goes
    // quiet, and the fallback's tracks are judged again.
    if (facts.Text("stream") == "live" && facts.Text("state") == "playing")
        return found;
    const auto lastStart = Fleet::ParseIso8601(facts.Text("last_start"));
    if (!lastStart)
        return found;
    const auto longest = status.find("longest_track");
    const auto track =
        longest != status.end() && longest->is_number_integer() && longest->get<long>() > 0
            ? std::chrono::seconds(longest->get<long>())
            : limits.UnknownTrack;
    const auto limit = track + limits.QuietMargin;
    // A longest track of 240 s with a margin of 60 s gives a limit of 300 s: quiet for exactly 300
    // s is still fine, anything longer is an alert.
    if (now - *lastStart > limit)
        found.push_back({AlertKind::Quiet, "no track start since " + facts.Text("last_start") +
                                               " (limit " + Seconds(limit) + ")"});
    return found;
}

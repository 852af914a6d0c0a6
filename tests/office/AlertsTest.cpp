// The office's alert rules on a table of shops, and the alerts they raise: written to the
// alerts log when they begin and end, and taken up again after a restart.
#include "Alerts.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Tests the alert rules at two levels. FindAlerts is given a shop's facts and the times since when
// it has been offline or without its service, and returns the kinds that hold at one moment.
// Alerts is given the whole table of shops again and again, remembers what is open, and reports
// beginnings and endings to a callback and to a log from which a new instance carries on. Times
// are passed in and derived from this fixed moment, so no test sleeps or depends on the real
// clock.
const Fleet::WallTime Now = *Fleet::ParseIso8601("2026-12-17T12:00:00Z");

// An empty `online` means that no flag is known for the shop, which is different from a flag that
// says it is offline.
ShopFacts Shop(std::optional<bool> online, Json status) {
    return {online, std::move(status)};
}

// A status that raises no alert at Now: its last start is two minutes old. Fields in `extra`
// replace those of the same name and add the others, so a case states only what differs.
Json Playing(Json extra = Json::object()) {
    Json status{{"service", true},  {"state", "playing"}, {"hours", "09:00-21:00"},
                {"in_hours", true}, {"output", true},     {"last_start", "2026-12-17T11:58:00Z"}};
    status.update(extra);
    return status;
}

// Playing, its last track begun half a minute before `at`.
Json PlayingAt(Fleet::WallTime at, Json extra = Json::object()) {
    // Replaces any last_start in `extra`. The fixed 11:58 in Playing would be 62 minutes old at
    // Now + 1h and raise a "quiet" alert in tests that are about something else.
    extra["last_start"] = Fleet::FormatIso8601(at - 30s);
    return Playing(std::move(extra));
}

// Keeps the order of the findings, so a table row with two kinds fixes their order too.
std::vector<std::string> Kinds(const std::vector<AlertFinding>& findings) {
    std::vector<std::string> kinds;
    for (const auto& finding : findings)
        kinds.push_back(finding.Kind);
    return kinds;
}

// A line that is not JSON makes parse throw and fails the test, so this suits only logs that
// Alerts wrote itself.
std::vector<Json> LogLines(const std::string& path) {
    std::vector<Json> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(Json::parse(line));
    return lines;
}

} // namespace

TEST(AlertRules, TableOfShops) {
    const AlertThresholds limits; // 120 s offline, 60 s margin, 600 s for an unknown track
    // AwaySince stands last and has a default, so only the rows about a missing service need to
    // give it.
    struct Case {
        const char* Name;
        ShopFacts Facts;
        std::optional<Fleet::WallTime> OfflineSince;
        std::vector<std::string> Expected;
        std::optional<Fleet::WallTime> AwaySince = {};
    };
    // The offline limit is inclusive: 120 s is enough. Quiet is the longest track plus the margin:
    // 600 + 60 = 660 s when unknown, so a start at 11:48:59 (661 s) is quiet and one at 11:49:01
    // (659 s) is not; a track of 180 s gives 240 s. The start at 13:00+02:00 is 11:00 UTC, an hour
    // before Now, so the offset has to be applied.
    const Case cases[] = {
        {"playing in its hours", Shop(true, Playing()), {}, {}},
        {"offline for a minute", Shop(false, Playing()), Now - 60s, {}},
        {"offline for two minutes", Shop(false, Playing()), Now - 120s, {"offline"}},
        {"offline, its old status stopped",
         Shop(false, Playing({{"state", "stopped"}})),
         Now - 30s,
         {}},
        {"no online flag at all", Shop(std::nullopt, Playing()), Now - 300s, {"offline"}},
        {"stopped in its hours", Shop(true, Playing({{"state", "stopped"}})), {}, {"stopped"}},
        {"stopped after hours",
         Shop(true, Playing({{"state", "stopped"}, {"in_hours", false}})),
         {},
         {}},
        {"an older link: no in_hours",
         Shop(true,
              [] {
                  // The hours are still in the status, but without in_hours the rule does not work
                  // them out itself, and a stopped player raises nothing.
                  auto s = Playing({{"state", "stopped"}});
                  s.erase("in_hours");
                  return s;
              }()),
         {},
         {}},
        {"output lost after hours",
         Shop(true, Playing({{"output", false}, {"in_hours", false}})),
         {},
         {"output"}},
        {"output lost and stopped",
         Shop(true, Playing({{"output", false}, {"state", "stopped"}})),
         {},
         {"output", "stopped"}},
        {"no start for 11 min, track unknown",
         Shop(true, Playing({{"last_start", "2026-12-17T11:48:59Z"}})),
         {},
         {"quiet"}},
        {"no start for 10 min 59 s, track unknown",
         Shop(true, Playing({{"last_start", "2026-12-17T11:49:01Z"}})),
         {},
         {}},
        {"a 3 min track, no start for 4 min 1 s",
         Shop(true, Playing({{"longest_track", 180}, {"last_start", "2026-12-17T11:55:59Z"}})),
         {},
         {"quiet"}},
        {"a 3 min track, no start for 3 min 59 s",
         Shop(true, Playing({{"longest_track", 180}, {"last_start", "2026-12-17T11:56:01Z"}})),
         {},
         {}},
        {"paused for an hour in its hours",
         Shop(true, Playing({{"state", "paused"}, {"last_start", "2026-12-17T13:00:00+02:00"}})),
         {},
         {"quiet"}},
        {"a live stream: no track start for an hour",
         Shop(true, Playing({{"stream", "live"}, {"last_start", "2026-12-17T11:00:00Z"}})),
         {},
         {}},
        {"a stream falling back: its tracks judged again",
         Shop(true, Playing({{"stream", "fallback"}, {"last_start", "2026-12-17T11:00:00Z"}})),
         {},
         {"quiet"}},
        {"a live stream paused for an hour",
         Shop(true, Playing({{"stream", "live"},
                             {"state", "paused"},
                             {"last_start", "2026-12-17T11:00:00Z"}})),
         {},
         {"quiet"}},
        {"quiet after hours",
         Shop(true, Playing({{"in_hours", false}, {"last_start", "2026-12-17T06:00:00Z"}})),
         {},
         {}},
        {"no track start known",
         Shop(true,
              [] {
                  // Without a last start there is nothing to measure from, so the shop is not
                  // called quiet.
                  auto s = Playing();
                  s.erase("last_start");
                  return s;
              }()),
         {},
         {}},
        {"service away: nothing of the player is known",
         Shop(true, Json{{"service", false}}),
         {},
         {}},
        {"service away for a minute", Shop(true, Json{{"service", false}}), {}, {}, Now - 60s},
        {"service away for two minutes",
         Shop(true, Json{{"service", false}}),
         {},
         {"service"},
         Now - 120s},
        {"offline, its last status without its service",
         Shop(false, Json{{"service", false}}),
         Now - 120s,
         {"offline"},
         Now - 300s},
    };
    // In the last row the service has been away for 300 s, yet only "offline" is expected: the
    // status of an offline shop is old and is not judged.
    for (const auto& c : cases)
        EXPECT_EQ(Kinds(FindAlerts(c.Facts, {c.OfflineSince, c.AwaySince}, Now, limits)),
                  c.Expected)
            << c.Name;
}

TEST(Alerts, BeginEndAndRestartThroughTheLog) {
    TestSupport::TempDir dir;
    const auto path = dir / "office-alerts.log";
    AlertThresholds limits;
    limits.Offline = 10s;
    std::vector<Alert> changes;
    const auto changed = [&](const Alert& alert) { changes.push_back(alert); };

    ShopRoster::Stations shops;
    // Its old status says it is playing, so "offline" is the only alert it can raise.
    shops["a"] = Shop(false, Playing());
    shops["b"] = Shop(true, Playing({{"state", "stopped"}}));
    {
        Alerts alerts(AlertLog(path), limits, changed);
        alerts.Load();
        // Being stopped needs no waiting time, so "b" is reported in this check, while "a" has
        // only its first sighting noted. That is why "b" comes first in the changes.
        alerts.Check(shops, Now); // "a" seen offline from now on; "b" stopped at once
        alerts.Check(shops, Now + 10s);
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[0].Shop, "b");
        EXPECT_EQ(changes[1].Shop, "a");
        // The beginning is when the shop was first seen offline, not ten seconds later when the
        // threshold was reached.
        EXPECT_EQ(changes[1].Began, Now);
        shops["b"] = Shop(true, Playing());
        alerts.Check(shops, Now + 20s);
        // "a" is still offline, but an alert that merely continues is not reported again: the one
        // new change is the end of "b".
        ASSERT_EQ(changes.size(), 3u);
        EXPECT_EQ(changes[2].Shop, "b");
        EXPECT_EQ(changes[2].Ended, Now + 20s);
    }
    const auto lines = LogLines(path);
    // Ending an alert appends a line and leaves the earlier one as it was, so lines[0] still has
    // "ended" null although that alert is over.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], Json::parse(R"({"shop":"b","kind":"stopped","began":"2026-12-17T12:00:00Z",
        "ended":null,"detail":"stopped inside its hours 09:00-21:00"})"));
    EXPECT_EQ(lines[1]["kind"], "offline");
    EXPECT_EQ(lines[1]["began"], "2026-12-17T12:00:00Z");
    EXPECT_EQ(lines[2]["ended"], "2026-12-17T12:00:20Z");

    // Restarted an hour later: "a" is still offline and its alert goes on from when it began;
    // once back, it ends with that beginning.
    changes.clear();
    // The first instance is gone by now, so what this one knows comes from the log alone.
    Alerts again(AlertLog(path), limits, changed);
    again.Load();
    const auto listed = again.List();
    // The list holds ended alerts as well as open ones, so the caller tells them apart by Ended.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].Shop, "a");
    EXPECT_FALSE(listed[0].Ended);
    EXPECT_EQ(listed[1].Shop, "b");
    EXPECT_TRUE(listed[1].Ended);
    shops["b"] = Shop(true, PlayingAt(Now + 1h));
    again.Check(shops, Now + 1h);
    // The open alert taken from the log is matched to the shop that is still offline, so it
    // neither begins a second time nor ends.
    EXPECT_TRUE(changes.empty());
    shops["a"] = Shop(true, PlayingAt(Now + 1h));
    again.Check(shops, Now + 1h + 5s);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Began, Now);
    EXPECT_EQ(changes[0].Ended, Now + 1h + 5s);
    // A shop gone from the broker ends its alerts too.
    shops.erase("b");
    // Given a fresh start for this check, as the one from an hour ago would make "a" quiet.
    shops["a"] = Shop(true, PlayingAt(Now + 2h));
    shops["c"] =
        Shop(true, PlayingAt(Now + 2h, {{"output", false}, {"output_reason", "no device"}}));
    again.Check(shops, Now + 2h);
    shops.erase("c");
    again.Check(shops, Now + 2h + 1s);
    const auto last = LogLines(path);
    // Three lines from before the restart, then the end of "a" and the beginning and end of "c".
    // Removing "b" adds none, as it had no open alert.
    ASSERT_EQ(last.size(), 6u);
    EXPECT_EQ(last[4]["detail"], "no device");
    EXPECT_EQ(last[5]["shop"], "c");
    EXPECT_EQ(last[5]["ended"], "2026-12-17T14:00:01Z");
}

TEST(Alerts, AnOpenAlertAtStartThatNoLongerHoldsEnds) {
    TestSupport::TempDir dir;
    const auto path = dir / "office-alerts.log";
    // The first line cannot be parsed and must not keep Load from reading the record after it.
    TestSupport::WriteFile(path, "not json\n"
                                 R"({"shop":"a","kind":"stopped","began":"2026-12-17T11:00:00Z",)"
                                 R"("ended":null,"detail":""})"
                                 "\n");
    std::vector<Alert> changes;
    Alerts alerts(AlertLog(path), {}, [&](const Alert& alert) { changes.push_back(alert); });
    alerts.Load();
    ShopRoster::Stations shops;
    shops["a"] = Shop(true, Playing());
    alerts.Check(shops, Now);
    ASSERT_EQ(changes.size(), 1u);
    // The beginning comes from the log, and the end is the time of the check that found the shop
    // playing, since nothing tells when it really recovered.
    EXPECT_EQ(changes[0].Began, Now - 1h);
    EXPECT_EQ(changes[0].Ended, Now);
}

// A link whose service does not answer: the alert begins once it has lasted the offline
// threshold, keeps its beginning across a restart of the office, and ends when the service is
// back.
TEST(Alerts, AServiceItsLinkCannotReachIsAnAlertFromWhenItWasFirstSeen) {
    TestSupport::TempDir dir;
    const auto path = dir / "office-alerts.log";
    AlertThresholds limits;
    limits.Offline = 10s;
    std::vector<Alert> changes;
    const auto changed = [&](const Alert& alert) { changes.push_back(alert); };
    ShopRoster::Stations shops;
    // The online flag is true: the link itself is there, so this must be told apart from
    // "offline", though both use the same threshold.
    shops["a"] = Shop(true, Json{{"service", false}});
    {
        Alerts alerts(AlertLog(path), limits, changed);
        alerts.Load();
        alerts.Check(shops, Now);
        // At 9 s of 10 nothing is raised; at exactly 10 s the alert begins, dated back to the
        // first check.
        alerts.Check(shops, Now + 9s);
        EXPECT_TRUE(changes.empty());
        alerts.Check(shops, Now + 10s);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].Kind, "service");
        EXPECT_EQ(changes[0].Began, Now);
        EXPECT_EQ(changes[0].Detail, "service unreachable since 2026-12-17T12:00:00Z");
    }
    changes.clear();
    Alerts again(AlertLog(path), limits, changed);
    again.Load();
    // The alert is still open in the log, so it is neither raised anew nor dated from this check.
    again.Check(shops, Now + 1h);
    EXPECT_TRUE(changes.empty());
    shops["a"] = Shop(true, PlayingAt(Now + 1h));
    again.Check(shops, Now + 1h + 1s);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Began, Now);
    EXPECT_EQ(changes[0].Ended, Now + 1h + 1s);
}

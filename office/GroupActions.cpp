/*
 * Carries one change from a page to many shops and follows the answers. Start checks the request,
 * records it in the audit log, publishes one command to each station and keeps the action in Open
 * under the command's id. TakeResult finds the action by that id and counts Waiting down. When
 * Waiting reaches zero or the timer fires, Finish records the results, tells the page and drops
 * the action. All of this relies on running in one thread, the one that delivers the feed's
 * messages.
 */
#include "GroupActions.h"

#include "ChangeCheck.h"
#include "WebLog.h"

#include <QTimer>

#include <algorithm>
#include <set>

namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// A missing key gives an empty list, while a wrong type is refused. A request without "stations"
// is therefore turned down later, by Check, as having no shop selected.
std::vector<std::string> Strings(const Json& request, const char* key) {
    const auto found = request.find(key);
    if (found == request.end())
        return {};
    if (!found->is_array())
        throw ActionRefused(std::string(key) + " is no list");
    std::vector<std::string> strings;
    for (const auto& item : *found) {
        if (!item.is_string())
            throw ActionRefused(std::string(key) + " holds something that is no text");
        strings.push_back(item.get<std::string>());
    }
    return strings;
}

// A missing or malformed status gives no groups, and entries that are no text are skipped, so
// MayChange may be asked with an empty list.
std::vector<std::string> StatusGroups(const ShopFacts& facts) {
    std::vector<std::string> groups;
    if (!facts.Status.is_object())
        return groups;
    const auto found = facts.Status.find("groups");
    if (found == facts.Status.end() || !found->is_array())
        return groups;
    for (const auto& group : *found)
        if (group.is_string())
            groups.push_back(group.get<std::string>());
    return groups;
}

} // namespace

GroupActions::GroupActions(FleetFeed& feed, const AuditLog& audit, Reply reply, QObject* parent)
    : QObject(parent), Feed(feed), Log(audit), Send(std::move(reply)) {}

// Swallows a failed write, because the refusal or result it records already stands. The entry
// before sending must not use this: Start calls Log.Write itself so that a failure stops the
// action.
void GroupActions::Audit(const Ordered& entry) const {
    try {
        Log.Write(entry);
    } catch (const std::exception& error) {
        WebLog(QStringLiteral("журнал действий не записан: %1").arg(error.what()));
    }
}

// One bad station refuses the whole action. The loop gathers the names before throwing, so the
// page learns of them all at once, unknown shops ahead of those outside the account's groups.
void GroupActions::Check(const Account& who, const std::string& op,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& stations, const ShopRoster& roster) const {
    if (who.Kind == Role::Viewer)
        throw ActionRefused("the account " + who.Name + " may only look (viewer)");
    CheckChange(op, args);
    if (stations.empty())
        throw ActionRefused("no shop selected");
    if (stations.size() > MaxStations)
        throw ActionRefused("more than " + std::to_string(MaxStations) + " shops selected");
    std::string unknown;
    std::string foreign;
    for (const auto& station : stations) {
        const auto facts = roster.Shops().find(station);
        // The name may be any text from the page, so it is cut before it enters the message. This
        // branch also keeps the next one from reading facts at end().
        if (!Fleet::ValidStation(station) || facts == roster.Shops().end())
            unknown += (unknown.empty() ? "" : ", ") + station.substr(0, Fleet::MaxNameLength);
        else if (!who.MayChange(StatusGroups(facts->second)))
            foreign += (foreign.empty() ? "" : ", ") + station;
    }
    if (!unknown.empty())
        throw ActionRefused("unknown shops: " + unknown);
    if (!foreign.empty())
        throw ActionRefused("the account " + who.Name + " may not change " + foreign +
                            ": not in its groups");
}

void GroupActions::Start(const Account& who, const QString& address, const Json& request,
                         const ShopRoster& roster, const QPointer<QWebSocket>& page) {
    const auto opField = request.find("op");
    // A missing op becomes empty instead of throwing here, so that the refusal comes inside the
    // try below and is audited.
    const std::string op =
        opField != request.end() && opField->is_string() ? opField->get<std::string>() : "";
    std::vector<std::string> args;
    std::vector<std::string> stations;
    Ordered entry{{"user", who.Name}, {"address", address.toStdString()}, {"op", op}};
    try {
        args = Strings(request, "args");
        stations = Strings(request, "stations");
        // unique removes only neighbours, so equal names must be sorted together first; a shop
        // selected twice is then counted and sent to once.
        std::sort(stations.begin(), stations.end(), StationOrder());
        stations.erase(std::unique(stations.begin(), stations.end()), stations.end());
        entry["args"] = args;
        entry["stations"] = stations;
        Check(who, op, args, stations, roster);
    } catch (const ActionRefused& refusal) {
        // The entry may lack args and stations here, if reading them was what failed.
        entry["refused"] = refusal.what();
        Audit(entry);
        throw;
    }

    Action action;
    // The number names the action to the page; the id names it to the shops and in Open.
    action.Number = ++Numbers;
    action.User = who.Name;
    action.Address = address.toStdString();
    action.Sent.Id = Fleet::NewId();
    action.Sent.Op = op;
    action.Sent.Args = args;
    action.Sent.Expires = std::chrono::system_clock::now() + Expiry;
    action.Page = page;
    const auto json = Fleet::ComposeCommand(action.Sent);
    // Recorded before anything goes out: a change the audit log cannot hold is not made.
    entry["id"] = action.Sent.Id;
    entry["expires"] = Fleet::FormatIso8601(*action.Sent.Expires);
    entry["sent"] = true;
    try {
        Log.Write(entry);
    } catch (const std::exception& error) {
        WebLog(QStringLiteral("журнал действий не записан: %1").arg(error.what()));
        throw ActionRefused("the audit log cannot be written: nothing sent");
    }
    for (const auto& station : stations) {
        auto& outcome = action.Stations[station];
        const bool online = roster.Shops().at(station).IsOnline();
        // An unsent station is marked Answered and not counted in Waiting. With three stations and
        // one failed publish, Waiting is 2, and two answers end the action.
        if (!Feed.Publish(Feed.Names.Shop(station, "cmd"), json)) {
            outcome = {"not sent", "no connection to the broker", true};
            continue;
        }
        // A shop that is away may return within the time and answer: the broker kept it.
        ++action.Waiting;
        if (!online)
            outcome.Word = "offline";
    }

    Json started{{"type", "action"},
                 {"action", action.Number},
                 {"op", op},
                 {"args", args},
                 {"stations", Json::object()}};
    for (const auto& [station, outcome] : action.Stations)
        started["stations"][station] = {{"outcome", outcome.Word}, {"reason", outcome.Reason}};
    Send(page, started);

    // Both values are read before the move below, which leaves action unspecified.
    const auto id = action.Sent.Id;
    const bool done = action.Waiting == 0;
    Open.emplace(id, std::move(action));
    // With nothing to wait for, the action ends at once. Otherwise the timer ends it, and if the
    // answers were quicker, its Finish finds no such id and returns.
    if (done)
        Finish(id);
    else
        QTimer::singleShot(ResultTime, this, [this, id] { Finish(id); });
}

void GroupActions::TakeResult(const std::string& topic, const std::string& payload) {
    const auto station = Feed.Names.StationOf(topic, "result");
    const auto result = Fleet::ParseResult(payload);
    if (station.empty() || !result)
        return;
    const auto action = Open.find(result->Id);
    if (action == Open.end())
        return;
    const auto outcome = action->second.Stations.find(station);
    // A repeated answer must not count twice: Waiting is unsigned, and a second decrement could
    // end the action early or wrap below zero.
    if (outcome == action->second.Stations.end() || outcome->second.Answered)
        return;
    --action->second.Waiting;
    outcome->second = {result->Ok ? "applied" : "refused", result->Reason, true};
    Send(action->second.Page, {{"type", "result"},
                               {"action", action->second.Number},
                               {"station", station},
                               {"outcome", outcome->second.Word},
                               {"reason", outcome->second.Reason}});
    if (action->second.Waiting == 0)
        Finish(result->Id);
}

// Stations that did not answer keep the word set in Start, "no answer" or "offline". The audit log
// joins word and reason, as in "not sent: no connection to the broker", while the page gets them
// apart.
void GroupActions::Finish(const std::string& id) {
    const auto found = Open.find(id);
    if (found == Open.end())
        return;
    const auto& action = found->second;
    Ordered entry{{"user", action.User},
                  {"address", action.Address},
                  {"op", action.Sent.Op},
                  {"args", action.Sent.Args},
                  {"id", id},
                  {"results", Ordered::object()}};
    Json done{{"type", "done"}, {"action", action.Number}, {"stations", Json::object()}};
    for (const auto& [station, outcome] : action.Stations) {
        entry["results"][station] =
            outcome.Reason.empty() ? outcome.Word : outcome.Word + ": " + outcome.Reason;
        done["stations"][station] = {{"outcome", outcome.Word}, {"reason", outcome.Reason}};
    }
    Audit(entry);
    Send(action.Page, done);
    // Erased last, because action refers into this entry.
    Open.erase(found);
}

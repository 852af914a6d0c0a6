// fleet --shop S | --group G | --all COMMAND ARGS...: one command to shops, and each shop's
// result.
#include "Command.h"
#include "FleetCommands.h"
#include "FleetSession.h"

#include <nlohmann/json.hpp>

#include <map>

namespace {

using Json = nlohmann::ordered_json;

enum class Outcome { Applied, Refused, NoAnswer, Offline };

struct ShopResult {
    Outcome Result = Outcome::NoAnswer;
    std::string Reason;
};

// The shops of one outcome for the closing line; the lines above name them all.
std::string Names(const std::map<std::string, ShopResult, StationOrder>& results, Outcome outcome) {
    constexpr std::size_t Shown = 20;
    std::string names;
    std::size_t count = 0;
    for (const auto& [shop, result] : results)
        if (result.Result == outcome && ++count <= Shown)
            names += (names.empty() ? "" : ", ") + shop;
    if (count > Shown)
        names += " and " + std::to_string(count - Shown) + " more";
    return names;
}

} // namespace

int FleetSend(const Options& options, const FleetRequest& request, std::ostream& out) {
    FleetSession session(options);
    session.Connect();
    // Results first, so none can pass before we listen.
    session.SubscribeStations(request.Shop, "result", 1);
    session.ReadRoster();
    // None is refused, since nothing would take the command.
    const auto targets = session.Chosen(request.Shop, request.Group, ": nothing sent");

    Fleet::Command command;
    command.Id = Fleet::NewId();
    command.Op = request.Words.front();
    command.Args.assign(request.Words.begin() + 1, request.Words.end());
    command.Raw = options.Raw;
    command.Expires = std::chrono::system_clock::now() + request.Expires;
    const auto json = Fleet::ComposeCommand(command);

    std::map<std::string, ShopResult, StationOrder> results;
    std::size_t waiting = 0;
    for (const auto& shop : targets) {
        const bool online = session.Roster.Shops().at(shop).IsOnline();
        results[shop].Result = online ? Outcome::NoAnswer : Outcome::Offline;
        waiting += online ? 1 : 0;
    }
    std::vector<std::pair<std::string, std::string>> messages;
    if (request.Group.empty())
        for (const auto& shop : targets)
            messages.emplace_back(session.Names.Shop(shop, "cmd"), json);
    else
        messages.emplace_back(session.Names.Group(request.Group), json);
    session.Publish(messages);

    // Every online shop's result, or the timeout; a shop that returns meanwhile may answer
    // too, and so may a shop of the group whose status did not say so yet.
    const auto deadline = std::chrono::steady_clock::now() + session.Timeout;
    while (waiting > 0) {
        const auto event = session.Next(deadline);
        if (!event)
            break;
        if (event->Type != FleetSession::Event::Kind::Message)
            continue;
        const auto shop = session.Names.StationOf(event->Topic, "result");
        if (shop.empty())
            continue;
        const auto result = Fleet::ParseResult(event->Payload);
        if (!result || result->Id != command.Id)
            continue;
        auto& entry = results[shop];
        if (entry.Result == Outcome::NoAnswer)
            --waiting;
        if (entry.Result == Outcome::NoAnswer || entry.Result == Outcome::Offline)
            entry = {result->Ok ? Outcome::Applied : Outcome::Refused, result->Reason};
    }

    const auto expires = Fleet::FormatIso8601(*command.Expires);
    const auto seconds = std::to_string(session.Timeout.count() / 1000);
    for (const auto& [shop, result] : results) {
        Json line{{"shop", shop}};
        std::string text;
        switch (result.Result) {
        case Outcome::Applied:
            line["result"] = "applied";
            text = "applied";
            break;
        case Outcome::Refused:
            line["result"] = "refused";
            line["reason"] = result.Reason;
            text = "refused: " + result.Reason;
            break;
        case Outcome::NoAnswer:
            line["result"] = "no answer";
            text = "no answer within " + seconds + " s";
            break;
        case Outcome::Offline:
            line["result"] = "offline";
            line["expires"] = expires;
            text = "offline: the broker keeps the command until the shop returns, unless it "
                   "expires first (" +
                   expires + ")";
            break;
        }
        if (options.Json)
            out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        else
            out << shop << ": " << text << '\n';
    }
    out.flush();

    const auto refused = Names(results, Outcome::Refused);
    const auto unanswered = Names(results, Outcome::NoAnswer);
    const auto offline = Names(results, Outcome::Offline);
    // A refusal wins: it needs a person, whereas a shop that did not answer may yet.
    const int status = !refused.empty() ? 1 : !unanswered.empty() || !offline.empty() ? 3 : 0;
    if (!refused.empty())
        Complain(options.Json, "refused by " + refused, status);
    if (!unanswered.empty())
        Complain(options.Json, "no answer within " + seconds + " s from " + unanswered, status);
    if (!offline.empty())
        Complain(options.Json, "offline: " + offline, status);
    return status;
}

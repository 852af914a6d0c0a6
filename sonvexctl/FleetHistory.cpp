// fleet history: the play history of shops as one CSV, asked from each shop over the broker.
#include "Command.h"
#include "FleetCommands.h"
#include "FleetSession.h"

#include <nlohmann/json.hpp>

#include <map>

namespace {

using Json = nlohmann::json;

// One shop's answer as its parts come.
struct Answer {
    std::map<int, std::vector<std::string>> Parts;
    int Last = -1; // the number of the part marked "end", once it came
    std::string Refusal;
    bool Refused = false;

    bool Whole() const { return Last >= 0 && Parts.size() == static_cast<std::size_t>(Last) + 1; }
};

} // namespace

int FleetHistory(const Options& options, const FleetRequest& request, std::ostream& out) {
    FleetSession session(options);
    session.Connect();
    session.SubscribeStations(request.Shop, "history/answer", 1);
    session.ReadRoster();

    const auto shops = session.Chosen(request.Shop, request.Group, {});

    int status = 0;
    const auto fault = [&](const std::string& message, int code) {
        Complain(options.Json, message, code);
        // A refusal wins over a missing answer, as for commands.
        status = status == 1 ? 1 : code;
    };
    const std::string id = Fleet::NewId();
    Json ask{{"id", id}, {"from", request.From}};
    if (!request.To.empty())
        ask["to"] = request.To;
    std::map<std::string, Answer, StationOrder> answers;
    std::vector<std::pair<std::string, std::string>> asks;
    for (const auto& shop : shops) {
        if (!session.Roster.Shops().at(shop).IsOnline()) {
            fault(shop + " is offline: its history is left out", 3);
            continue;
        }
        answers[shop];
        asks.emplace_back(session.Names.Shop(shop, "history/ask"), ask.dump());
    }
    session.Publish(asks);

    // Until every answer is whole; the timeout counts from the last part that came, so a long
    // history is not cut off while it flows.
    auto deadline = std::chrono::steady_clock::now() + session.Timeout;
    const auto pending = [&] {
        for (const auto& [shop, answer] : answers)
            if (!answer.Refused && !answer.Whole())
                return true;
        return false;
    };
    while (pending()) {
        const auto event = session.Next(deadline);
        if (!event)
            break;
        if (event->Type != FleetSession::Event::Kind::Message)
            continue;
        const auto answer = answers.find(session.Names.StationOf(event->Topic, "history/answer"));
        if (answer == answers.end())
            continue;
        const auto json = Json::parse(event->Payload, nullptr, false);
        if (!json.is_object() || json.value("id", Json()) != id)
            continue;
        deadline = std::chrono::steady_clock::now() + session.Timeout;
        if (!json.value("ok", false)) {
            answer->second.Refused = true;
            answer->second.Refusal = json.value("reason", std::string("no reason given"));
            continue;
        }
        const auto part = json.value("part", -1);
        const auto lines = json.find("lines");
        if (part < 0 || lines == json.end() || !lines->is_array())
            continue;
        auto& kept = answer->second.Parts[part];
        kept.clear();
        for (const auto& line : *lines)
            if (line.is_string())
                kept.push_back(line.get<std::string>());
        if (json.value("end", false))
            answer->second.Last = part;
    }

    // One CSV: the first header that came, with the shop in front of every row.
    std::string header;
    for (const auto& [shop, answer] : answers) {
        if (answer.Refused) {
            fault(shop + " refused: " + answer.Refusal, 1);
            continue;
        }
        if (!answer.Whole()) {
            fault(shop + " did not answer within " +
                      std::to_string(session.Timeout.count() / 1000) +
                      " s: its history is left out",
                  3);
            continue;
        }
        std::vector<std::string> lines;
        for (const auto& [number, part] : answer.Parts)
            lines.insert(lines.end(), part.begin(), part.end());
        if (lines.empty())
            continue;
        if (header.empty()) {
            header = lines.front();
            out << "shop," << header << '\n';
        } else if (lines.front() != header) {
            fault(shop + " answered other columns (" + lines.front() + "): its history is left out",
                  1);
            continue;
        }
        for (auto line = lines.begin() + 1; line != lines.end(); ++line)
            out << shop << ',' << *line << '\n';
    }
    return status;
}

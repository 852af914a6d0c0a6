/*
 * Collects the answers of several stations to one history request and joins them into a single
 * CSV. Expect has to name a station before Take accepts anything from it; the caller then feeds
 * payloads to Take until Pending is false or it gives up waiting, and calls Csv. Parts may come in
 * any order, since they are stored by number and joined in that order.
 */
#include "HistoryAnswers.h"

#include "Command.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

} // namespace

HistoryAnswers::HistoryAnswers(std::string from, std::string to)
    : RequestId(Fleet::NewId()), From(std::move(from)), To(std::move(to)) {}

std::string HistoryAnswers::Ask() const {
    Json ask{{"id", RequestId}, {"from", From}};
    if (!To.empty())
        ask["to"] = To;
    return ask.dump();
}

void HistoryAnswers::Expect(const std::string& station) {
    // Indexing creates an empty answer, which counts as pending; a station already known keeps
    // what it has.
    Answers[station];
}

bool HistoryAnswers::Take(const std::string& station, const std::string& payload) {
    const auto answer = Answers.find(station);
    if (answer == Answers.end())
        return false;
    const auto json = Json::parse(payload, nullptr, false);
    // Malformed text parses to a discarded value, which is no object, so value() is reached only
    // for objects.
    if (!json.is_object() || json.value("id", Json()) != RequestId)
        return false;
    if (!json.value("ok", false)) {
        answer->second.Refused = true;
        answer->second.Refusal = json.value("reason", std::string("no reason given"));
        return true;
    }
    const auto part = json.value("part", -1);
    const auto lines = json.find("lines");
    // The message did belong to this request, so the result is true although nothing usable is
    // stored; the station stays pending if it was.
    if (part < 0 || lines == json.end() || !lines->is_array())
        return true;
    // Clearing first makes a part that is delivered twice replace itself instead of doubling its
    // lines.
    auto& kept = answer->second.Parts[part];
    kept.clear();
    for (const auto& line : *lines)
        if (line.is_string())
            kept.push_back(line.get<std::string>());
    // The end part tells how many to expect: if it is number 2, the answer is whole once three
    // parts are stored, even when part 1 arrives last.
    if (json.value("end", false))
        answer->second.Last = part;
    return true;
}

bool HistoryAnswers::Pending() const {
    for (const auto& [station, answer] : Answers)
        if (!answer.Refused && !answer.Whole())
            return true;
    return false;
}

std::string HistoryAnswers::Csv(std::vector<Fault>& faults) const {
    std::string csv;
    std::string header;
    for (const auto& [station, answer] : Answers) {
        if (answer.Refused) {
            faults.push_back({station, Fault::Kind::Refused, answer.Refusal});
            continue;
        }
        if (!answer.Whole()) {
            faults.push_back({station, Fault::Kind::Incomplete, {}});
            continue;
        }
        std::vector<std::string> lines;
        for (const auto& [number, part] : answer.Parts)
            lines.insert(lines.end(), part.begin(), part.end());
        // A whole answer without lines adds no rows and is not reported as a fault.
        if (lines.empty())
            continue;
        // The first station with lines sets the columns; later ones must match its header exactly
        // or are left out, as their rows would not line up.
        if (header.empty()) {
            header = lines.front();
            csv += "shop," + header + '\n';
        } else if (lines.front() != header) {
            faults.push_back({station, Fault::Kind::OtherColumns, lines.front()});
            continue;
        }
        for (auto line = lines.begin() + 1; line != lines.end(); ++line)
            csv += station + ',' + *line + '\n';
    }
    return csv;
}

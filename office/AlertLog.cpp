/*
 * Writes alerts as JSON lines and puts them together again from the log. An alert has one line for
 * its beginning and another for its end; Read matches the two by shop, kind and beginning, so the
 * end has to be written with the same Began.
 */
#include "AlertLog.h"

#include "JsonLines.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <tuple>

nlohmann::ordered_json Alert::ToJson() const {
    // The null matters to Read, which takes a line as an end only when "ended" is a string.
    return {{"shop", Shop},
            {"kind", Kind},
            {"began", Fleet::FormatIso8601(Began)},
            {"ended", Ended ? nlohmann::ordered_json(Fleet::FormatIso8601(*Ended)) : nullptr},
            {"detail", Detail}};
}

void AlertLog::Write(const Alert& alert) const {
    AppendDurably(
        Path,
        alert.ToJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
            "\n",
        "alerts log");
}

std::vector<Alert> AlertLog::Read(std::size_t ended) const {
    using Key = std::tuple<std::string, std::string, Fleet::WallTime>;
    std::map<Key, Alert> open;
    std::vector<Alert> over;
    std::ifstream in(Path);
    std::string line;
    while (std::getline(in, line)) {
        // With exceptions off, a broken line gives a discarded value, which is no object and is
        // skipped.
        const auto json = nlohmann::json::parse(line, nullptr, false);
        if (!json.is_object())
            continue;
        const auto began = Fleet::ParseIso8601(json.value("began", ""));
        const auto shop = json.value("shop", "");
        const auto kind = json.value("kind", "");
        if (!began || shop.empty() || kind.empty())
            continue;
        Alert alert{shop, kind, json.value("detail", ""), *began, std::nullopt};
        const Key key{shop, kind, *began};
        if (const auto end = json.find("ended"); end != json.end() && end->is_string()) {
            alert.Ended = Fleet::ParseIso8601(end->get<std::string>());
            // The open alert goes even when the end time cannot be parsed; it is then listed
            // nowhere.
            open.erase(key);
            if (alert.Ended)
                over.push_back(std::move(alert));
        } else {
            open[key] = std::move(alert);
        }
    }
    // Equal end times keep their order in the log. Then the front is cut: of five ended with a
    // limit of 2, the first three go.
    std::stable_sort(over.begin(), over.end(),
                     [](const Alert& a, const Alert& b) { return *a.Ended < *b.Ended; });
    if (over.size() > ended)
        over.erase(over.begin(), over.end() - static_cast<std::ptrdiff_t>(ended));
    std::vector<Alert> alerts;
    // Open alerts come in the map's order, by shop, then kind, then beginning.
    for (auto& [key, alert] : open)
        alerts.push_back(std::move(alert));
    alerts.insert(alerts.end(), std::make_move_iterator(over.begin()),
                  std::make_move_iterator(over.end()));
    return alerts;
}

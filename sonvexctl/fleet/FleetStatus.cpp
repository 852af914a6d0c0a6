// fleet status and fleet watch: the shops as the broker's retained topics show them.
#include "FleetCommands.h"
#include "FleetSession.h"
#include "Interrupt.h"

#include <nlohmann/json.hpp>

#include <array>

namespace {

// Ordered, so that "shop" leads each line.
using Json = nlohmann::ordered_json;

std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string OnlineWord(const ShopFacts& facts) {
    return facts.Online ? (*facts.Online ? "yes" : "no") : "-";
}

bool ServiceUp(const ShopFacts& facts) {
    return facts.Status.is_object() && facts.Status.value("service", false);
}

std::string StateText(const ShopFacts& facts) {
    if (!facts.Status.is_object())
        return "-";
    return ServiceUp(facts) ? facts.Text("state") : "no service";
}

std::string VolumeText(const ShopFacts& facts) {
    const auto percent = facts.Text("volume_percent");
    return percent.empty() ? "-" : percent + "%";
}

// Characters, not bytes, so that names in Cyrillic line up too.
std::size_t Width(const std::string& text) {
    std::size_t width = 0;
    for (const char c : text)
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return width;
}

// A member of the shop's status, or null.
Json Member(const ShopFacts& facts, const char* key) {
    if (!facts.Status.is_object() || !facts.Status.contains(key))
        return Json();
    return Json(facts.Status.at(key));
}

Json ShopJson(const std::string& shop, const ShopFacts& facts) {
    const auto groups = Member(facts, "groups");
    return Json{{"shop", shop},
                {"online", facts.Online ? Json(*facts.Online) : Json()},
                {"service", facts.Status.is_object() ? Json(ServiceUp(facts)) : Json()},
                {"state", Member(facts, "state")},
                {"track", Member(facts, "track")},
                {"folder", Member(facts, "folder")},
                {"volume", Member(facts, "volume")},
                {"volume_percent", Member(facts, "volume_percent")},
                {"groups", groups.is_null() ? Json::array() : groups},
                {"last_seen", Member(facts, "time")}};
}

// The lines of what changed for one shop from `before` to `after`.
std::vector<std::pair<std::string, Json>> Changes(const ShopFacts& before, const ShopFacts& after) {
    std::vector<std::pair<std::string, Json>> changes;
    if (before.Online != after.Online && after.Online)
        changes.emplace_back("online: " + OnlineWord(after),
                             Json{{"event", "online"}, {"online", *after.Online}});
    if (ServiceUp(before) != ServiceUp(after) && after.Status.is_object())
        changes.emplace_back(ServiceUp(after) ? "service: reached" : "service: not reached",
                             Json{{"event", "service"}, {"service", ServiceUp(after)}});
    if (!ServiceUp(after))
        return changes;
    for (const char* key : {"state", "track", "folder"})
        if (before.Text(key) != after.Text(key) || !ServiceUp(before))
            changes.emplace_back(std::string(key) + ": " + after.Text(key),
                                 Json{{"event", key}, {key, Member(after, key)}});
    if (before.Text("volume") != after.Text("volume") || !ServiceUp(before))
        changes.emplace_back("volume: " + VolumeText(after),
                             Json{{"event", "volume"},
                                  {"volume", Member(after, "volume")},
                                  {"volume_percent", Member(after, "volume_percent")}});
    return changes;
}

} // namespace

int FleetStatus(const Options& options, const FleetRequest& request, std::ostream& out) {
    FleetSession session(options);
    session.Connect();
    session.ReadRoster();
    const auto shops = session.Roster.Members(request.Group);
    const auto& known = session.Roster.Shops();
    if (options.Json) {
        for (const auto& shop : shops)
            out << Dump(ShopJson(shop, known.at(shop))) << '\n';
        return 0;
    }
    using Row = std::array<std::string, 7>;
    std::vector<Row> rows{{"SHOP", "ONLINE", "STATE", "TRACK", "FOLDER", "VOLUME", "LAST SEEN"}};
    for (const auto& shop : shops) {
        const auto& facts = known.at(shop);
        const auto orDash = [](const std::string& text) { return text.empty() ? "-" : text; };
        rows.push_back({shop, OnlineWord(facts), StateText(facts), orDash(facts.Text("track")),
                        orDash(facts.Text("folder")), VolumeText(facts),
                        orDash(facts.Text("time"))});
    }
    Row::size_type columns = rows.front().size();
    std::array<std::size_t, 7> widths{};
    for (const auto& row : rows)
        for (std::size_t i = 0; i < columns; ++i)
            widths[i] = std::max(widths[i], Width(row[i]));
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < columns; ++i) {
            line += row[i];
            if (i + 1 < columns)
                line += std::string(widths[i] - Width(row[i]) + 2, ' ');
        }
        out << line << '\n';
    }
    return 0;
}

int FleetWatch(const Options& options, const FleetRequest& request, std::ostream& out) {
    const Interrupt interrupt;
    FleetSession session(options);
    session.Connect();
    session.ReadRoster();
    const auto print = [&](const std::string& shop, const std::string& line, Json json) {
        if (options.Json) {
            Json line = shop.empty() ? Json::object() : Json{{"shop", shop}};
            line.update(json);
            out << Dump(line) << std::endl;
        } else
            out << (shop.empty() ? "" : shop + " ") << line << std::endl;
    };
    // The state of each shop first, as changes from nothing.
    for (const auto& shop : session.Roster.Members(request.Group))
        for (auto& [line, json] : Changes(ShopFacts{}, session.Roster.Shops().at(shop)))
            print(shop, line, std::move(json));
    for (;;) {
        const auto event =
            session.Next(std::chrono::steady_clock::time_point::max(), interrupt.Fd());
        if (!event || event->Type == FleetSession::Event::Kind::Interrupted)
            return 0;
        if (event->Type == FleetSession::Event::Kind::Lost) {
            print({}, "connection: lost, reconnecting",
                  Json{{"event", "connection"}, {"connected", false}});
            continue;
        }
        if (event->Type == FleetSession::Event::Kind::Connected) {
            print({}, "connection: back", Json{{"event", "connection"}, {"connected", true}});
            continue;
        }
        const auto update = session.Roster.Take(event->Topic, event->Payload);
        if (!update)
            continue;
        const auto& known = session.Roster.Shops();
        const auto now = known.find(update->Shop);
        const ShopFacts before = update->Before.value_or(ShopFacts{});
        const bool member = request.Group.empty() || before.InGroup(request.Group) ||
                            (now != known.end() && now->second.InGroup(request.Group));
        if (!member)
            continue;
        if (now == known.end()) {
            print(update->Shop, "removed", Json{{"event", "removed"}});
            continue;
        }
        for (auto& [line, json] : Changes(before, now->second))
            print(update->Shop, line, std::move(json));
    }
}

/*
 * Keeps a map of stations built from the broker's retained online and status messages, and answers
 * which stations a group or an address covers. Take works out the station and the kind of message
 * from the topic, copies the old facts for its caller, then changes the map. Members and Addressed
 * only read that map, and StationOrder decides the order in which they list it.
 */
#include "ShopRoster.h"

#include <utility>

namespace {

// Splits at the first slash, so the pair compares shop first and zone second. "a" becomes ("a",
// ""), "a/z" becomes ("a", "z") and "a-b" becomes ("a-b", ""), which sort in just that order.
std::pair<std::string_view, std::string_view> Levels(std::string_view station) {
    const auto slash = station.find('/');
    if (slash == std::string_view::npos)
        return {station, {}};
    return {station.substr(0, slash), station.substr(slash + 1)};
}

} // namespace

bool StationOrder::operator()(std::string_view a, std::string_view b) const noexcept {
    return Levels(a) < Levels(b);
}

bool ShopFacts::InGroup(const std::string& group) const {
    if (!Status.is_object())
        return false;
    const auto groups = Status.find("groups");
    if (groups == Status.end() || !groups->is_array())
        return false;
    for (const auto& name : *groups)
        if (name.is_string() && name.get_ref<const std::string&>() == group)
            return true;
    return false;
}

std::string ShopFacts::Text(const char* key) const {
    if (!Status.is_object())
        return {};
    const auto value = Status.find(key);
    if (value == Status.end() || value->is_null())
        return {};
    if (value->is_string())
        return value->get<std::string>();
    return value->dump();
}

std::optional<ShopRoster::Update> ShopRoster::Take(const std::string& topic,
                                                   const std::string& payload) {
    auto shop = Names.StationOf(topic, "online");
    const bool online = !shop.empty();
    if (!online)
        shop = Names.StationOf(topic, "status");
    if (shop.empty())
        return std::nullopt;
    // Before is copied ahead of the change below, so a caller can compare old and new facts.
    Update update{shop, std::nullopt};
    const auto known = Known.find(shop);
    if (known != Known.end())
        update.Before = known->second;
    // Creates an entry for an unknown station. If the message only cleared a value, the check at
    // the end removes it again.
    auto& facts = Known[shop];
    if (online) {
        if (payload.empty())
            facts.Online.reset();
        else
            facts.Online = payload == "1";
    } else {
        // With exceptions off, bad or empty text gives a discarded value, which is no object and
        // so ends up as null.
        auto status = nlohmann::json::parse(payload, nullptr, false);
        facts.Status = status.is_object() ? std::move(status) : nlohmann::json();
    }
    if (!facts.Online && facts.Status.is_null())
        Known.erase(shop); // both retained values cleared: the shop is gone
    return update;
}

std::vector<std::string> ShopRoster::Members(const std::string& group) const {
    std::vector<std::string> shops;
    for (const auto& [shop, facts] : Known)
        if (group.empty() || facts.InGroup(group))
            shops.push_back(shop);
    return shops;
}

std::vector<std::string> ShopRoster::Addressed(const std::string& address) const {
    std::vector<std::string> stations;
    if (address.ends_with("/+")) {
        // Drops only the "+", keeping the slash: "a/+" becomes "a/", which matches "a/z" but
        // neither "a" nor "a-b".
        const auto shop = address.substr(0, address.size() - 1);
        for (const auto& [station, facts] : Known)
            if (station.starts_with(shop))
                stations.push_back(station);
    } else if (Known.contains(address)) {
        stations.push_back(address);
    }
    return stations;
}

/*
 * Builds a picture of each shop from its "online" and "status" messages, which may arrive in
 * either order. Take merges one message into Known and hands back the facts from before it, so a
 * caller can compare old with new. Members and the ShopFacts readers work on whatever has been
 * gathered so far.
 */
#include "ShopRoster.h"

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
    // Values that are not strings come back as JSON text: 30 gives "30", true gives "true".
    return value->dump();
}

std::optional<ShopRoster::Update> ShopRoster::Take(const std::string& topic,
                                                   const std::string& payload) {
    const auto shop = Names.ShopOf(topic);
    if (shop.empty() || !Fleet::ValidName(shop))
        return std::nullopt;
    const bool online = topic == Names.Shop(shop, "online");
    if (!online && topic != Names.Shop(shop, "status"))
        return std::nullopt;
    Update update{shop, std::nullopt};
    const auto known = Known.find(shop);
    // Copied before the entry is touched; Before stays empty for a shop not known until now.
    if (known != Known.end())
        update.Before = known->second;
    auto& facts = Known[shop];
    if (online) {
        if (payload.empty())
            facts.Online.reset();
        else
            facts.Online = payload == "1";
    } else {
        // Parsing without exceptions yields a discarded value on bad or empty text, which is no
        // object, so the stored status becomes null.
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

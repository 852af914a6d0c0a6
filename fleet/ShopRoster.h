#pragma once

#include "Topics.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the broker holds about one shop: its retained online flag and status.
struct ShopFacts {
    std::optional<bool> Online; // nothing: no online flag at the broker
    nlohmann::json Status;      // the status object, or null

    bool IsOnline() const noexcept { return Online.value_or(false); }
    // Whether its status lists `group`.
    bool InGroup(const std::string& group) const;
    // The status member as text, or empty.
    std::string Text(const char* key) const;
};

// Stations by shop, each shop's own service before its zones ("a", "a/z", "a-b"), where plain
// text order would put "a-b" between them.
struct StationOrder {
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

// The shops of the chain as the broker's retained online and status topics tell them, kept up
// to date message by message; a shop's zones are stations "SHOP/ZONE" of their own. Used by
// one thread.
class ShopRoster {
public:
    explicit ShopRoster(Fleet::Topics names) : Names(std::move(names)) {}

    struct Update {
        std::string Shop;                // the station
        std::optional<ShopFacts> Before; // nothing when the shop is new
    };
    // Takes a message of an online or status topic; nothing for any other topic. An empty
    // payload clears the retained value; a status that is no JSON object counts as none.
    std::optional<Update> Take(const std::string& topic, const std::string& payload);

    using Stations = std::map<std::string, ShopFacts, StationOrder>;
    const Stations& Shops() const noexcept { return Known; }
    // Every station, or those whose status lists `group` when it is not empty; by name.
    std::vector<std::string> Members(const std::string& group) const;
    // The stations `address` names: "SHOP" or "SHOP/ZONE" itself when known, or for "SHOP/+"
    // every zone of SHOP.
    std::vector<std::string> Addressed(const std::string& address) const;

private:
    Fleet::Topics Names;
    Stations Known;
};

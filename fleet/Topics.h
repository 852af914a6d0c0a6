#pragma once

#include <string>
#include <string_view>

// The topics of a chain on its broker, all under one prefix (default "sonvex/v1"):
//   PREFIX/shops/SHOP/online          retained "1"; "0" as last will and on a clean stop
//   PREFIX/shops/SHOP/status          retained JSON of the player's state
//   PREFIX/shops/SHOP/cmd             commands to the shop (JSON, QoS 1)
//   PREFIX/groups/GROUP/cmd           commands to every shop of the group
//   PREFIX/shops/SHOP/result          the outcome of each command
//   PREFIX/shops/SHOP/played          each play-history row (QoS 1)
//   PREFIX/shops/SHOP/history/ask     a request for the play history of a range of days
//   PREFIX/shops/SHOP/history/answer  its rows, in parts
// A shop with zones (one service each) has the same leaves per zone under PREFIX/shops/SHOP/ZONE,
// so the shop's account and its ACL pattern PREFIX/shops/SHOP/# cover its zones. A station is
// what one link speaks for: "SHOP", or "SHOP/ZONE".
namespace Fleet {

inline constexpr std::string_view DefaultPrefix = "sonvex/v1";
inline constexpr std::size_t MaxNameLength = 64;

// A shop or group name: 1..64 letters, digits, '-' and '_' (no topic level separators or
// wildcards, so a name can never reach another shop's topics).
bool ValidName(std::string_view name) noexcept;

// "SHOP" or "SHOP/ZONE", each level a valid name.
bool ValidStation(std::string_view station) noexcept;

// A prefix of one or more non-empty topic levels without wildcards.
bool ValidPrefix(std::string_view prefix) noexcept;

struct Topics {
    std::string Prefix;

    // A station's (or, with wildcards, several stations') `leaf` topic.
    std::string Shop(std::string_view station, std::string_view leaf) const {
        return Prefix + "/shops/" + std::string(station) + "/" + std::string(leaf);
    }
    std::string Group(std::string_view group) const {
        return Prefix + "/groups/" + std::string(group) + "/cmd";
    }
    // Every shop's `leaf` topic, for a subscription.
    std::string AllShops(std::string_view leaf) const {
        return Prefix + "/shops/+/" + std::string(leaf);
    }
    // Every zone's `leaf` topic, for a subscription.
    std::string AllZones(std::string_view leaf) const {
        return Prefix + "/shops/+/+/" + std::string(leaf);
    }
    // The shop of a topic PREFIX/shops/SHOP/..., or empty.
    std::string ShopOf(std::string_view topic) const;
    // The station of a topic PREFIX/shops/STATION/LEAF, or empty. No station's leaf topic can
    // be read as another's: the leaves with two levels (history/...) end in neither of the
    // one-level leaves.
    std::string StationOf(std::string_view topic, std::string_view leaf) const;
};

} // namespace Fleet

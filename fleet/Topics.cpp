/*
 * Checks names, stations and prefixes, and reads the shop or station back out of a topic.
 * ValidStation rests on ValidName for each level, and StationOf on ValidStation, so it returns a
 * well-formed station or an empty string.
 */
#include "Topics.h"

namespace Fleet {

bool ValidName(std::string_view name) noexcept {
    if (name.empty() || name.size() > MaxNameLength)
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_'))
            return false;
    return true;
}

bool ValidStation(std::string_view station) noexcept {
    const auto slash = station.find('/');
    if (slash == std::string_view::npos)
        return ValidName(station);
    // A second slash stays in the right-hand part, where ValidName refuses it: "a/b/c" fails on
    // "b/c".
    return ValidName(station.substr(0, slash)) && ValidName(station.substr(slash + 1));
}

bool ValidPrefix(std::string_view prefix) noexcept {
    if (prefix.empty() || prefix.starts_with('/') || prefix.ends_with('/') ||
        prefix.find("//") != std::string_view::npos)
        return false;
    // Without the unsigned cast, UTF-8 bytes would be negative where char is signed and count as
    // control characters.
    for (const char c : prefix)
        if (c == '+' || c == '#' || c == '\0' || static_cast<unsigned char>(c) < ' ')
            return false;
    return true;
}

std::string Topics::ShopOf(std::string_view topic) const {
    const std::string head = Prefix + "/shops/";
    if (!topic.starts_with(head))
        return {};
    topic.remove_prefix(head.size());
    const auto slash = topic.find('/');
    return std::string(topic.substr(0, slash));
}

std::string Topics::StationOf(std::string_view topic, std::string_view leaf) const {
    const std::string head = Prefix + "/shops/";
    // The length test comes first: it keeps the index of the slash before the leaf in range and
    // leaves at least one character for the station.
    if (topic.size() <= head.size() + leaf.size() + 1 || !topic.starts_with(head) ||
        !topic.ends_with(leaf) || topic[topic.size() - leaf.size() - 1] != '/')
        return {};
    const auto station = topic.substr(head.size(), topic.size() - head.size() - leaf.size() - 1);
    return ValidStation(station) ? std::string(station) : std::string();
}

} // namespace Fleet

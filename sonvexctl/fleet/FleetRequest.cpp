/*
 * Reads the words of a fleet command into a FleetRequest, refusing bad input with a Failure.
 * ReadOptions takes the leading options and stops at the first word that is not one; that word is
 * status, watch or history, or else begins a command for the shops. The first three may have more
 * options after them, whereas a shop command owns the rest of the line. The names of the options
 * met are gathered in one list, used to catch repeats and to refuse options that do not fit the
 * kind.
 */
#include "FleetRequest.h"

#include "Failure.h"
#include "HistoryRange.h"
#include "Request.h"
#include "Topics.h"

#include <optional>
#include <string_view>

namespace {

[[noreturn]] void Refuse(const std::string& message) {
    throw Failure(ExitCode::BadArguments, message);
}

constexpr std::string_view Usage =
    "usage: sonvexctl fleet status|watch [--group G], fleet history --from D [--to D] "
    "[--group G | --shop S], fleet --shop S|--group G|--all [--expires SECONDS] COMMAND ARGS... "
    "(S: SHOP, SHOP/ZONE, or SHOP/+ for every zone of SHOP)";

std::string Name(const std::string& option, const std::string& value) {
    if (!Fleet::ValidName(value))
        Refuse(option + " '" + value + "': a name is 1.." + std::to_string(Fleet::MaxNameLength) +
               " letters, digits, '-' or '_'");
    return value;
}

// SHOP, SHOP/ZONE, or SHOP/+ (every zone of SHOP).
std::string Station(const std::string& option, const std::string& value) {
    // The "/+" is cut off before the name is checked. What remains must then be a plain shop:
    // "north/+" passes as "north", but "north/bar/+" leaves "north/bar" and is refused. The value
    // is returned with its ending, which later code needs to tell every zone from one.
    const bool everyZone = value.ends_with("/+");
    const auto station = everyZone ? value.substr(0, value.size() - 2) : value;
    if (!Fleet::ValidStation(station) || (everyZone && station.find('/') != std::string::npos))
        Refuse(option + " '" + value + "': name a shop SHOP, a zone SHOP/ZONE or every zone of " +
               "a shop SHOP/+, each name 1.." + std::to_string(Fleet::MaxNameLength) +
               " letters, digits, '-' or '_'");
    return value;
}

std::string Date(const std::string& option, const std::string& value) {
    if (!Protocol::ParseHistoryDate(value))
        Refuse(option + " '" + value + "': use YYYY-MM-DD, a real day from 1970 on");
    return value;
}

long Seconds(const std::string& option, const std::string& value) {
    long seconds = 0;
    for (const char c : value) {
        // The size is tested before each multiplication, so a long run of digits is refused one
        // digit past the limit and cannot overflow.
        if (c < '0' || c > '9' || seconds > MaxExpiresSeconds)
            Refuse(option + ": seconds must be a number from 1 to " +
                   std::to_string(MaxExpiresSeconds));
        seconds = seconds * 10 + (c - '0');
    }
    // Catches what the loop lets by: an empty value, zero, and a number whose last digit took it
    // over the limit.
    if (value.empty() || seconds < 1 || seconds > MaxExpiresSeconds)
        Refuse(option + ": seconds must be a number from 1 to " +
               std::to_string(MaxExpiresSeconds));
    return seconds;
}

// The fleet's own options ("--opt value" or "--opt=value") from words[at], as far as they go;
// `seen` collects their names.
std::size_t ReadOptions(const std::vector<std::string>& words, std::size_t at,
                        FleetRequest& request, std::vector<std::string>& seen) {
    while (at < words.size() && words[at].starts_with("--")) {
        const auto& word = words[at++];
        const auto equals = word.find('=');
        // Without an equals sign the position is npos, and substr then gives the whole word.
        const auto option = word.substr(0, equals);
        if (option == "--all") {
            if (equals != std::string::npos)
                Refuse("--all takes no value");
            request.All = true;
            // This branch skips the check for repeats below, so a second --all changes nothing.
            seen.push_back(option);
            continue;
        }
        if (option != "--shop" && option != "--group" && option != "--expires" &&
            option != "--from" && option != "--to")
            Refuse("unknown fleet option " + word + " (" + std::string(Usage) + ")");
        // The value is the text after the equals sign, which may be empty, or else the whole next
        // word, even one that starts with dashes.
        std::string value;
        if (equals != std::string::npos)
            value = word.substr(equals + 1);
        else if (at < words.size())
            value = words[at++];
        else
            Refuse(option + " needs a value");
        // The list is shared by both calls of ReadOptions, so "--group a status --group b" is
        // caught as well.
        for (const auto& earlier : seen)
            if (earlier == option)
                Refuse(option + " is given twice");
        seen.push_back(option);
        if (option == "--shop")
            request.Shop = Station(option, value);
        else if (option == "--group")
            request.Group = Name(option, value);
        else if (option == "--expires")
            request.Expires = std::chrono::seconds(Seconds(option, value));
        else if (option == "--from")
            request.From = Date(option, value);
        else
            request.To = Date(option, value);
    }
    return at;
}

void OnlyThese(const std::vector<std::string>& seen, std::vector<std::string_view> allowed,
               std::string_view what) {
    // Works on the names seen, not on the fields of the request, so an option counts as given
    // whatever its value was.
    for (const auto& option : seen) {
        bool ok = false;
        for (const auto name : allowed)
            ok = ok || option == name;
        if (!ok)
            Refuse("fleet " + std::string(what) + " takes no " + option);
    }
}

} // namespace

FleetRequest ParseFleetRequest(const std::vector<std::string>& words, bool raw) {
    FleetRequest request;
    std::vector<std::string> seen;
    // Reading starts after the first word, which must therefore be present.
    std::size_t at = ReadOptions(words, 1, request, seen);
    if (at == words.size())
        Refuse(std::string(Usage));
    const auto& word = words[at];
    if (word == "status" || word == "watch" || word == "history") {
        // These three take options on either side of the word, and anything left over is refused.
        at = ReadOptions(words, at + 1, request, seen);
        if (at != words.size())
            Refuse("fleet " + word + " takes no '" + words[at] + "' (" + std::string(Usage) + ")");
        if (word == "history") {
            request.Type = FleetRequest::Kind::History;
            OnlyThese(seen, {"--from", "--to", "--group", "--shop"}, word);
            if (request.From.empty())
                Refuse("fleet history needs --from YYYY-MM-DD");
            if (!request.Shop.empty() && !request.Group.empty())
                Refuse("fleet history takes --group or --shop, not both");
            // Both dates were checked when they were read, so the dereferences hold. Equal dates
            // are allowed, and an empty To leaves the range without an end.
            if (!request.To.empty() &&
                *Protocol::ParseHistoryDate(request.From) > *Protocol::ParseHistoryDate(request.To))
                Refuse("the range ends before it begins: " + request.From + " " + request.To);
        } else {
            request.Type =
                word == "status" ? FleetRequest::Kind::Status : FleetRequest::Kind::Watch;
            OnlyThese(seen, {"--group"}, word);
        }
        return request;
    }
    // A command for shops: every word from here on is the command's ("vol -5").
    request.Type = FleetRequest::Kind::Command;
    OnlyThese(seen, {"--shop", "--group", "--all", "--expires"}, "COMMAND");
    // Exactly one way of naming shops is required: none would leave the command without a target,
    // two would contradict each other.
    const int targets =
        (request.Shop.empty() ? 0 : 1) + (request.Group.empty() ? 0 : 1) + (request.All ? 1 : 0);
    if (targets != 1)
        Refuse("name the shops of the command once: --shop S, --group G or --all");
    request.Words.assign(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
    // Parsed here only to refuse a bad command before anything is sent. Of the result just the
    // kind is used; the request keeps the words as typed. Words is not empty, as a line without a
    // command was refused above.
    const auto checked = ParseRequest(request.Words, raw);
    if (!IsChange(checked.Type))
        Refuse("'" + request.Words[0] +
               "' changes nothing: the fleet sends changes only (play, pause, stop, next, prev, "
               "vol, shuffle, folder, schedule add/del, hours DAY, steps add/del, dates add/del, "
               "announce add/del/play)");
    return request;
}

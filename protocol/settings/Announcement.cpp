/*
 * Converts announcements between their struct and the key-value text of the INI file and the "ana"
 * line. Reading ends in ReadAnnouncement, which checks the name and the keys; a line is first
 * split into those by ReadAnnouncementEntry. Failures travel as std::invalid_argument, which
 * ParseAnnouncementEntry turns into an empty result. Writing starts from AnnouncementKeysOf, whose
 * pairs FormatAnnouncementEntry joins with semicolons.
 */
#include "Announcement.h"

#include "Daypart.h"

#include <algorithm>
#include <stdexcept>

namespace Protocol {

namespace {

// A decimal number within [low, high], digits only.
std::optional<int> Number(std::string_view text, int low, int high) {
    // Six digits at most keep std::stoi within the range of int, so it cannot throw here. Leading
    // zeros count: "000005" reads as 5, "0000005" is refused.
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int value = std::stoi(std::string(text));
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// "0830" gives 8 * 60 + 30 = 510; "2400" fails on the hour. The length test keeps both substr
// calls in range.
std::optional<int> ClockMinute(std::string_view text) {
    if (text.size() != 4)
        return std::nullopt;
    const auto hours = Number(text.substr(0, 2), 0, 23);
    const auto minutes = Number(text.substr(2, 2), 0, 59);
    if (!hours || !minutes)
        return std::nullopt;
    return *hours * 60 + *minutes;
}

// Takes one key per round, up to the next comma; without a comma, substr runs to the end.
// "mon,wed" sets bits 1 and 3, giving 10. A repeated day changes nothing, while an empty piece, as
// after the comma in "mon,", fails the whole list, so a result has at least one bit set.
std::optional<std::uint8_t> WeekdaySet(std::string_view text) {
    std::uint8_t days = 0;
    while (true) {
        const auto comma = text.find(',');
        const auto day = ParseWeekday(text.substr(0, comma));
        if (!day)
            return std::nullopt;
        days = static_cast<std::uint8_t>(days | (1u << *day));
        if (comma == std::string_view::npos)
            return days;
        text.remove_prefix(comma + 1);
    }
}

bool IsPrintable(std::string_view text) {
    // Without the cast, bytes from 0x80 up, as in UTF-8 text, would be negative where char is
    // signed and count as control characters.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Reads back as written, in a section header, an INI value and an "ana" line.
bool Writable(std::string_view text, std::size_t limit, std::string_view forbidden) {
    const auto edge = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
    // The emptiness test has to come before front() and back(), which are undefined on an empty
    // view. The limit counts bytes, not letters.
    return !text.empty() && text.size() <= limit && IsPrintable(text) && !edge(text.front()) &&
           !edge(text.back()) && text.find_first_of(forbidden) == std::string_view::npos;
}

// Expects a minute of the day, 0 to 1439: 510 splits into 8 and 30 and gives "0830".
std::string FormatClock(int minute) {
    const int hh = minute / 60;
    const int mm = minute % 60;
    return std::string{static_cast<char>('0' + hh / 10), static_cast<char>('0' + hh % 10),
                       static_cast<char>('0' + mm / 10), static_cast<char>('0' + mm % 10)};
}

} // namespace

bool IsPlainFileName(std::string_view name) noexcept {
    // "." and ".." would pass Writable, so they are excluded by name.
    return name != "." && name != ".." && Writable(name, 255, ";/\\");
}

// Keys may come in any order, and fields without a key keep their struct defaults. A repeated key
// overwrites the earlier value, except for triggers: those are counted, so even the same trigger
// twice is refused.
Announcement ReadAnnouncement(const std::string& name, const AnnouncementKeys& keys) {
    Announcement a;
    a.Name = name;
    if (!Writable(name, 100, ";=[]"))
        throw std::invalid_argument("имя");
    int triggers = 0;
    bool hasFile = false;
    for (const auto& entry : keys) {
        // Named references, not a structured binding: lambdas cannot capture those in C++20.
        const auto& key = entry.first;
        const auto& value = entry.second;
        const auto is = [&](std::string_view word) { return EqualNoCase(key, word); };
        // Only builds the exception, with the pair as it was given; the branches throw it
        // themselves.
        const auto bad = [&]() { return std::invalid_argument(key + "=" + value); };
        if (is("file")) {
            if (!IsPlainFileName(value))
                throw bad();
            a.File = value;
            hasFile = true;
        } else if (is("every_tracks") || is("every_minutes")) {
            // Up to a week of minutes; as many tracks.
            const auto n = Number(value, 1, 7 * MinutesPerDay);
            if (!n)
                throw bad();
            // Both triggers store their number in Every, so Kind must be set along with it to tell
            // tracks from minutes.
            a.Kind = is("every_tracks") ? Announcement::Trigger::EveryTracks
                                        : Announcement::Trigger::EveryMinutes;
            a.Every = *n;
            ++triggers;
        } else if (is("at")) {
            const auto minute = ClockMinute(value);
            if (!minute)
                throw bad();
            a.Kind = Announcement::Trigger::At;
            a.AtMinute = *minute;
            ++triggers;
        } else if (is("days")) {
            const auto days = WeekdaySet(value);
            if (!days)
                throw bad();
            a.Days = *days;
        } else if (is("mode")) {
            if (EqualNoCase(value, "between"))
                a.Play = Announcement::Mode::Between;
            else if (EqualNoCase(value, "duck"))
                a.Play = Announcement::Mode::Duck;
            else
                throw bad();
        } else if (is("duck_db")) {
            // Accepted whatever the mode, since "mode" may still follow; AnnouncementKeysOf writes
            // it for Duck only.
            const auto db = Number(value, 1, 60);
            if (!db)
                throw bad();
            a.DuckDb = *db;
        } else if (is("latest")) {
            const auto seconds = Number(value, 0, 24 * 60 * 60);
            if (!seconds)
                throw bad();
            a.LatestSeconds = *seconds;
        } else {
            // An unknown key is an error, so a misspelt one does not silently leave a default in
            // place.
            throw bad();
        }
    }
    // What is missing can be told only once all keys have been read.
    if (!hasFile)
        throw std::invalid_argument("нет file");
    if (triggers != 1)
        throw std::invalid_argument(triggers == 0 ? "нет every_tracks, every_minutes или at"
                                                  : "больше одного условия");
    return a;
}

// The name is everything before the first ";", and each later piece splits at its first "=".
// "jingle;file=j.ogg;at=0830" gives the name "jingle" and two pairs. A trailing ";" leaves an
// empty piece, which has no "=" and throws.
Announcement ReadAnnouncementEntry(std::string_view entry) {
    auto semicolon = entry.find(';');
    const std::string name(entry.substr(0, semicolon));
    AnnouncementKeys keys;
    while (semicolon != std::string_view::npos) {
        // The position of the semicolon counts from the start of `entry`, so it is searched for
        // anew once the prefix is gone.
        entry.remove_prefix(semicolon + 1);
        semicolon = entry.find(';');
        const auto pair = entry.substr(0, semicolon);
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos)
            throw std::invalid_argument("нет '=' в " + std::string(pair));
        keys.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    }
    return ReadAnnouncement(name, keys);
}

std::optional<Announcement> ParseAnnouncementEntry(std::string_view entry) {
    try {
        return ReadAnnouncementEntry(entry);
    } catch (const std::invalid_argument&) {
        // Only invalid input becomes an empty result; other exceptions, such as std::bad_alloc,
        // pass through.
        return std::nullopt;
    }
}

// Writes only the keys that matter for the trigger and mode; a value left out reads back as the
// struct default.
AnnouncementKeys AnnouncementKeysOf(const Announcement& a) {
    AnnouncementKeys keys{{"file", a.File}};
    switch (a.Kind) {
    case Announcement::Trigger::EveryTracks:
        keys.emplace_back("every_tracks", std::to_string(a.Every));
        break;
    case Announcement::Trigger::EveryMinutes:
        keys.emplace_back("every_minutes", std::to_string(a.Every));
        break;
    case Announcement::Trigger::At:
        keys.emplace_back("at", FormatClock(a.AtMinute));
        break;
    }
    // 0x7F has all seven weekday bits set and is the default, so the key can be left out without
    // changing what is read back.
    if (a.Days != 0x7F) {
        std::string days;
        // WeekOrder puts Sunday last: bits 0 and 1 give "mon,sun".
        for (const int day : WeekOrder)
            if ((a.Days & (1u << day)) != 0)
                days += (days.empty() ? "" : ",") + std::string(WeekdayKeys[day]);
        keys.emplace_back("days", days);
    }
    keys.emplace_back("mode", a.Play == Announcement::Mode::Duck ? "duck" : "between");
    // The reader takes digits only, so the double is cut to whole decibels: 12.7 is written as 12.
    if (a.Play == Announcement::Mode::Duck)
        keys.emplace_back("duck_db", std::to_string(static_cast<int>(a.DuckDb)));
    if (a.Kind == Announcement::Trigger::At && a.Play == Announcement::Mode::Between)
        keys.emplace_back("latest", std::to_string(a.LatestSeconds));
    return keys;
}

// Nothing is escaped: Name and File must be free of ";", as ReadAnnouncement ensures, or the line
// would split differently when read.
std::string FormatAnnouncementEntry(const Announcement& a) {
    std::string entry = a.Name;
    for (const auto& [key, value] : AnnouncementKeysOf(a))
        entry += ";" + key + "=" + value;
    return entry;
}

} // namespace Protocol

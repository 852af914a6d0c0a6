#include "AnnouncementConfig.h"

#include "Daypart.h"
#include "IniSections.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace {

// A decimal number within [low, high], digits only.
std::optional<int> Number(std::string_view text, int low, int high) {
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int value = std::stoi(std::string(text));
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<int> ClockMinute(std::string_view text) {
    if (text.size() != 4)
        return std::nullopt;
    const auto hours = Number(text.substr(0, 2), 0, 23);
    const auto minutes = Number(text.substr(2, 2), 0, 59);
    if (!hours || !minutes)
        return std::nullopt;
    return *hours * 60 + *minutes;
}

std::optional<std::uint8_t> WeekdaySet(std::string_view text) {
    std::uint8_t days = 0;
    while (true) {
        const auto comma = text.find(',');
        const auto day = Protocol::ParseWeekday(text.substr(0, comma));
        if (!day)
            return std::nullopt;
        days = static_cast<std::uint8_t>(days | (1u << *day));
        if (comma == std::string_view::npos)
            return days;
        text.remove_prefix(comma + 1);
    }
}

bool IsPrintable(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The announcement of one section; throws std::invalid_argument naming the key that is wrong.
Announcement Read(const Platform::IniSection& section) {
    Announcement a;
    a.Name = section.Name;
    if (a.Name.empty() || a.Name.size() > 100 || !IsPrintable(a.Name))
        throw std::invalid_argument("имя");
    int triggers = 0;
    bool hasFile = false;
    for (const auto& [key, value] : section.Entries) {
        const auto is = [&](std::string_view name) { return Protocol::EqualNoCase(key, name); };
        const auto bad = [&]() { return std::invalid_argument(key + "=" + value); };
        if (is("file")) {
            if (!IsPlainFileName(value))
                throw bad();
            a.File = value;
            hasFile = true;
        } else if (is("every_tracks") || is("every_minutes")) {
            // Up to a week of minutes; as many tracks.
            const auto n = Number(value, 1, 7 * 24 * 60);
            if (!n)
                throw bad();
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
            if (Protocol::EqualNoCase(value, "between"))
                a.Play = Announcement::Mode::Between;
            else if (Protocol::EqualNoCase(value, "duck"))
                a.Play = Announcement::Mode::Duck;
            else
                throw bad();
        } else if (is("duck_db")) {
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
            throw bad();
        }
    }
    if (!hasFile)
        throw std::invalid_argument("нет file");
    if (triggers != 1)
        throw std::invalid_argument(triggers == 0 ? "нет every_tracks, every_minutes или at"
                                                  : "больше одного условия");
    return a;
}

} // namespace

bool IsPlainFileName(std::string_view name) noexcept {
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           IsPrintable(name);
}

AnnouncementList ParseAnnouncements(std::string_view text) {
    AnnouncementList list;
    for (const auto& section : Platform::ReadSections(text)) {
        try {
            auto a = Read(section);
            const bool repeated =
                std::any_of(list.Entries.begin(), list.Entries.end(), [&](const Announcement& o) {
                    return Protocol::EqualNoCase(o.Name, a.Name);
                });
            if (repeated)
                throw std::invalid_argument("имя уже есть");
            if (list.Entries.size() >= AnnouncementLimit)
                throw std::invalid_argument("больше " + std::to_string(AnnouncementLimit));
            list.Entries.push_back(std::move(a));
        } catch (const std::invalid_argument& why) {
            list.Refused.push_back("неверное объявление: [" + section.Name + "] " + why.what());
        }
    }
    return list;
}

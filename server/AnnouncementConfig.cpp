/*
 * Turns announcement text into checked entries and writes entries back as sections.
 * ParseAnnouncements judges the sections in file order, so an accepted one can cause a later one
 * to be refused, by its name or by filling the list.
 */
#include "AnnouncementConfig.h"

#include "Daypart.h"
#include "IniSections.h"

#include <algorithm>
#include <stdexcept>

AnnouncementList ParseAnnouncements(std::string_view text) {
    AnnouncementList list;
    for (const auto& section : Platform::ReadSections(text)) {
        try {
            Protocol::AnnouncementKeys keys;
            for (const auto& entry : section.Entries)
                keys.emplace_back(entry.Key, entry.Value);
            // An invalid_argument thrown from here on costs only this section: the handler notes
            // the reason and the loop goes on. Other exceptions leave the function.
            auto a = Protocol::ReadAnnouncement(section.Name, keys);
            // Case is ignored, so after [Lunch] a section [LUNCH] is refused and the first one
            // stays.
            const bool repeated =
                std::any_of(list.Entries.begin(), list.Entries.end(), [&](const Announcement& o) {
                    return Protocol::EqualNoCase(o.Name, a.Name);
                });
            if (repeated)
                throw std::invalid_argument("имя уже есть");
            if (list.Entries.size() >= Protocol::AnnouncementLimit)
                throw std::invalid_argument("больше " +
                                            std::to_string(Protocol::AnnouncementLimit));
            list.Entries.push_back(std::move(a));
        } catch (const std::invalid_argument& why) {
            list.Refused.push_back("неверное объявление: [" + section.Name + "] " + why.what());
        }
    }
    return list;
}

std::string FormatAnnouncements(const std::vector<Announcement>& entries) {
    std::string text;
    for (const auto& a : entries) {
        text += (text.empty() ? "[" : "\r\n[") + a.Name + "]\r\n";
        for (const auto& [key, value] : Protocol::AnnouncementKeysOf(a))
            text += key + "=" + value + "\r\n";
    }
    return text;
}

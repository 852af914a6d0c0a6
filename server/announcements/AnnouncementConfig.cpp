/*
 * Turns INI text into announcements and announcements back into text. Parsing judges each section
 * by itself: a failure throws inside the loop, puts the section and its reason in the refused
 * lists, and reading goes on with the next section. Formatting writes the accepted entries first
 * and the kept sections after them, so refused sections move to the end of the text.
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
            auto a = Protocol::ReadAnnouncement(section.Name, keys);
            // Compared with accepted entries only, so a name whose first section was refused can
            // still be taken by a later one.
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
            list.RefusedSections.push_back(section);
        }
    }
    return list;
}

std::string FormatAnnouncements(const std::vector<Announcement>& entries,
                                const std::vector<Platform::IniSection>& kept) {
    std::string text;
    const auto section = [&](const std::string& name) {
        // The blank line goes before each header but the first, so the text neither starts nor
        // ends with one.
        text += (text.empty() ? "[" : "\r\n[") + name + "]\r\n";
    };
    for (const auto& a : entries) {
        section(a.Name);
        for (const auto& [key, value] : Protocol::AnnouncementKeysOf(a))
            text += key + "=" + value + "\r\n";
    }
    // Byte for byte: what the service could not read may mean something to the one who wrote it.
    for (const auto& refused : kept)
        text += (text.empty() ? "" : "\r\n") + refused.Raw + "\r\n";
    return text;
}

/*
 * Keeps the special days in a map under their formatted key and answers for a day by scanning all
 * entries for the most specific one that covers it.
 */
#include "SpecialDays.h"

bool SpecialDays::Set(const Protocol::DateSetting& setting) {
    if (!CanSet(setting.Key))
        return false;
    // The whole entry is replaced: setting hours alone drops a folder stored earlier under the
    // same key.
    Entries.insert_or_assign(Protocol::FormatDateKey(setting.Key), setting);
    return true;
}

bool SpecialDays::Remove(const Protocol::DateKey& key) {
    return Entries.erase(Protocol::FormatDateKey(key)) > 0;
}

bool SpecialDays::Has(const Protocol::DateKey& key) const {
    return Entries.count(Protocol::FormatDateKey(key)) > 0;
}

bool SpecialDays::CanSet(const Protocol::DateKey& key) const {
    // Replacing an entry adds none, so an existing key is accepted even at the limit.
    return Has(key) || Entries.size() < Limit;
}

// The pointer leads into Entries and is valid only until that entry is removed.
const Protocol::DateSetting* SpecialDays::Deciding(std::int64_t day, bool folder) const noexcept {
    const Protocol::DateSetting* deciding = nullptr;
    for (const auto& [text, entry] : Entries)
        if (entry.Key.Covers(day) &&
            (folder ? !entry.Value.Folder.empty() : entry.Value.Hours.has_value()) &&
            (!deciding || Protocol::MoreSpecific(entry.Key, deciding->Key)))
            deciding = &entry;
    return deciding;
}

std::optional<Protocol::DayHours> SpecialDays::HoursOn(std::int64_t day) const noexcept {
    const auto* entry = Deciding(day, false);
    return entry ? entry->Value.Hours : std::nullopt;
}

std::string SpecialDays::FolderOn(std::int64_t day) const {
    const auto* entry = Deciding(day, true);
    return entry ? entry->Value.Folder : std::string();
}

#pragma once

#include "SpecialDay.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

// The special days of [DATES]: dates, ranges and yearly dates with their hours and folder.
// Bounded, so no client can make the settings grow without end. Plain data, no lock.
class SpecialDays {
public:
    static constexpr std::size_t Limit = Protocol::MaxDates;

    // False, changing nothing, for a new key when Limit entries exist already.
    bool Set(const Protocol::DateSetting& setting);
    // False when there is no such entry.
    bool Remove(const Protocol::DateKey& key);
    bool Has(const Protocol::DateKey& key) const;
    bool CanSet(const Protocol::DateKey& key) const;

    // By key as it is written, so the list reads in one order everywhere.
    const std::map<std::string, Protocol::DateSetting>& All() const noexcept { return Entries; }

    // What the entries make of one day (days since 1970-01-01): the hours and the folder each
    // come from the most specific entry covering the day that has them (Protocol::MoreSpecific),
    // so a shortened Christmas Eve keeps the folder of a December range.
    std::optional<Protocol::DayHours> HoursOn(std::int64_t day) const noexcept;
    // Empty: the schedule's.
    std::string FolderOn(std::int64_t day) const;

private:
    // The most specific entry covering the day that has a folder (or, `folder` false, hours).
    const Protocol::DateSetting* Deciding(std::int64_t day, bool folder) const noexcept;

    std::map<std::string, Protocol::DateSetting> Entries;
};

#include "HistoryFiles.h"

#include "HistoryRange.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace HistoryFiles {

namespace {

constexpr std::string_view Suffix = ".csv";

} // namespace

std::string DayFileName(std::int64_t day) {
    return Protocol::FormatHistoryDate(day) + std::string(Suffix);
}

std::vector<std::int64_t> Days(const std::string& directory) {
    std::vector<std::int64_t> days;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
    if (!dir)
        return days;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        if (name.size() != 10 + Suffix.size() || !name.ends_with(Suffix))
            continue;
        // Only names that read back as written: "2026-1-01.csv" or a copy is no day file.
        const auto day = Protocol::ParseHistoryDate(name.substr(0, 10));
        if (day && DayFileName(*day) == name)
            days.push_back(*day);
    }
    std::sort(days.begin(), days.end());
    return days;
}

std::size_t RemoveOlder(const std::string& directory, std::int64_t today, std::int64_t keepDays) {
    auto days = Days(directory);
    // Days after today are a clock's mistake and count for nothing here.
    std::erase_if(days, [today](std::int64_t day) { return day > today; });
    // A file goes only when it is too old and enough newer ones follow it: a clock that runs
    // ahead, even for a moment, cannot make every file too old at once.
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(keepDays, 0)) + 1;
    if (days.size() <= kept)
        return 0;
    days.resize(days.size() - kept);
    std::size_t removed = 0;
    for (const auto day : days) {
        if (day >= today - keepDays)
            break;
        if (::unlink((directory + DayFileName(day)).c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace HistoryFiles

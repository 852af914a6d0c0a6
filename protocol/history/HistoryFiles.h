#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The day files of the play history: "history/YYYY-MM-DD.csv" in the application directory,
// one per local calendar day (days counted since 1970-01-01).
namespace HistoryFiles {

std::string DayFileName(std::int64_t day);

// The days that have a regular file in `directory`, oldest first; names of any other form
// are no day files and are left alone. Nothing when the directory cannot be read.
std::vector<std::int64_t> Days(const std::string& directory);

// Removes the day files older than `keepDays` days before `today` that have at least
// `keepDays` + 1 day files after them (days after `today` not counted); the number removed.
std::size_t RemoveOlder(const std::string& directory, std::int64_t today, std::int64_t keepDays);

} // namespace HistoryFiles

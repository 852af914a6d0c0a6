/*
 * Formats a day relative to today by adding to a day count.
 */
#include "HistoryDates.h"

#include "HistoryRange.h"

#include <chrono>
#include <ctime>

namespace TestSupport {

std::string HistoryDate(int offset) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const std::chrono::year_month_day date{
        std::chrono::year{local.tm_year + 1900},
        std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
        std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
    // Adding to the count of days since 1970 carries over month ends: 31 January plus 1 gives 1
    // February.
    return Protocol::FormatHistoryDate(std::chrono::sys_days{date}.time_since_epoch().count() +
                                       offset);
}

} // namespace TestSupport

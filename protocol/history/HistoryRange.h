#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The dates of the play history: one file per local calendar day, named and asked for as
// YYYY-MM-DD. A day is counted in days since 1970-01-01.
namespace Protocol {

// A real calendar date written YYYY-MM-DD (years 1970-9999), or nothing.
std::optional<std::int64_t> ParseHistoryDate(std::string_view text);
std::string FormatHistoryDate(std::int64_t day);

// An inclusive range of days.
struct HistoryRange {
    std::int64_t From = 0;
    std::int64_t To = 0;
};

// A range the service refuses; what() says why, in the words a client shows.
class HistoryRangeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The argument of "his": empty for `today` alone, "FROM" for FROM up to `today`, "FROM TO".
// Throws HistoryRangeError for anything else, and for a range that ends before it begins.
HistoryRange ParseHistoryRange(std::string_view argument, std::int64_t today);

} // namespace Protocol

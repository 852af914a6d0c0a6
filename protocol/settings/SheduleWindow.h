#pragma once

#include "Shedule.h"

#include <cstddef>
#include <string>
#include <string_view>

// The checks a client makes before it sends a schedule entry, shared by every client.
namespace Protocol {

// Weekday, start and end come before the folder, so a schedule entry carries at most this
// many bytes of folder name whole; a longer name would reach the service cut.
inline constexpr std::size_t SheduleFolderNameLimit = SheduleArgumentLimit - (1 + 4 + 4);

// A time field of one character gets a "0" in front of it.
std::string PadTimeField(std::string_view text);

// Exactly two decimal digits whose value is at most `maximum`: signs, blanks and hexadecimal
// prefixes are refused, since the service and the display line expect two digits.
bool IsTimeField(std::string_view text, int maximum) noexcept;

// Whether low <= value <= high, the texts converted strictly to integers and compared as
// unsigned 32-bit numbers; throws ConvertError for a text that is no integer.
bool InRange(std::string_view value, std::string_view low, std::string_view high);

// Whether a new window from..to overlaps or touches an existing one of the same weekday
// (both "HHMM"); throws ConvertError when a time is no integer.
bool SheduleWindowsMeet(std::string_view from, std::string_view to, std::string_view oldFrom,
                        std::string_view oldTo);

} // namespace Protocol

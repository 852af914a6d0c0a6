#pragma once

#include <string>
#include <string_view>
#include <vector>

// One line of a play history file: comma-separated fields, quoted where a field holds a comma,
// a quote or a blank at either end, quotes doubled inside. Every record is one line, so a file
// can be appended to, read back and sent a line at a time.
namespace HistoryCsv {

// The header row of every day file.
inline constexpr std::string_view Header = "время,событие,папка,трек,длительность,причина";

// The field as valid UTF-8 (each byte that starts no valid sequence becomes U+FFFD), line
// breaks and other control characters as blanks, quoted where needed.
std::string Field(std::string_view text);

// The fields joined with commas, without a line end.
std::string Record(const std::vector<std::string_view>& fields);

// A record taken apart again; a quote left open runs to the end of the line.
std::vector<std::string> Split(std::string_view line);

// Text as valid UTF-8: bytes that start no valid sequence become U+FFFD.
std::string ValidUtf8(std::string_view text);

} // namespace HistoryCsv

/*
 * Turns loudness measurements into the text of a cache file and back, and makes the size-and-time
 * stamp that shows whether a measurement still fits its track. FormatLoudnessCache writes a header
 * and one tab-separated line per track; ParseLoudnessCache reads that text back through ParseLine,
 * dropping lines it cannot read. Nothing here keeps state between calls.
 */
#include "LoudnessCache.h"

#include <charconv>
#include <cmath>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr std::string_view Header = "sonvex-loudness 1";
// The peak written for silence, which has none.
constexpr double SilentPeak = -200.0;

// The number must fill the whole field: "12x" and an empty field both fail.
template <typename Number> bool Read(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end;
}

std::optional<std::pair<std::string, LoudnessEntry>> ParseLine(std::string_view line) {
    std::vector<std::string_view> fields;
    // Only the first four tabs separate fields; what remains is the name, which may therefore hold
    // tabs itself.
    for (int i = 0; i < 4; ++i) {
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos)
            return std::nullopt;
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    if (line.empty())
        return std::nullopt;
    LoudnessEntry entry;
    double integrated = 0;
    // from_chars also accepts "nan" and "inf", so a finite value has to be checked for separately.
    if (!Read(fields[0], entry.Stamp.Size) || !Read(fields[1], entry.Stamp.Modified) ||
        !Read(fields[3], entry.Peak) || !std::isfinite(entry.Peak))
        return std::nullopt;
    if (fields[2] != "-") {
        if (!Read(fields[2], integrated) || !std::isfinite(integrated))
            return std::nullopt;
        entry.Integrated = integrated;
    }
    return std::pair{std::string(line), entry};
}

// Written without the locale, which may want a decimal comma.
void AppendNumber(std::string& text, double value) {
    char digits[64];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    // A value too long for the buffer adds nothing; ParseLine then refuses the line for its empty
    // field.
    text.append(digits, error == std::errc() ? end : digits);
}

} // namespace

std::optional<FileStamp> StampOf(const std::string& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Nanoseconds tell apart two writes within one second: 2 s and 5 ns give 2000000005.
    return FileStamp{static_cast<std::int64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                         info.st_mtim.tv_nsec};
}

LoudnessEntries ParseLoudnessCache(std::string_view text) {
    LoudnessEntries entries;
    bool first = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (first) {
            // Another header yields no entries, so the tracks count as unmeasured.
            if (line != Header)
                return {};
            first = false;
        } else if (auto entry = ParseLine(line)) {
            // Of two lines for one name, the later wins.
            entries.insert_or_assign(std::move(entry->first), entry->second);
        }
    }
    return entries;
}

std::string FormatLoudnessCache(const LoudnessEntries& entries) {
    std::string text(Header);
    text += '\n';
    for (const auto& [name, entry] : entries) {
        // A line break in a name would split its line in two, so such a track is left out.
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
            continue;
        text += std::to_string(entry.Stamp.Size) + '\t' + std::to_string(entry.Stamp.Modified);
        text += '\t';
        if (entry.Integrated && std::isfinite(*entry.Integrated))
            AppendNumber(text, *entry.Integrated);
        else
            text += '-';
        text += '\t';
        AppendNumber(text, std::isfinite(entry.Peak) ? entry.Peak : SilentPeak);
        text += '\t';
        text += name;
        text += '\n';
    }
    return text;
}

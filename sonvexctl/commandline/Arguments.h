#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Readers of single command-line arguments; each gives nothing for a text it does not accept.

// "N", "+N", "-N", each optionally with "%": the level, or the step (negative for "-").
struct VolumeArgument {
    bool Relative = false;
    bool Percent = false;
    std::int32_t Amount = 0;
};
std::optional<VolumeArgument> ParseVolume(std::string_view text);

// A weekday as a digit 0 (Sunday) .. 6, an English key ("mon", any case), the client's
// two-letter abbreviation ("пн") or its full name ("понедельник").
std::optional<int> ParseDay(std::string_view text);

// "H:MM" or "HH:MM" as "HHMM", with the client's field checks.
std::optional<std::string> ParseTime(std::string_view text);

// A plain decimal number 0..2147483647.
std::optional<std::int32_t> ParseIndex(std::string_view text);

// Why a folder name cannot be sent whole to the service, or nothing when it can: empty, a line
// break or NUL, longer than `limit` bytes, or no plain name.
std::optional<std::string> FolderNameProblem(std::string_view name, std::size_t limit);

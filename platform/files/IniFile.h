#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace Platform {

// An INI file with the behaviour of the platform profile functions that the settings rely on:
// section and key names match without regard to case, values are the text after "=" (trimmed
// of blanks and of one pair of enclosing quotes, up to 2047 characters read), and a write changes
// one value in place or adds the key (and its section), leaving every other line as it was, line
// ends included. Every write re-reads the file and replaces it atomically; reads of a missing file
// give the defaults. A value that reads would change (blanks at either end, enclosing quotes) is
// written inside double quotes, so it reads back as written. Reading a file that exists but cannot
// be read throws FileError, so that a write never replaces a file it could not read.
class IniFile {
public:
    explicit IniFile(std::string path) : Path(std::move(path)) {}

    const std::string& FileName() const noexcept { return Path; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    // "0x"/"0X" texts longer than two characters are hexadecimal, everything else goes through
    // the strict conversion; a text that does not convert gives the default.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;

    // Throws FileError when the file cannot be read or written, and, leaving the file as it
    // was, for a section, key or value that would not read back as written (a line break or
    // NUL anywhere, an empty name, "]" in the section, "=" in the key).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

private:
    std::string Path;
};

inline constexpr std::size_t IniValueLimit = 2047;

} // namespace Platform

#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// "log.txt" of a directory, kept to a bounded size so that nothing can fill the disk through
// it: a line that would take the file past its limit first moves it to "log.1.txt", the older
// ones to "log.2.txt" and on, dropping the oldest beyond `keep`. Each line is opened, written
// and closed on its own, so the file is complete at every moment. Any thread; never throws; a
// line that cannot be written is lost.
class LogFile {
public:
    static constexpr std::int64_t DefaultMaxSize = 10 * 1024 * 1024;
    static constexpr std::int64_t MinMaxSize = 4096;
    static constexpr int DefaultKeep = 3;
    static constexpr int MaxKeep = 99;

    // A size at or below zero or a negative count gives the default; the others are kept
    // within MinMaxSize and MaxKeep.
    void Configure(std::int64_t maxSize, int keep) noexcept;

    // Appends `line` (with its line end) to "log.txt" in `directory` (which ends with '/').
    void Append(const std::string& directory, std::string_view line) noexcept;

private:
    void Rotate();

    /** This lock serialises the writes of the files; innermost of all locks. */
    std::mutex Lock;
    std::string Directory;
    std::string Path;
    std::int64_t MaxSize = DefaultMaxSize;
    int Keep = DefaultKeep;
};

// Longest message, in bytes, that the log keeps whole.
inline constexpr std::size_t LogMessageLimit = 400;

// Appends `message` to `line`, cut at a character boundary within `limit` bytes and marked
// with its full length when it is longer, so no single line can be large.
void AppendForLog(std::string& line, std::string_view message, std::size_t limit = LogMessageLimit);

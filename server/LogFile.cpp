#include "LogFile.h"

#include "Line.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string OldFile(const std::string& directory, int number) {
    return directory + "log." + std::to_string(number) + ".txt";
}

// The size of an open regular file, or -1 for anything else (a device such as /dev/full).
std::int64_t RegularSize(int fd) noexcept {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

} // namespace

void LogFile::Configure(std::int64_t maxSize, int keep) noexcept {
    const std::lock_guard guard(Lock);
    MaxSize = maxSize <= 0 ? DefaultMaxSize : std::max(maxSize, MinMaxSize);
    Keep = keep < 0 ? DefaultKeep : std::min(keep, MaxKeep);
}

void LogFile::Append(const std::string& directory, std::string_view line) noexcept {
    try {
        const std::lock_guard guard(Lock);
        if (directory != Directory) {
            Directory = directory;
            Path = directory + "log.txt";
        }
        const auto length = static_cast<std::int64_t>(line.size());
        int fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        auto size = RegularSize(fd);
        if (size > 0 && size + length > MaxSize) {
            ::close(fd);
            Rotate();
            fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                return;
            size = RegularSize(fd);
            // A file that could not be moved away starts over rather than grow past the limit.
            if (size > 0 && size + length > MaxSize && ::ftruncate(fd, 0) != 0) {
                ::close(fd);
                return;
            }
        }
        while (!line.empty()) {
            const auto written = ::write(fd, line.data(), line.size());
            if (written <= 0)
                break;
            line.remove_prefix(static_cast<std::size_t>(written));
        }
        ::close(fd);
    } catch (...) {
        // A log line that cannot be written is lost; the caller goes on.
    }
}

void LogFile::Rotate() {
    if (Keep == 0) {
        ::unlink(Path.c_str());
        return;
    }
    // Renaming over the next one drops the oldest; a gap in the numbers is simply skipped.
    for (int number = Keep - 1; number >= 1; --number)
        ::rename(OldFile(Directory, number).c_str(), OldFile(Directory, number + 1).c_str());
    ::rename(Path.c_str(), OldFile(Directory, 1).c_str());
}

void AppendForLog(std::string& line, std::string_view message, std::size_t limit) {
    if (message.size() <= limit) {
        line += message;
        return;
    }
    // Never inside a UTF-8 character, so the text stays readable.
    line += Protocol::CutText(message, limit);
    line += "… (";
    line += std::to_string(message.size());
    line += " байт)";
}

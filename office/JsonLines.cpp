#include "JsonLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

void AppendDurably(const std::string& path, const std::string& line, const std::string& what) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(what + " " + path + " cannot be opened: " + std::strerror(errno));
    // One write of a whole line: appends of concurrent writers never interleave within it.
    const auto written = ::write(fd, line.data(), line.size());
    // A line the office reported as written must survive a power cut.
    const bool synced = written == static_cast<ssize_t>(line.size()) && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!synced)
        throw std::runtime_error(what + " " + path + " cannot be written");
}

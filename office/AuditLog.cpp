#include "AuditLog.h"

#include "Iso8601.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void AuditLog::Write(nlohmann::ordered_json entry) const {
    nlohmann::ordered_json line{{"time", Fleet::FormatIso8601(std::chrono::system_clock::now())}};
    line.update(entry);
    const auto text =
        line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    const int fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("audit log " + Path +
                                 " cannot be opened: " + std::strerror(errno));
    // One write of a whole line: appends of concurrent writers never interleave within it.
    const auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("audit log " + Path + " cannot be written");
}

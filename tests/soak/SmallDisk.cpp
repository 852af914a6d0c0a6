/*
 * Mounts a size-limited tmpfs over a directory and fills it on request by writing one filler file
 * until writes fail. A failed mount is only recorded, so callers check Mounted() before Fill,
 * which would otherwise write to the directory's own disk.
 */
#include "SmallDisk.h"

#include "ChildProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace TestSupport {

SmallDisk::SmallDisk(const std::string& directory, int megabytes)
    : Directory(directory), Filler(directory + "/filler") {
    try {
        IsMounted = Platform::RunProgram({"mount", "-t", "tmpfs", "-o",
                                          "size=" + std::to_string(megabytes) + "m", "sonvex-soak",
                                          Directory})
                        .ExitStatus == 0;
    } catch (const Platform::ChildProcessError&) {
        IsMounted = false;
    }
}

SmallDisk::~SmallDisk() {
    if (!IsMounted)
        return;
    try {
        // The lazy unmount detaches the directory even while a process still has files open there.
        Platform::RunProgram({"umount", "-l", Directory});
    } catch (const Platform::ChildProcessError&) {
    }
}

void SmallDisk::Fill() {
    const int fd = ::open(Filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // Blocks of 64 KiB fill the disk quickly; single bytes then use up the remainder.
    const std::vector<char> block(1 << 16, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last few bytes a smaller write still finds.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

void SmallDisk::Free() {
    ::unlink(Filler.c_str());
}

} // namespace TestSupport

#pragma once

#include <string>

namespace TestSupport {

// A small tmpfs mounted over a directory, so a test can fill the disk under the service
// without touching the machine's own. Mounting needs root; Mounted() says whether it worked.
class SmallDisk {
public:
    SmallDisk(const std::string& directory, int megabytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const noexcept { return IsMounted; }

    // Writes a file until the disk is full; Free removes it again.
    void Fill();
    void Free();

private:
    std::string Directory;
    std::string Filler;
    bool IsMounted = false;
};

} // namespace TestSupport

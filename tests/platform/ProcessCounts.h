#pragma once

#include <cstddef>
#include <filesystem>

namespace TestSupport {

// Threads of this process, as the kernel lists them.
inline std::size_t ThreadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Open file descriptors of this process (the one used for listing included, every time alike).
inline std::size_t FdCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace TestSupport

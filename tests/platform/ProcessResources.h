#pragma once

#include <dirent.h>

#include <string>

namespace TestSupport {

// Entries of a /proc directory, without "." and "..": open descriptors, threads.
inline int CountProcEntries(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            ++count;
    }
    ::closedir(dir);
    return count;
}

// The descriptor the count itself holds open is left out.
inline int OpenDescriptors() {
    return CountProcEntries("/proc/self/fd") - 1;
}
inline int Threads() {
    return CountProcEntries("/proc/self/task");
}

} // namespace TestSupport

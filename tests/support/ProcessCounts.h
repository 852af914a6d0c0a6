#pragma once

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>

namespace TestSupport {

// Entries of a /proc directory, without "." and "..".
inline int CountProcEntries(const char* directory) {
    DIR* dir = ::opendir(directory);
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

// Threads of this process.
inline int ThreadCount() {
    return CountProcEntries("/proc/self/task");
}

// Open descriptors of this process, without the one the count itself holds.
inline int FdCount() {
    return CountProcEntries("/proc/self/fd") - 1;
}

// Resident memory of this process in KiB.
inline long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

} // namespace TestSupport

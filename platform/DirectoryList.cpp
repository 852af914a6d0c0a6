/*
 * Collects a directory's entry names and sorts them byte by byte with ASCII letters folded; a
 * directory that fails to open leaves the list empty.
 */
#include "DirectoryList.h"

#include <algorithm>
#include <dirent.h>
#include <memory>

namespace Platform {

namespace {

// Bytes from 0x80 up pass unchanged, so UTF-8 names sort by byte value whatever the locale.
unsigned char Fold(unsigned char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

bool DirectoryOrder(const std::string& a, const std::string& b) noexcept {
    const auto common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = Fold(static_cast<unsigned char>(a[i]));
        const auto y = Fold(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // Names that differ only in case still get a fixed order: "A" (65) before "a" (97).
    return a < b;
}

} // namespace

std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end(), DirectoryOrder);
    return names;
}

} // namespace Platform

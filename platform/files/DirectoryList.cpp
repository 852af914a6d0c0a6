#include "DirectoryList.h"

#include <algorithm>
#include <dirent.h>
#include <memory>

namespace Platform {

namespace {

unsigned char Fold(unsigned char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

} // namespace

bool ListedBefore(std::string_view a, std::string_view b) {
    const auto folded = [](char x, char y) {
        return Fold(static_cast<unsigned char>(x)) < Fold(static_cast<unsigned char>(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded))
        return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded))
        return false;
    return a < b;
}

std::vector<std::string> ListDirectory(const std::string& path, std::size_t* unlisted) {
    if (unlisted != nullptr)
        *unlisted = 0;
    // Each entry is kept as its folded form, a NUL, then the name itself: one allocation per
    // entry, and plain byte comparison gives the order (folded, shorter first, then the bytes
    // of the name for ties) without folding characters inside the sort. Names hold no NUL.
    std::vector<std::string> keys;
    {
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
        if (!dir)
            return {};
        while (const dirent* entry = ::readdir(dir.get())) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string_view name(entry->d_name);
            if (name.find_first_of("\r\n") != std::string_view::npos) {
                if (unlisted != nullptr)
                    ++*unlisted;
                continue;
            }
            std::string key;
            key.reserve(2 * name.size() + 1);
            for (const char c : name)
                key.push_back(static_cast<char>(Fold(static_cast<unsigned char>(c))));
            key.push_back('\0');
            key.append(name);
            keys.push_back(std::move(key));
        }
    }
    std::sort(keys.begin(), keys.end());
    // The names are the second halves; cut in place so no entry is copied.
    for (auto& key : keys)
        key.erase(0, (key.size() - 1) / 2 + 1);
    return keys;
}

} // namespace Platform

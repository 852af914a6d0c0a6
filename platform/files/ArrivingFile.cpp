/*
 * Tells finished files from those still being written, by name and by age. ListComplete lists a
 * folder and removes each name that StillArriving holds back, which asks TemporaryName first and
 * looks at the disk only when the name gives no answer.
 */
#include "ArrivingFile.h"

#include "DirectoryList.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace Platform {

namespace {

bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
    // Strictly longer, so a name that is nothing but the suffix does not match. Only ASCII letters
    // are folded: "song.mp3.PART" ends with ".part".
    return name.size() > suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) {
                          const auto fold = [](char c) {
                              return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
                          };
                          return fold(a) == fold(b);
                      });
}

std::chrono::system_clock::time_point WriteTime(const struct stat& status) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) +
            std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

} // namespace

bool TemporaryName(std::string_view name) {
    constexpr std::array<std::string_view, 6> suffixes{".part",     ".partial", ".crdownload",
                                                       ".download", ".tmp",     ".!qb"};
    return name.starts_with('.') || name.starts_with("~syncthing~") ||
           std::any_of(suffixes.begin(), suffixes.end(),
                       [&](std::string_view suffix) { return EndsWithNoCase(name, suffix); });
}

bool StillArriving(const std::string& folder, const std::string& name,
                   std::chrono::system_clock::time_point now) {
    if (TemporaryName(name))
        return true;
    struct stat status {};
    // What cannot be examined or is no regular file is not held back, so it stays in the list.
    if (::stat((folder + "/" + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const auto changed = WriteTime(status);
    // Bounded on both sides: a write time slightly ahead of `now` still counts as fresh, but one
    // further ahead than SettleTime does not, or a file dated far in the future would be held back
    // until then.
    return changed > now - SettleTime && changed <= now + SettleTime;
}

std::vector<std::string> ListComplete(const std::string& folder,
                                      std::chrono::system_clock::time_point now,
                                      std::size_t* unlisted, std::size_t* arriving) {
    auto names = ListDirectory(folder, unlisted);
    const auto held = std::erase_if(
        names, [&](const std::string& name) { return StillArriving(folder, name, now); });
    if (arriving != nullptr)
        *arriving = held;
    return names;
}

} // namespace Platform

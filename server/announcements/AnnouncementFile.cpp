/*
 * Turns an announcement's file name into a real path and explains to staff why a file cannot be
 * used. MessageFileProblem builds on MessagePath, so both apply the same rule about the folder.
 * `appPath` has to end with a slash, because the folder name is appended directly.
 */
#include "AnnouncementFile.h"

#include "ArrivingFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

std::string MessagePath(const std::string& appPath, const std::string& file) {
    char folder[PATH_MAX];
    char resolved[PATH_MAX];
    const std::string directory = appPath + "announcements";
    if (::realpath(directory.c_str(), folder) == nullptr ||
        ::realpath((directory + "/" + file).c_str(), resolved) == nullptr)
        return {};
    const std::string inside = std::string(folder) + "/";
    const std::string path = resolved;
    // The slash at the end of `inside` keeps out a sibling such as "announcements2". The second
    // test refuses subfolders: "announcements/a.mp3" passes, "announcements/sub/a.mp3" does not.
    if (path.compare(0, inside.size(), inside) != 0 ||
        path.find('/', inside.size()) != std::string::npos)
        return {};
    return path;
}

std::string MessageFileProblem(const std::string& appPath, const std::string& file) {
    const auto path = MessagePath(appPath, file);
    if (path.empty())
        return "нет файла в папке announcements: " + file;
    if (Platform::TemporaryName(path.substr(path.rfind('/') + 1)))
        return "временное имя, такой файл не играется: announcements/" + file;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return "это не файл: announcements/" + file;
    if (::access(path.c_str(), R_OK) != 0)
        return "файл не читается: announcements/" + file;
    return {};
}

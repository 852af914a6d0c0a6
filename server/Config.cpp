#include "PlayThread.h"

#include "AtomicFile.h"
#include "IniFile.h"
#include "LineFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* Section = "MAIN";
constexpr std::int32_t DefaultPort = 775;
constexpr std::int32_t DefaultVolume = 50;
constexpr const char* DefaultOutput = "autoaudiosink";

constexpr const char* SheduleFiles[] = {"SheduleDay.ini", "SheduleFrom.ini", "SheduleTo.ini",
                                        "SheduleFolders.ini"};

// A schedule save first writes the four new files beside the old ones, then this mark, then
// replaces the old files one by one. A crash with the mark present is finished at the next
// start; one without it is forgotten. Either way the four files stay in step.
constexpr const char* SheduleCommitMark = "Shedule.commit";
constexpr const char* NewSuffix = ".new";

void RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw Platform::FileError("cannot remove " + path + ": " + std::strerror(errno));
}

// Finishes or forgets a schedule save that was cut short.
void RecoverShedule(const std::string& appPath) {
    const std::string mark = appPath + SheduleCommitMark;
    const bool committed = Platform::FileExists(mark);
    for (const char* name : SheduleFiles) {
        const std::string target = appPath + name;
        const std::string fresh = target + NewSuffix;
        if (!committed) {
            RemoveFile(fresh);
        } else if (::rename(fresh.c_str(), target.c_str()) != 0 && errno != ENOENT) {
            throw Platform::FileError("cannot finish the schedule save of " + target + ": " +
                                      std::strerror(errno));
        }
    }
    RemoveFile(mark);
}

// The mode a schedule file keeps when it is replaced; refuses one that may not be written, as
// the atomic replacement does, before anything of a save is committed.
mode_t ReplaceableMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return 0644;
        throw Platform::FileError("cannot write " + path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        ::access(path.c_str(), W_OK) != 0)
        throw Platform::FileError("cannot write " + path);
    return st.st_mode & 07777;
}

// Makes the renames in a directory durable before a change is acknowledged.
void SyncDirectory(const std::string& path) {
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

bool TPlayThread::LoadConfig() {
    if (!Platform::FileExists(SettingsPath())) {
        WriteLog("отсутствует файл settings.ini");
        return false;
    }
    const Platform::IniFile settings(SettingsPath());
    Server->DefaultPort =
        static_cast<std::uint16_t>(settings.ReadInteger(Section, "port", DefaultPort));
    {
        const std::lock_guard guard(StateLock);
        Folder = settings.ReadString(Section, "folder", "");
    }
    Volume = settings.ReadInteger(Section, "volume", DefaultVolume);
    {
        const std::lock_guard guard(StateLock);
        Shuffle = settings.ReadInteger(Section, "shuffle", 0);
    }
    // Tracks join without silence unless a shop asks for the pause between them ("gapless=0").
    Lookahead.Enabled = settings.ReadInteger(Section, "gapless", 1) != 0;
    Log.Configure(settings.ReadInteger("LOG", "max_size", LogFile::DefaultMaxSize),
                  settings.ReadInteger("LOG", "keep", LogFile::DefaultKeep));
    Output = settings.ReadString(Section, "output", DefaultOutput);
    if (Output.empty())
        Output = DefaultOutput;
    LoadDayparts();
    History.Begin(AppPath + "history/",
                  settings.ReadInteger(Section, "history_days", PlayHistory::DefaultDays),
                  Options.Now, [this](const std::string& message) { WriteLog(message); });
    LoadLoudness();
    LoadStream(settings);
    LoadCrossfade();

    RecoverShedule(AppPath);
    for (const char* name : SheduleFiles)
        if (!Platform::FileExists(AppPath + name))
            return false;
    auto days = Platform::ReadLineFile(AppPath + SheduleFiles[0]);
    auto from = Platform::ReadLineFile(AppPath + SheduleFiles[1]);
    auto to = Platform::ReadLineFile(AppPath + SheduleFiles[2]);
    auto folders = Platform::ReadLineFile(AppPath + SheduleFiles[3]);
    const std::lock_guard guard(StateLock);
    SheduleDays = std::move(days);
    SheduleFrom = std::move(from);
    SheduleTo = std::move(to);
    SheduleFolders = std::move(folders);
    return true;
}

void TPlayThread::SaveConfig() {
    SaveShedule();
    SaveShuffle();
}

void TPlayThread::SaveShedule() {
    const std::vector<std::string>* lists[] = {&SheduleDays, &SheduleFrom, &SheduleTo,
                                               &SheduleFolders};
    // A save that an earlier failure left committed is finished first, so this one's new
    // files never meet an old mark.
    RecoverShedule(AppPath);
    const std::string mark = AppPath + SheduleCommitMark;
    try {
        for (std::size_t i = 0; i < std::size(lists); ++i) {
            const std::string target = AppPath + SheduleFiles[i];
            const auto mode = ReplaceableMode(target);
            Platform::WriteLineFile(target + NewSuffix, *lists[i]);
            if (::chmod((target + NewSuffix).c_str(), mode) != 0)
                throw Platform::FileError("cannot write " + target + NewSuffix + ": " +
                                          std::strerror(errno));
        }
        Platform::ReplaceFile(mark, {});
    } catch (...) {
        // Nothing is replaced yet: the save is forgotten, here and at the next start.
        try {
            RemoveFile(mark);
            for (const char* name : SheduleFiles)
                RemoveFile(AppPath + name + NewSuffix);
        } catch (...) {
        }
        throw;
    }
    // Committed. Renames need no disk space; one that still fails leaves the mark and the new
    // files behind, so the next save or start finishes the save and the files stay in step.
    for (const char* name : SheduleFiles) {
        const std::string target = AppPath + name;
        if (::rename((target + NewSuffix).c_str(), target.c_str()) != 0)
            throw Platform::FileError("cannot replace " + target + ": " + std::strerror(errno));
    }
    SyncDirectory(AppPath);
    RemoveFile(mark);
}

void TPlayThread::SaveShuffle() {
    Platform::IniFile(SettingsPath()).WriteInteger(Section, "shuffle", Shuffle);
}

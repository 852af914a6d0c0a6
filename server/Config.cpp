#include "PlayThread.h"

#include "AtomicFile.h"
#include "IniFile.h"
#include "LineFile.h"

namespace {

constexpr const char* Section = "MAIN";
constexpr std::int32_t DefaultPort = 775;
constexpr std::int32_t DefaultVolume = 50;
constexpr const char* DefaultOutput = "autoaudiosink";

constexpr const char* SheduleFiles[] = {"SheduleDay.ini", "SheduleFrom.ini", "SheduleTo.ini",
                                        "SheduleFolders.ini"};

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
    Output = settings.ReadString(Section, "output", DefaultOutput);
    if (Output.empty())
        Output = DefaultOutput;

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
    Platform::WriteLineFile(AppPath + SheduleFiles[0], SheduleDays);
    Platform::WriteLineFile(AppPath + SheduleFiles[1], SheduleFrom);
    Platform::WriteLineFile(AppPath + SheduleFiles[2], SheduleTo);
    Platform::WriteLineFile(AppPath + SheduleFiles[3], SheduleFolders);
}

void TPlayThread::SaveShuffle() {
    Platform::IniFile(SettingsPath()).WriteInteger(Section, "shuffle", Shuffle);
}

#include "PlayThread.h"

#include "Integer.h"

#include <cstdio>
#include <ctime>

namespace {

std::tm LocalTime(SystemTime time) {
    const std::time_t moment = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&moment, &local);
    return local;
}

} // namespace

std::string TimeToHHMM(SystemTime time) {
    const auto local = LocalTime(time);
    char text[8];
    std::snprintf(text, sizeof text, "%02d%02d", local.tm_hour, local.tm_min);
    return text;
}

bool InRange(const std::string& time, const std::string& from, const std::string& to) {
    const auto value = static_cast<std::uint32_t>(Protocol::StrToInt(time));
    const auto low = static_cast<std::uint32_t>(Protocol::StrToInt(from));
    const auto high = static_cast<std::uint32_t>(Protocol::StrToInt(to));
    return low <= value && value <= high;
}

bool TPlayThread::CheckShedule() {
    const auto now = Options.Now();
    bool holds = false;
    bool result = CheckDateFolder(now, holds);
    if (holds) {
        // The special day's folder stands for the whole day; windows passed meanwhile are over.
        LastSheduleCheck = now;
        return result;
    }
    const auto weekday = LocalTime(now).tm_wday; // 0 = Sunday
    const auto lastTime = TimeToHHMM(LastSheduleCheck);
    const auto nowTime = TimeToHHMM(now);
    const auto count = SheduleDays.size();
    for (std::size_t i = 0; i < count; ++i) {
        // One entry that fails (bad text, a missing list element, a folder that cannot be
        // chosen) is skipped, so it neither hides the entries after it nor fires again.
        try {
            if (Protocol::StrToInt(SheduleDays.at(i)) != weekday)
                continue;
            if (InRange(lastTime, SheduleFrom.at(i), SheduleTo.at(i)))
                continue;
            if (InRange(nowTime, SheduleFrom.at(i), SheduleTo.at(i))) {
                // Counts as a switch only once the folder really changed; a failed change lets
                // the player move on to the next track instead of falling silent.
                const auto cause = History.Expect(PlayHistory::Cause::Shedule);
                ChangeFolder(SheduleFolders.at(i));
                result = true;
            }
        } catch (...) {
            WriteLog("ошибка в расписании, папка: " +
                     (i < SheduleFolders.size() ? SheduleFolders[i] : std::string()));
        }
    }
    // Always moves on, so each window switches once at most.
    LastSheduleCheck = now;
    return result;
}

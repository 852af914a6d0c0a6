#include "PlayThread.h"

#include "ArrivingFile.h"
#include "AtomicFile.h"
#include "IniFile.h"
#include "IniSections.h"

#include <set>
#include <stdexcept>

namespace {

constexpr const char* HoursSection = "HOURS";
constexpr const char* VolumeSection = "VOLUME";
constexpr const char* DatesSection = "DATES";

} // namespace

void TPlayThread::LoadDayparts() {
    // An entry that does not read is logged and left out: a day stays open all day, as without
    // the section, and a step does not exist.
    const Platform::IniFile settings(SettingsPath());
    OpeningHours week;
    for (std::size_t day = 0; day < Protocol::WeekdayKeys.size(); ++day) {
        const auto key = Protocol::WeekdayKeys[day];
        const auto value = settings.ReadString(HoursSection, key, "");
        const auto entry = std::string(key) + "=" + value;
        if (const auto hours = Protocol::ParseDayHours(value))
            week.Days[day] = *hours;
        else
            WriteLog("неверные часы работы: " + entry + " (" + Protocol::HoursProblem(entry) +
                     "): день без часов, музыка играет весь день");
    }
    VolumeSteps steps;
    std::set<Protocol::StepKey> seen;
    const auto text = Platform::ReadWholeFile(SettingsPath());
    for (const auto& entry : Platform::SectionEntries(text, VolumeSection)) {
        // The first of a repeated key counts, as the INI class reads it; an empty value is a
        // step removed.
        const auto key = Protocol::ParseStepKey(entry.Key);
        if ((key && !seen.insert(*key).second) || entry.Value.empty())
            continue;
        const auto volume = Protocol::ParseStepVolume(entry.Value);
        if (!key || !volume || !steps.Set(*key, *volume)) {
            const auto written = entry.Key + "=" + entry.Value;
            WriteLog("неверная ступень громкости: " + written + " (" +
                     (key && volume ? "ступеней больше " + std::to_string(VolumeSteps::Limit)
                                    : Protocol::StepProblem(written)) +
                     "): пропущена");
        }
    }
    std::set<std::string> dates;
    for (const auto& entry : Platform::SectionEntries(text, DatesSection)) {
        // As the steps: the first of a repeated key counts, an empty value is a day removed.
        const auto key = Protocol::ParseDateKey(entry.Key);
        if ((key && !dates.insert(Protocol::FormatDateKey(*key)).second) || entry.Value.empty())
            continue;
        const auto value = Protocol::ParseDateValue(entry.Value);
        if (!key || !value || !week.Dates.Set({*key, *value})) {
            const auto written = entry.Key + "=" + entry.Value;
            WriteLog("неверный особый день: " + written + " (" +
                     (key && value ? "особых дней больше " + std::to_string(SpecialDays::Limit)
                                   : Protocol::DateProblem(written)) +
                     "): пропущен");
        }
    }
    Daypart.Configure(week, steps);
}

void TPlayThread::StoreHours(const Protocol::HoursSetting& setting) {
    const std::string key(Protocol::WeekdayKeys.at(static_cast<std::size_t>(setting.Weekday)));
    const auto value = Protocol::FormatDayHours(setting.Hours);
    // An unchanged value is not written, so a file without the section keeps without it.
    Platform::IniFile settings(SettingsPath());
    if (settings.ReadString(HoursSection, key, "") != value)
        settings.WriteString(HoursSection, key, value);
    Daypart.SetHours(setting.Weekday, setting.Hours);
}

void TPlayThread::StoreStep(const Protocol::StepSetting& setting) {
    if (!Daypart.CanSetStep(setting.Key))
        throw std::length_error("ступеней громкости больше " + std::to_string(Protocol::MaxSteps));
    const auto key = Protocol::FormatStepKey(setting.Key);
    const auto value = std::to_string(setting.Volume);
    Platform::IniFile settings(SettingsPath());
    if (settings.ReadString(VolumeSection, key, "") != value)
        settings.WriteString(VolumeSection, key, value);
    Daypart.SetStep(setting.Key, setting.Volume);
}

void TPlayThread::RemoveStep(const Protocol::StepKey& key) {
    if (!Daypart.HasStep(key))
        throw std::invalid_argument("нет ступени громкости " + Protocol::FormatStepKey(key));
    // The INI class cannot remove a key: an empty value stands for a removed step.
    Platform::IniFile(SettingsPath()).WriteString(VolumeSection, Protocol::FormatStepKey(key), "");
    Daypart.RemoveStep(key);
}

void TPlayThread::StoreDate(const Protocol::DateSetting& setting) {
    if (!Daypart.CanSetDate(setting.Key))
        throw std::length_error("особых дней больше " + std::to_string(Protocol::MaxDates));
    // A folder that could not play would leave the day to its schedule without anybody knowing;
    // one whose files are still being copied will have them.
    const auto& folder = setting.Value.Folder;
    std::size_t arriving = 0;
    if (!folder.empty() &&
        Platform::ListComplete(AppPath + "music/" + folder, std::chrono::system_clock::now(),
                               nullptr, &arriving)
            .empty() &&
        arriving == 0)
        throw std::invalid_argument("в папке нет треков: " + folder);
    const auto key = Protocol::FormatDateKey(setting.Key);
    const auto value = Protocol::FormatDateValue(setting.Value);
    Platform::IniFile settings(SettingsPath());
    if (settings.ReadString(DatesSection, key, "") != value)
        settings.WriteString(DatesSection, key, value);
    Daypart.SetDate(setting);
}

void TPlayThread::RemoveDate(const Protocol::DateKey& key) {
    if (!Daypart.HasDate(key))
        throw std::invalid_argument("нет особого дня " + Protocol::FormatDateKey(key));
    // As for the steps, an empty value stands for a removed day.
    Platform::IniFile(SettingsPath()).WriteString(DatesSection, Protocol::FormatDateKey(key), "");
    Daypart.RemoveDate(key);
}

#include "PlayThread.h"

#include "AtomicFile.h"
#include "IniFile.h"

#include <set>
#include <stdexcept>

namespace {

constexpr const char* HoursSection = "HOURS";
constexpr const char* VolumeSection = "VOLUME";

std::string_view Trim(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

struct Entry {
    std::string Key;
    std::string Value;
};

// The keys and values of one section, in file order, read as the INI class reads one key:
// names without regard to case, blanks trimmed, one pair of enclosing quotes dropped, ";"
// lines skipped. The INI class has no way to list the keys of a section.
std::vector<Entry> SectionEntries(std::string_view text, std::string_view section) {
    std::vector<Entry> entries;
    bool inSection = false;
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        const auto line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.front() == '[') {
            const auto close = line.find(']');
            if (close != std::string_view::npos) {
                inSection = Protocol::EqualNoCase(Trim(line.substr(1, close - 1)), section);
                continue;
            }
        }
        const auto equals = line.find('=');
        if (!inSection || line.empty() || line.front() == ';' || equals == std::string_view::npos)
            continue;
        auto value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        entries.push_back({std::string(Trim(line.substr(0, equals))),
                           std::string(value.substr(0, Platform::IniValueLimit))});
    }
    return entries;
}

} // namespace

void TPlayThread::LoadDayparts() {
    // An entry that does not read is logged and left out: a day stays open all day, as without
    // the section, and a step does not exist.
    const Platform::IniFile settings(SettingsPath());
    OpeningHours week;
    for (std::size_t day = 0; day < Protocol::WeekdayKeys.size(); ++day) {
        const auto key = Protocol::WeekdayKeys[day];
        const auto value = settings.ReadString(HoursSection, key, "");
        if (const auto hours = Protocol::ParseDayHours(value))
            week.Days[day] = *hours;
        else
            WriteLog("неверные часы работы: " + std::string(key) + "=" + value);
    }
    VolumeSteps steps;
    std::set<Protocol::StepKey> seen;
    const auto text = Platform::ReadWholeFile(SettingsPath());
    for (const auto& entry : SectionEntries(text, VolumeSection)) {
        // The first of a repeated key counts, as the INI class reads it; an empty value is a
        // step removed.
        const auto key = Protocol::ParseStepKey(entry.Key);
        if ((key && !seen.insert(*key).second) || entry.Value.empty())
            continue;
        const auto volume = Protocol::ParseStepVolume(entry.Value);
        if (!key || !volume || !steps.Set(*key, *volume))
            WriteLog("неверная ступень громкости: " + entry.Key + "=" + entry.Value);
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
        throw std::length_error("too many volume steps");
    const auto key = Protocol::FormatStepKey(setting.Key);
    const auto value = std::to_string(setting.Volume);
    Platform::IniFile settings(SettingsPath());
    if (settings.ReadString(VolumeSection, key, "") != value)
        settings.WriteString(VolumeSection, key, value);
    Daypart.SetStep(setting.Key, setting.Volume);
}

void TPlayThread::RemoveStep(const Protocol::StepKey& key) {
    if (!Daypart.HasStep(key))
        throw std::invalid_argument("no volume step " + Protocol::FormatStepKey(key));
    // The INI class cannot remove a key: an empty value stands for a removed step.
    Platform::IniFile(SettingsPath()).WriteString(VolumeSection, Protocol::FormatStepKey(key), "");
    Daypart.RemoveStep(key);
}

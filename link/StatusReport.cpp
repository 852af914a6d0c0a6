#include "StatusReport.h"

#include "Iso8601.h"
#include "Output.h"
#include "SpecialDays.h"
#include "Version.h"

#include <nlohmann/json.hpp>

#include <ctime>

std::string TodaysHours(const PlayerState& state, std::chrono::system_clock::time_point now) {
    const std::time_t when = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&when, &local);
    // A special day's hours win over the weekday's, as in the service.
    SpecialDays dates;
    for (const auto& [key, value] : state.Dates)
        if (const auto parsed = Protocol::ParseDateKey(key))
            dates.Set({*parsed, value});
    const auto today = Protocol::DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    std::optional<Protocol::DayHours> hours = today ? dates.HoursOn(*today) : std::nullopt;
    if (!hours) {
        const auto day = state.Hours.find(local.tm_wday);
        if (day != state.Hours.end())
            hours = day->second;
    }
    if (!hours || hours->Type == Protocol::DayHours::Kind::AllDay)
        return "open";
    if (hours->Type == Protocol::DayHours::Kind::Closed)
        return "closed";
    return Protocol::FormatHHMM(hours->Open).insert(2, ":") + "-" +
           Protocol::FormatHHMM(hours->Close).insert(2, ":");
}

std::string StatusJson(const StatusFacts& facts, const PlayerState* state) {
    using Json = nlohmann::json;
    Json json{{"shop", facts.Shop},
              {"service", facts.ServiceUp && state != nullptr},
              {"link_version", std::string(Protocol::Version)},
              {"groups", facts.Groups},
              {"time", Fleet::FormatIso8601(facts.Now)}};
    if (!facts.Zone.empty())
        json["zone"] = facts.Zone;
    if (!facts.LastStart.empty())
        json["last_start"] = facts.LastStart;
    if (facts.ServiceUp && state != nullptr) {
        const auto volume = state->Volume.value_or(0);
        json["state"] = StateWord(state->State);
        json["track"] = state->Track;
        json["folder"] = state->Folder;
        json["volume"] = volume;
        json["volume_percent"] = (volume * 100 + Protocol::MaxVolume / 2) / Protocol::MaxVolume;
        json["shuffle"] = state->Shuffle;
        json["announcing"] = state->Announcing;
        json["hours"] = TodaysHours(*state, facts.Now);
        const bool outputOk = state->Output == Protocol::OutputOk;
        json["output"] = outputOk;
        json["output_reason"] = outputOk ? std::string() : state->Output;
        json["service_version"] = state->ServiceVersion;
    }
    // Names pass byte for byte from the file system: a byte that is no UTF-8 becomes U+FFFD.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

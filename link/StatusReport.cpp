/*
 * Turns the player's state and the link's facts into the text of one status, working out the
 * opening hours on the way. Both hours functions convert the instant to a local day, weekday and
 * minute, then look up the rule for that day in the state. StatusJson puts their answers beside
 * the player's fields, and only when the service is up and a state was given. Nothing is kept
 * between calls.
 */
#include "StatusReport.h"

#include "Iso8601.h"
#include "Output.h"
#include "SpecialDays.h"
#include "Version.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <optional>

namespace {

struct LocalDay {
    std::optional<std::int64_t> Day;
    int Weekday = 0;
    int Minute = 0;
};

LocalDay LocalDayOf(std::chrono::system_clock::time_point when) {
    const std::time_t time = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&time, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Sunday is weekday 0, and
    // 13:45 is minute 825; the seconds are dropped.
    return {Protocol::DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
            local.tm_wday, local.tm_hour * 60 + local.tm_min};
}

// A day's hours, a special day's before the weekday's, as in the service; nothing: all day.
std::optional<Protocol::DayHours> HoursOf(const PlayerState& state, const LocalDay& day) {
    SpecialDays dates;
    // A key that does not parse as a date is skipped, so that day keeps its weekday's hours.
    for (const auto& [key, value] : state.Dates)
        if (const auto parsed = Protocol::ParseDateKey(key))
            dates.Set({*parsed, value});
    std::optional<Protocol::DayHours> hours = day.Day ? dates.HoursOn(*day.Day) : std::nullopt;
    if (!hours) {
        const auto found = state.Hours.find(day.Weekday);
        if (found != state.Hours.end())
            hours = found->second;
    }
    return hours;
}

} // namespace

std::string TodaysHours(const PlayerState& state, std::chrono::system_clock::time_point now) {
    const auto hours = HoursOf(state, LocalDayOf(now));
    if (!hours || hours->Type == Protocol::DayHours::Kind::AllDay)
        return "open";
    if (hours->Type == Protocol::DayHours::Kind::Closed)
        return "closed";
    return Protocol::FormatHHMM(hours->Open).insert(2, ":") + "-" +
           Protocol::FormatHHMM(hours->Close).insert(2, ":");
}

bool InHours(const PlayerState& state, std::chrono::system_clock::time_point now) {
    using Kind = Protocol::DayHours::Kind;
    const auto today = LocalDayOf(now);
    // A window that closes before it opens runs past midnight and belongs to the day it opened.
    const auto yesterday = HoursOf(state, LocalDayOf(now - std::chrono::hours(24)));
    // Tested before today's own rule, which may be "closed". With 22:00-02:00 yesterday (1320 to
    // 120), 01:30 today is minute 90, below 120, so the shop is still in its hours.
    if (yesterday && yesterday->Type == Kind::Window && yesterday->Close < yesterday->Open &&
        today.Minute < yesterday->Close)
        return true;
    const auto hours = HoursOf(state, today);
    if (!hours || hours->Type == Kind::AllDay)
        return true;
    if (hours->Type == Kind::Closed)
        return false;
    // The closing minute is already outside: 09:00-18:00 covers minutes 540 to 1079.
    if (hours->Open < hours->Close)
        return hours->Open <= today.Minute && today.Minute < hours->Close;
    // Only the part before midnight is judged here; the part after it is found through `yesterday`
    // once the date has changed.
    return today.Minute >= hours->Open;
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
        // Adding half the maximum rounds to the nearest percent instead of down: were the maximum
        // 200, volume 33 would give (3300 + 100) / 200 = 17.
        json["volume_percent"] = (volume * 100 + Protocol::MaxVolume / 2) / Protocol::MaxVolume;
        json["shuffle"] = state->Shuffle;
        json["announcing"] = state->Announcing;
        json["hours"] = TodaysHours(*state, facts.Now);
        json["in_hours"] = InHours(*state, facts.Now);
        // Left out when unknown, so the office's rules use their own assumed track length.
        if (facts.LongestTrack)
            json["longest_track"] = *facts.LongestTrack;
        const bool outputOk = state->Output == Protocol::OutputOk;
        json["output"] = outputOk;
        json["output_reason"] = outputOk ? std::string() : state->Output;
        json["service_version"] = state->ServiceVersion;
        // Only while a stream folder is chosen: "live" or "fallback".
        if (!state->Stream.empty())
            json["stream"] = state->Stream;
    }
    // Names pass byte for byte from the file system: a byte that is no UTF-8 becomes U+FFFD.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

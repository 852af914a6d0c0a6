/*
 * Prints a player's state, its lists and its changes to one stream, as text lines or, when Json is
 * set, as one JSON object per line; CSV lines pass unchanged in both modes. The helpers in the
 * unnamed namespace turn single values into text or JSON pieces, and the Output methods assemble
 * and write them. Nothing here changes the state or talks to the service, so a change must be
 * applied to the state before Report is called for it. Report and Connection flush after each
 * line, while the lists end in a plain newline.
 */
#include "Output.h"

#include "Daypart.h"
#include "Integer.h"
#include "Json.h"
#include "Messages.h"
#include "Shedule.h"
#include "Version.h"

#include <algorithm>

std::string StateWord(const std::string& state) {
    if (state == Protocol::StatePlay)
        return "playing";
    if (state == Protocol::StatePause)
        return "paused";
    if (state == Protocol::StateStop)
        return "stopped";
    // No state has arrived yet when the word is empty; an unknown word is passed on as it is.
    return state.empty() ? "starting" : state;
}

namespace {

// Adding half of MaxVolume before the division rounds to the nearest percent instead of down. With
// a maximum of 65535, a volume of 32700 gives (3270000 + 32767) / 65535 = 50, where plain division
// would give 49. The product is taken in 64 bits so that no int32 volume can overflow it.
int Percent(std::int32_t volume) {
    return static_cast<int>((static_cast<std::int64_t>(volume) * 100 + Protocol::MaxVolume / 2) /
                            Protocol::MaxVolume);
}

// "ok", or "lost" and the reason, as "lost: REASON".
std::string CrossfadeText(const PlayerState& state) {
    return state.Crossfade == "0" ? "off" : state.Crossfade + " s";
}

// The reason starts one character after the lost word, past the separator, so the size must exceed
// the word by at least two for a reason to be there. If the word is "lost", then "lost no device"
// reads "lost: no device", and a bare "lost" is printed unchanged.
std::string OutputText(const PlayerState& state) {
    const auto& output = state.Output;
    const auto word = Protocol::OutputLostWord;
    if (output.starts_with(word) && output.size() > word.size() + 1)
        return std::string(word) + ": " + output.substr(word.size() + 1);
    return output;
}

// Adds to the object it is given and returns that same object, so callers can go on chaining. A
// lost output yields two members, the bare word and output_problem; otherwise output carries the
// text whole and output_problem is absent.
JsonObject& OutputJson(JsonObject& json, const PlayerState& state) {
    const auto& output = state.Output;
    const auto word = Protocol::OutputLostWord;
    if (!output.starts_with(word))
        return json.String("output", output);
    // With a separator but no reason, substr starts exactly at the end and gives an empty string;
    // the size test keeps it from starting beyond the end, which would throw.
    return json.String("output", word)
        .String("output_problem",
                output.size() > word.size() ? output.substr(word.size() + 1) : "");
}

std::string VolumeText(const PlayerState& state) {
    if (!state.Volume)
        return "unknown";
    return std::to_string(*state.Volume) + " (" + std::to_string(Percent(*state.Volume)) + "%)";
}

// "0830" as "08:30"; a malformed time is shown as it came.
std::string Clock(const std::string& time) {
    return time.size() == 4 ? time.substr(0, 2) + ":" + time.substr(2) : time;
}

// The weekday digit of an entry, or -1 when it is none.
int Weekday(const Protocol::SheduleEntry& entry) {
    // The digit is later used as an index into WeekdayKeys, so a longer text or a character
    // outside 0 to 6 has to end as -1 here.
    return entry.Day.size() == 1 && entry.Day[0] >= '0' && entry.Day[0] <= '6' ? entry.Day[0] - '0'
                                                                               : -1;
}

std::string DayName(int weekday) {
    if (weekday < 0)
        return "??";
    std::string name(Protocol::WeekdayKeys[static_cast<std::size_t>(weekday)]);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

std::string EntryText(std::size_t index, const std::string& argument) {
    const auto entry = Protocol::SplitShedule(argument);
    return "#" + std::to_string(index) + "  " + DayName(Weekday(entry)) + " " + Clock(entry.From) +
           "-" + Clock(entry.To) + "  " + entry.Folder;
}

// One weekday's hours as the hours list shows them.
std::string HoursLine(int weekday, const Protocol::DayHours& hours) {
    namespace P = Protocol;
    const auto day = DayName(weekday) + "  ";
    if (hours.Type == P::DayHours::Kind::AllDay)
        return day + "open all day";
    if (hours.Type == P::DayHours::Kind::Closed)
        return day + "closed";
    // Closing before opening means that the hours run into the next day: an opening at 20:00 and a
    // closing at 02:00 read "20:00-02:00 (past midnight)".
    return day + Clock(P::FormatHHMM(hours.Open)) + "-" + Clock(P::FormatHHMM(hours.Close)) +
           (hours.Close < hours.Open ? " (past midnight)" : "");
}

std::string StepKeyText(const Protocol::StepKey& key) {
    return (key.Weekday < 0 ? std::string("every day") : DayName(key.Weekday)) + " " +
           Clock(Protocol::FormatHHMM(key.Minute));
}

// A special day's value in words: "closed", "09:00-14:00", "folder Xmas" or both.
std::string DateValueText(const Protocol::DateValue& value) {
    std::string text;
    if (value.Hours)
        text = value.Hours->Type == Protocol::DayHours::Kind::Closed
                   ? std::string("closed")
                   : Clock(Protocol::FormatHHMM(value.Hours->Open)) + "-" +
                         Clock(Protocol::FormatHHMM(value.Hours->Close));
    // The comma is written when hours came first: 09:00 to 14:00 with a folder gives "09:00-14:00,
    // folder Xmas", and a folder alone gives "folder Xmas".
    if (!value.Folder.empty())
        text += (text.empty() ? "" : ", ") + std::string("folder ") + value.Folder;
    return text;
}

// A volume step as the step list shows it.
std::string StepLine(const Protocol::StepKey& key, std::int32_t volume) {
    return StepKeyText(key) + "  " + std::to_string(volume) + " (" +
           std::to_string(Percent(volume)) + "%)";
}

// An announcement as the announcement list shows it.
std::string AnnouncementLine(const Protocol::Announcement& a, const std::string& announcing) {
    std::string line = a.Name + ":";
    for (const auto& [key, value] : Protocol::AnnouncementKeysOf(a))
        line += " " + key + "=" + value;
    // Case is ignored when the names are compared, so an announcement listed as "Closing" is
    // marked while "closing" plays.
    return line + (Protocol::EqualNoCase(a.Name, announcing) ? "  (playing)" : "");
}

JsonObject EntryJson(std::size_t index, const std::string& argument) {
    const auto entry = Protocol::SplitShedule(argument);
    const auto weekday = Weekday(entry);
    JsonObject json;
    json.Number("index", static_cast<std::int64_t>(index));
    // An entry whose weekday cannot be read gets a JSON null, written raw because String would
    // quote it. The check also keeps -1 from being used as an index.
    if (weekday >= 0)
        json.String("day", Protocol::WeekdayKeys[static_cast<std::size_t>(weekday)]);
    else
        json.Raw("day", "null");
    return json.String("from", Clock(entry.From))
        .String("to", Clock(entry.To))
        .String("folder", entry.Folder);
}

std::string FolderArray(const std::vector<std::string>& folders) {
    std::string json = "[";
    for (const auto& folder : folders)
        json += (json.size() > 1 ? "," : "") + JsonString(folder);
    return json + "]";
}

std::string HoursText(const PlayerState& state, bool json) {
    std::string text;
    // Walking WeekOrder instead of the map fixes the order of the days. A weekday missing from the
    // map is left out here, whereas HoursWeek prints it with default hours.
    for (const auto weekday : Protocol::WeekOrder) {
        const auto hours = state.Hours.find(weekday);
        if (hours == state.Hours.end())
            continue;
        const auto key = std::string(Protocol::WeekdayKeys[static_cast<std::size_t>(weekday)]);
        const auto value = Protocol::FormatDayHours(hours->second);
        if (json)
            text += (text.empty() ? "" : ",") + JsonString(key) + ":" + JsonString(value);
        else
            text += (text.empty() ? "" : ", ") + key + "=" + value;
    }
    return json ? "{" + text + "}" : text;
}

std::string StepsText(const PlayerState& state, bool json) {
    std::string text;
    for (const auto& [key, volume] : state.Steps) {
        if (json)
            text += (text.empty() ? "" : ",") + JsonString(Protocol::FormatStepKey(key)) + ":" +
                    std::to_string(volume);
        else
            text += (text.empty() ? "" : ", ") +
                    Protocol::FormatStepArgument(Protocol::StepSetting{key, volume});
    }
    return json ? "{" + text + "}" : text;
}

} // namespace

void Output::Status(const PlayerState& state) {
    if (Json) {
        JsonObject json;
        json.String("track", state.Track).String("state", StateWord(state.State));
        json.String("folder", state.Folder);
        if (state.Volume)
            json.Number("volume", *state.Volume).Number("percent", Percent(*state.Volume));
        json.Bool("shuffle", state.Shuffle);
        json.Raw("crossfade", state.Crossfade);
        json.String("service_version", state.ServiceVersion)
            .String("sonvexctl_version", Protocol::Version);
        if (!state.Stream.empty())
            json.String("stream", state.Stream);
        // Hours and steps are present in JSON even when there are none, as empty objects, while
        // the text form leaves those lines out. The stream is left out of both when it is empty.
        OutputJson(json, state)
            .Raw("hours", HoursText(state, true))
            .Raw("volume_steps", StepsText(state, true));
        Out << json.Text() << '\n';
        return;
    }
    Out << "track: " << state.Track << "\nstate: " << StateWord(state.State)
        << "\nfolder: " << state.Folder << "\nvolume: " << VolumeText(state)
        << "\nshuffle: " << (state.Shuffle ? "on" : "off")
        << "\ncrossfade: " << CrossfadeText(state) << "\noutput: " << OutputText(state)
        << "\nversion: service "
        << (state.ServiceVersion.empty() ? "unknown" : state.ServiceVersion) << ", sonvexctl "
        << Protocol::Version << '\n';
    if (!state.Stream.empty())
        Out << "stream: " << state.Stream << '\n';
    if (!state.Hours.empty())
        Out << "hours: " << HoursText(state, false) << '\n';
    if (!state.Steps.empty())
        Out << "volume steps: " << StepsText(state, false) << '\n';
}

void Output::FolderList(const PlayerState& state) {
    if (Json) {
        Out << JsonObject()
                   .String("current", state.Folder)
                   .Raw("folders", FolderArray(state.Folders))
                   .Text()
            << '\n';
        return;
    }
    if (state.Folders.empty())
        Out << "(no folders)\n";
    // The current folder is marked, as mpc marks the current song.
    for (const auto& folder : state.Folders)
        Out << (folder == state.Folder ? "* " : "  ") << folder << '\n';
}

void Output::SheduleWeek(const PlayerState& state) {
    // In number order, the order "schedule del N" counts in.
    std::vector<std::size_t> order(state.Shedule.size());
    // The position in state.Shedule is the entry's number, so each index is carried along to be
    // printed with its entry.
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (Json) {
        std::string entries;
        for (const auto i : order)
            entries += (entries.empty() ? "" : ",") + EntryJson(i, state.Shedule[i]).Text();
        Out << JsonObject().Raw("schedule", "[" + entries + "]").Text() << '\n';
        return;
    }
    if (order.empty())
        Out << "(the schedule is empty)\n";
    for (const auto i : order)
        Out << EntryText(i, state.Shedule[i]) << '\n';
}

void Output::HoursWeek(const PlayerState& state) {
    namespace P = Protocol;
    JsonObject json;
    for (const auto weekday : P::WeekOrder) {
        const auto found = state.Hours.find(weekday);
        // A weekday the state does not hold is shown with default-constructed hours, so every day
        // of WeekOrder gets a line.
        const auto hours = found == state.Hours.end() ? P::DayHours{} : found->second;
        const auto key = P::WeekdayKeys[static_cast<std::size_t>(weekday)];
        json.String(key, P::FormatDayHours(hours));
        if (!Json)
            Out << HoursLine(weekday, hours) << '\n';
    }
    if (Json)
        Out << JsonObject().Raw("hours", json.Text()).Text() << '\n';
}

void Output::StepList(const PlayerState& state) {
    std::vector<std::pair<Protocol::StepKey, std::int32_t>> steps(state.Steps.begin(),
                                                                  state.Steps.end());
    // Every-day steps have a negative weekday and get place -1, ahead of the rest. Weekdays count
    // from Sunday as 0, and adding 6 modulo 7 turns that into Monday first: Monday 1 becomes 0,
    // Sunday 0 becomes 6. The minute then decides among steps of the same day.
    const auto place = [](const Protocol::StepKey& key) {
        return std::pair(key.Weekday < 0 ? -1 : (key.Weekday + 6) % 7, key.Minute);
    };
    std::stable_sort(steps.begin(), steps.end(),
                     [&](const auto& a, const auto& b) { return place(a.first) < place(b.first); });
    // In JSON mode an empty list is still printed, as an empty array, so a script gets one object
    // whatever the count.
    if (steps.empty() && !Json)
        Out << "(no volume steps)\n";
    std::string entries;
    for (const auto& [key, volume] : steps) {
        const auto time = Clock(Protocol::FormatHHMM(key.Minute));
        if (!Json) {
            Out << StepLine(key, volume) << '\n';
            continue;
        }
        JsonObject entry;
        if (key.Weekday < 0)
            entry.Raw("day", "null");
        else
            entry.String("day", Protocol::WeekdayKeys[static_cast<std::size_t>(key.Weekday)]);
        entry.String("time", time).Number("volume", volume).Number("percent", Percent(volume));
        entries += (entries.empty() ? "" : ",") + entry.Text();
    }
    if (Json)
        Out << JsonObject().Raw("volume_steps", "[" + entries + "]").Text() << '\n';
}

void Output::DateList(const PlayerState& state) {
    if (state.Dates.empty() && !Json)
        Out << "(no special days)\n";
    // Text lines go out inside the loop, whereas JSON entries are gathered and written as one
    // object at the end, so that the output stays one object per line.
    std::string entries;
    for (const auto& [key, value] : state.Dates) {
        if (!Json) {
            Out << key << "  " << DateValueText(value) << '\n';
            continue;
        }
        JsonObject entry;
        entry.String("date", key).String("value", Protocol::FormatDateValue(value));
        entries += (entries.empty() ? "" : ",") + entry.Text();
    }
    if (Json)
        Out << JsonObject().Raw("dates", "[" + entries + "]").Text() << '\n';
}

void Output::CsvLine(const std::string& line) {
    Out << line << '\n';
}

void Output::AnnouncementList(const PlayerState& state) {
    if (state.Announcements.empty() && !Json)
        Out << "(no announcements)\n";
    std::string entries;
    for (const auto& a : state.Announcements) {
        const auto keys = Protocol::AnnouncementKeysOf(a);
        if (!Json) {
            Out << AnnouncementLine(a, state.Announcing) << '\n';
            continue;
        }
        JsonObject entry;
        entry.String("name", a.Name);
        for (const auto& [key, value] : keys)
            entry.String(key, value);
        entries += (entries.empty() ? "" : ",") + entry.Text();
    }
    // The playing member holds an empty string when no announcement is running, so a script finds
    // it in either case.
    if (Json)
        Out << JsonObject()
                   .Raw("announcements", "[" + entries + "]")
                   .String("playing", state.Announcing)
                   .Text()
            << '\n';
}

// Builds both the JSON object and the text line for a change and prints the one the mode asks for.
// Kinds such as Volume, Track or Output read their value from the state, so the state must already
// hold it. The schedule, hours, step, date and announcement entry kinds read change.Text instead.
void Output::Report(const PlayerState& state, const Change& change) {
    JsonObject json;
    std::string line;
    switch (change.Type) {
    case Change::Kind::Volume:
        json.String("event", "volume");
        if (state.Volume)
            json.Number("volume", *state.Volume).Number("percent", Percent(*state.Volume));
        line = "volume: " + VolumeText(state);
        break;
    case Change::Kind::State:
        json.String("event", "state").String("state", StateWord(state.State));
        line = "state: " + StateWord(state.State);
        break;
    case Change::Kind::Track:
        json.String("event", "track").String("track", state.Track);
        line = "track: " + state.Track;
        break;
    case Change::Kind::Folder:
        json.String("event", "folder").String("folder", state.Folder);
        line = "folder: " + state.Folder;
        break;
    case Change::Kind::Shuffle:
        json.String("event", "shuffle").Bool("shuffle", state.Shuffle);
        line = std::string("shuffle: ") + (state.Shuffle ? "on" : "off");
        break;
    case Change::Kind::Crossfade:
        json.String("event", "crossfade").Raw("crossfade", state.Crossfade);
        line = "crossfade: " + CrossfadeText(state);
        break;
    case Change::Kind::Folders: {
        json.String("event", "folders").Raw("folders", FolderArray(state.Folders));
        line = "folders:";
        // "folders:" is 8 characters long, so a longer line already holds a folder and needs a
        // comma, as in "folders: A, B".
        for (const auto& folder : state.Folders)
            line += (line.size() > 8 ? ", " : " ") + folder;
        break;
    }
    case Change::Kind::SheduleAdded:
        json.String("event", "schedule_added")
            .Raw("entry", EntryJson(change.Index, change.Text).Text());
        line = "schedule added: " + EntryText(change.Index, change.Text);
        break;
    case Change::Kind::SheduleDeleted:
        // The entry is gone from the state by now, so its text and its former number come from the
        // change.
        json.String("event", "schedule_deleted")
            .Raw("entry", EntryJson(change.Index, change.Text).Text());
        line = "schedule deleted: " + EntryText(change.Index, change.Text);
        break;
    case Change::Kind::Hours:
        json.String("event", "hours").String("hours", change.Text);
        // JSON passes the argument on as it is; the text line needs it parsed, to say it in words.
        // StepSet, StepRemoved, DateSet and AnnouncementSet below work the same way.
        if (const auto hours = Protocol::ParseHoursArgument(change.Text))
            line = "hours: " + HoursLine(hours->Weekday, hours->Hours);
        break;
    case Change::Kind::StepSet:
        json.String("event", "volume_step").String("step", change.Text);
        if (const auto step = Protocol::ParseStepArgument(change.Text))
            line = "volume step: " + StepLine(step->Key, step->Volume);
        break;
    case Change::Kind::StepRemoved:
        json.String("event", "volume_step_removed").String("step", change.Text);
        if (const auto key = Protocol::ParseStepKey(change.Text))
            line = "volume step removed: " + StepKeyText(*key);
        break;
    case Change::Kind::DateSet:
        json.String("event", "date").String("date", change.Text);
        if (const auto date = Protocol::ParseDateArgument(change.Text))
            line = "special day: " + Protocol::FormatDateKey(date->Key) + "  " +
                   DateValueText(date->Value);
        break;
    case Change::Kind::DateRemoved:
        json.String("event", "date_removed").String("date", change.Text);
        line = "special day removed: " + change.Text;
        break;
    case Change::Kind::AnnouncementSet:
        json.String("event", "announcement").String("announcement", change.Text);
        if (const auto a = Protocol::ParseAnnouncementEntry(change.Text))
            line = "announcement: " + AnnouncementLine(*a, state.Announcing);
        break;
    case Change::Kind::AnnouncementRemoved:
        json.String("event", "announcement_removed").String("name", change.Text);
        line = "announcement removed: " + change.Text;
        break;
    case Change::Kind::Output:
        OutputJson(json.String("event", "output"), state);
        line = "output: " + OutputText(state);
        break;
    case Change::Kind::Announcing:
        json.String("event", "announcing").String("name", state.Announcing);
        line =
            state.Announcing.empty() ? "announcing: (nothing)" : "announcing: " + state.Announcing;
        break;
    }
    Out << (Json ? json.Text() : line) << std::endl;
}

// The reason is used when the connection is lost and ignored when it is back, so callers may pass
// an empty one then. JSON gives connected as a boolean, with reason present on a loss.
void Output::Connection(bool up, const std::string& reason) {
    JsonObject json;
    json.String("event", "connection").Bool("connected", up);
    if (!up)
        json.String("reason", reason);
    Out << (Json ? json.Text()
            : up ? std::string("connection: back")
                 : "connection: lost (" + reason + "), reconnecting every second")
        << std::endl;
}

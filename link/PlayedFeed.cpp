/*
 * Sends the rows of the daily history files to the broker in order and remembers how far they were
 * acknowledged. Tick reads from Cursor, publishes rows and lists them in InFlight; Acknowledged
 * moves Committed over the finished ones, and Save writes Committed to the position file.
 * Disconnected puts Cursor back to Committed, so a row may be sent twice but is not passed over
 * for lack of an acknowledgement. The rows read also give the last start and the longest track of
 * each folder.
 */
#include "PlayedFeed.h"

#include "AtomicFile.h"
#include "HistoryCsv.h"
#include "HistoryFiles.h"
#include "HistoryRange.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

// Compared byte for byte with the event and reason columns of the history, so these must stay
// exactly as the rows spell them.
constexpr std::string_view EventStart = "старт";
constexpr std::string_view EventEnd = "конец";
constexpr std::string_view PlayedToEnd = "доиграл";
// How many days before today are read for the longest tracks.
constexpr std::int64_t LongestDays = 7;

// "H:MM:SS" as seconds, or nothing.
std::optional<long> Seconds(const std::string& duration) {
    long hours = 0;
    int minutes = 0;
    int seconds = 0;
    char tail = 0;
    // The extra %c catches trailing text: "1:02:03" fills three fields and gives 3723, while
    // "1:02:034" fills a fourth and is refused.
    if (std::sscanf(duration.c_str(), "%ld:%2d:%2d%c", &hours, &minutes, &seconds, &tail) != 3 ||
        hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59)
        return std::nullopt;
    return hours * 3600 + minutes * 60 + seconds;
}

// The local date as a count of days since 1970-01-01, the form in which the history days are
// compared.
std::int64_t Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const std::chrono::year_month_day date{
        std::chrono::year(local.tm_year + 1900),
        std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
        std::chrono::day(static_cast<unsigned>(local.tm_mday))};
    return std::chrono::sys_days(date).time_since_epoch().count();
}

// The history's local stamp "YYYY-MM-DD HH:MM:SS" as ISO 8601 with the machine's offset.
std::string IsoStamp(const std::string& stamp) {
    // A stamp that cannot be read is passed on unchanged.
    std::tm local{};
    if (::strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &local) == nullptr)
        return stamp;
    // -1 lets mktime work out whether summer time applied, which decides the offset printed below.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string iso(text);
    // strftime writes the offset as "+0300"; a colon before the last two digits makes it "+03:00".
    if (when != static_cast<std::time_t>(-1) && iso.size() > 5)
        iso.insert(iso.size() - 2, ":");
    return iso;
}

} // namespace

// The position file holds a day and a byte offset. Earlier days are read here just for the track
// lengths and the last start; this does not move Cursor.
PlayedFeed::PlayedFeed(std::string shop, std::string zone, std::string directory)
    : Shop(std::move(shop)), Zone(std::move(zone)), HistoryDir(directory + "/history/"),
      PositionPath(directory + "/link-played.pos") {
    std::istringstream saved(Platform::ReadWholeFile(PositionPath));
    std::string day;
    std::uint64_t offset = 0;
    if (saved >> day >> offset && Protocol::ParseHistoryDate(day))
        Committed = {*Protocol::ParseHistoryDate(day), offset};
    else
        Committed = {Today(), 0}; // a new link starts with today's rows
    Saved = Cursor = Committed;
    const auto today = Today();
    for (const auto day : HistoryFiles::Days(HistoryDir))
        if (day >= today - LongestDays && day < today)
            ReadDay(day);
    // Today's last: its start is the last one known.
    LastStartTime.clear();
    ReadDay(today);
}

void PlayedFeed::NoteStart(const std::string& stamp) {
    LastStartTime = IsoStamp(stamp);
}

// Only tracks played to their end count. Keeping the maximum means a row seen both at the start
// and again when sent changes nothing.
void PlayedFeed::NoteRow(const std::vector<std::string>& fields) {
    if (fields.size() < 6 || fields[1] != EventEnd || fields[5] != PlayedToEnd)
        return;
    if (const auto seconds = Seconds(fields[4])) {
        auto& longest = Longest[fields[2]];
        longest = std::max(longest, *seconds);
    }
}

std::optional<long> PlayedFeed::LongestTrack(const std::string& folder) const {
    const auto found = Longest.find(folder);
    if (found == Longest.end() || found->second <= 0)
        return std::nullopt;
    return found->second;
}

void PlayedFeed::ReadDay(std::int64_t day) {
    std::ifstream in(HistoryDir + HistoryFiles::DayFileName(day));
    std::string line;
    while (std::getline(in, line)) {
        const auto fields = HistoryCsv::Split(line);
        if (fields.size() >= 2 && fields[1] == EventStart)
            NoteStart(fields[0]);
        NoteRow(fields);
    }
}

// Takes the first listed day after Cursor, so it relies on the days being listed in ascending
// order; otherwise days in between would be passed over. Committed moves too, which is why Tick
// calls this only with nothing in flight.
bool PlayedFeed::NextDay() {
    for (const auto day : HistoryFiles::Days(HistoryDir))
        if (day > Cursor.Day) {
            Cursor = Committed = {day, 0};
            return true;
        }
    return false;
}

void PlayedFeed::Tick(bool connected, const Publisher& publish) {
    using Json = nlohmann::json;
    // MaxInFlight bounds the unacknowledged rows; a long backlog goes out over several ticks as
    // acknowledgements make room.
    while (connected && InFlight.size() < MaxInFlight) {
        // Opened in binary because offsets are counted in bytes, and anew each round so rows
        // appended meanwhile are seen.
        std::ifstream in(HistoryDir + HistoryFiles::DayFileName(Cursor.Day), std::ios::binary);
        std::string chunk;
        if (in) {
            in.seekg(static_cast<std::streamoff>(Cursor.Offset));
            chunk.resize(64 * 1024);
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            chunk.resize(static_cast<std::size_t>(in.gcount()));
        }
        // Only text up to the last line break is used; a row still being written waits for a later
        // read.
        const auto lastEnd = chunk.rfind('\n');
        if (lastEnd == std::string::npos) {
            // Nothing more today; a later day's file means this day is over, once all is sent.
            if (InFlight.empty() && NextDay())
                continue;
            break;
        }
        std::size_t at = 0;
        bool stopped = false;
        while (at <= lastEnd && InFlight.size() < MaxInFlight) {
            const auto end = chunk.find('\n', at);
            const std::string line = chunk.substr(at, end - at);
            const auto offset = Cursor.Offset + at;
            // The place just past this row's line break, which becomes Committed once the row is
            // acknowledged. A row at offset 100 with 40 bytes before its break ends at 141.
            const Place after{Cursor.Day, Cursor.Offset + end + 1};
            if (line != HistoryCsv::Header && !line.empty()) {
                const auto fields = HistoryCsv::Split(line);
                const auto field = [&](std::size_t i) {
                    return i < fields.size() ? fields[i] : std::string();
                };
                const auto date = Protocol::FormatHistoryDate(Cursor.Day);
                const auto station = Zone.empty() ? Shop : Shop + "/" + Zone;
                // Station, day and byte offset make the id, so a row sent again carries the same
                // one and a receiver can recognise the repeat.
                Json row{{"id", station + "/" + date + "/" + std::to_string(offset)},
                         {"shop", Shop},
                         {"day", date},
                         {"time", IsoStamp(field(0))},
                         {"event", field(1)},
                         {"folder", field(2)},
                         {"track", field(3)},
                         {"duration", field(4)},
                         {"reason", field(5)}};
                if (!Zone.empty())
                    row["zone"] = Zone;
                const auto mid = publish(row.dump(-1, ' ', false, Json::error_handler_t::replace));
                // The row was not accepted: `at` still points to its start, so the next Tick
                // begins with it again.
                if (!mid) {
                    stopped = true;
                    break;
                }
                InFlight.push_back({*mid, after, false});
                if (field(1) == EventStart)
                    NoteStart(field(0));
                NoteRow(fields);
            } else if (InFlight.empty()) {
                // With rows in flight, Committed must not jump over them; the line is then covered
                // when a later row is acknowledged.
                Committed = after; // a header or an empty line needs no acknowledgement
            }
            at = end + 1;
        }
        // Added once after the loop, as the offsets inside it are counted from where the chunk
        // began.
        Cursor.Offset += at;
        if (stopped)
            break;
    }
    // Written at most about once a second here, so a burst of acknowledgements does not rewrite
    // the file each time.
    if (Committed != Saved && std::chrono::steady_clock::now() - LastSave > std::chrono::seconds(1))
        Save();
}

void PlayedFeed::Acknowledged(int mid) {
    for (auto& sent : InFlight)
        if (sent.Mid == mid)
            sent.Done = true;
    // Acknowledgements may come out of order. If rows 1, 2 and 3 are in flight and 2 is confirmed
    // first, nothing moves; when 1 follows, both leave and Committed is the end of 2.
    while (!InFlight.empty() && InFlight.front().Done) {
        Committed = InFlight.front().End;
        InFlight.pop_front();
    }
}

void PlayedFeed::Disconnected() {
    InFlight.clear();
    Cursor = Committed;
}

void PlayedFeed::Save() {
    try {
        Platform::ReplaceFile(PositionPath, Protocol::FormatHistoryDate(Committed.Day) + " " +
                                                std::to_string(Committed.Offset) + "\n");
        Saved = Committed;
    } catch (const std::exception&) {
        // Kept in memory; tried again at the next tick.
    }
    // Set after a failure too, which spaces out the repeated attempts from Tick.
    LastSave = std::chrono::steady_clock::now();
}

#pragma once

#include "DaypartService.h"
#include "HistoryCsv.h"
#include "TempDir.h"

#include <string>
#include <vector>

namespace TestSupport {

// The records of a history day file, its header row checked and left out.
inline std::vector<std::vector<std::string>> HistoryRecords(const std::string& path) {
    const auto text = ReadFile(path);
    std::vector<std::vector<std::string>> records;
    std::size_t begin = 0;
    bool header = true;
    for (auto end = text.find('\n'); end != std::string::npos;
         begin = end + 1, end = text.find('\n', begin)) {
        const auto line = text.substr(begin, end - begin);
        if (header)
            EXPECT_EQ(line, HistoryCsv::Header) << path;
        else
            records.push_back(HistoryCsv::Split(line));
        header = false;
    }
    EXPECT_EQ(begin, text.size()) << path << " ends inside a line";
    return records;
}

// Event, folder, track and reason of each record: what a test can know in advance.
inline std::vector<std::string> Events(const std::vector<std::vector<std::string>>& records) {
    std::vector<std::string> events;
    for (const auto& r : records)
        events.push_back(r.size() == 6 ? r[1] + "|" + r[2] + "|" + r[3] + "|" + r[5]
                                       : "bad record of " + std::to_string(r.size()) + " fields");
    return events;
}

// The lines of a file as they are, header included.
inline std::vector<std::string> FileLines(const std::string& path) {
    const auto text = ReadFile(path);
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (auto end = text.find('\n'); end != std::string::npos;
         begin = end + 1, end = text.find('\n', begin))
        lines.push_back(text.substr(begin, end - begin));
    return lines;
}

// Service tests of the play history: the service on a clock the test sets.

inline const std::string First = "a,1.wav";         // 2 s, or as long as the others
inline const std::string Second = "b \"2\".wav";    // 60 s
inline const std::string JazzFirst = "Jäzz 1.wav";  // 60 s
inline const std::string JazzSecond = "Jäzz 2.wav"; // 60 s

class ServiceHistory : public ::testing::Test {
protected:
    // Demo with a short (or a long) and a long track, Jazz with two long ones, on Monday 14
    // December 2026 (or the given time), with the given lines added to settings.ini.
    void Prepare(const std::string& extra, SystemTime now = Monday(0, 9, 58),
                 int firstMilliseconds = 60000) {
        Service.SetNow(now);
        Service.WriteSettings("Demo", extra);
        Service.WriteEmptyShedule();
        Service.AddTracks("Demo", {First}, firstMilliseconds);
        Service.AddTracks("Demo", {Second}, 60000);
        Service.AddTracks("Jazz", {JazzFirst, JazzSecond}, 60000);
    }

    std::string Day(const char* date) const {
        return Service / ("history/" + std::string(date) + ".csv");
    }

    ServiceFixture Service;
};

inline std::string Event(const std::string& event, const std::string& folder,
                         const std::string& track, const std::string& reason) {
    return event + "|" + folder + "|" + track + "|" + reason;
}

} // namespace TestSupport

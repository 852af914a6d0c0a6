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

} // namespace TestSupport

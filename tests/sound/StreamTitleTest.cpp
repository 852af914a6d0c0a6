// An MP3 stream on a real Icecast server whose titles are set as a broadcaster's software sets
// them: each title the listeners receive in the ICY metadata is a stretch of its own in the
// play history, begun when it arrives and ended by the next.
#include "HistoryService.h"
#include "Icecast.h"
#include "LineClient.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace TestSupport;

namespace {

// Every history record of the service, day files in order, as event|folder|track|reason.
std::vector<std::string> Rows(const ServiceFixture& service) {
    std::vector<std::string> files;
    if (std::filesystem::exists(service / "history"))
        for (const auto& entry : std::filesystem::directory_iterator(service / "history"))
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::vector<std::string> rows;
    for (const auto& file : files)
        for (const auto& fields : HistoryRecords(file))
            if (fields.size() >= 6)
                rows.push_back(fields[1] + "|" + fields[2] + "|" + fields[3] + "|" + fields[5]);
    return rows;
}

std::string Joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const auto& row : rows)
        text += row + "\n";
    return text;
}

bool Has(const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

bool HasStarting(const std::vector<std::string>& rows, const std::string& start) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const std::string& row) { return row.rfind(start, 0) == 0; });
}

} // namespace

TEST(StreamTitle, EachTitleTheStreamSendsIsAStretchOfItsOwnInTheHistory) {
    IcecastServer icecast;
    ToneSource source(icecast, "/tone.mp3", 1000, ToneSource::Format::Mp3);
    icecast.WaitForMount("/tone.mp3");

    ServiceFixture service;
    service.WriteSettings("Radio", "fallback=Local\n");
    service.WriteEmptyShedule();
    MakeDirectory(service / "music/Radio");
    std::ofstream(service / "music/Radio/stream.url") << icecast.Url("/tone.mp3") << "\n";
    service.AddTracks("Local", {"1.wav"}, 4000);
    ASSERT_TRUE(service.Start());
    LineClient client(service.Thread->ListeningPort());
    client.ReadUntilLine("stm live");
    ASSERT_TRUE(WaitFor([&] { return HasStarting(Rows(service), "старт|Radio|stream.url|"); }, 20s))
        << Joined(Rows(service));

    // A comma and quotes: the title is one field of the history's CSV all the same.
    const std::string titles[] = {"Night Band - First Song", "Second, \"Quoted\" Song"};
    for (const auto& title : titles) {
        // Icecast takes a title only while its source is connected; the first may come early.
        ASSERT_TRUE(WaitFor(
            [&] {
                try {
                    icecast.SetTitle("/tone.mp3", title);
                    return true;
                } catch (const std::runtime_error&) {
                    return false;
                }
            },
            20s));
        ASSERT_TRUE(
            WaitFor([&] { return HasStarting(Rows(service), "старт|Radio|" + title + "|"); }, 20s))
            << Joined(Rows(service));
    }
    // The first title ended when the second came; the stream itself goes on.
    const auto rows = Rows(service);
    EXPECT_TRUE(Has(rows, "конец|Radio|" + titles[0] + "|доиграл")) << Joined(rows);
    EXPECT_FALSE(HasStarting(rows, "конец|Radio|" + titles[1] + "|")) << Joined(rows);
    EXPECT_EQ(service.CountLogStarting("поток "), 0u);
}

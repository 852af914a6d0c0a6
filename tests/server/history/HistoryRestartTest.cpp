#include "HistoryService.h"
#include "ServerProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using namespace TestSupport;
using ::testing::ElementsAre;

namespace {

// Every history record of the folder, day files in order (the real clock may pass midnight).
std::vector<std::vector<std::string>> AllRecords(const std::string& directory) {
    std::vector<std::string> files;
    if (std::filesystem::exists(directory))
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::vector<std::vector<std::string>> records;
    for (const auto& file : files) {
        const auto some = HistoryRecords(file);
        records.insert(records.end(), some.begin(), some.end());
    }
    return records;
}

std::string Event(const std::string& event, const std::string& reason) {
    return event + "|Demo|01 First.wav|" + reason;
}

// The real program killed outright while a track plays, then started and stopped twice: the
// track the kill cut off ends once, at the next start, and nothing is written twice.
TEST(HistoryRestart, AKilledServiceEndsItsTrackOnceAtTheNextStart) {
    ServiceFixture files;
    files.WriteDefault(60000);
    const std::string history = files / "history";
    const auto run = [&] {
        return std::make_unique<ServerProcess>(std::vector<std::string>{"--dir", files.Dir()});
    };
    const auto count = [&] { return AllRecords(history).size(); };

    auto server = run();
    ASSERT_TRUE(WaitFor([&] { return count() == 1; }, 20s));
    server->Signal(SIGKILL);
    ASSERT_TRUE(server->Wait().has_value());
    for (int round = 0; round < 2; ++round) {
        const auto before = count();
        server = run();
        ASSERT_TRUE(WaitFor([&] { return count() >= before + (round == 0 ? 2 : 1); }, 20s));
        ASSERT_TRUE(WaitFor([&] { return files.CountLog("работаю...") == round + 2u; }, 20s));
        server->Signal(SIGTERM);
        ASSERT_EQ(server->Wait(), 0);
    }
    EXPECT_THAT(Events(AllRecords(history)),
                ElementsAre(Event("старт", "запуск службы"), Event("конец", "перезапуск"),
                            Event("старт", "запуск службы"), Event("конец", "остановка службы"),
                            Event("старт", "запуск службы"), Event("конец", "остановка службы")));
}

} // namespace

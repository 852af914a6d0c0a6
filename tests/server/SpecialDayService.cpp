#include "SpecialDayService.h"

#include "FakeTime.h"
#include "Line.h"
#include "TempDir.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace TestSupport {

namespace {

std::string AsanOptions() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    const std::string options = inherited ? inherited : "";
    return options + (options.empty() ? "" : ":") + "verify_asan_link_order=0";
}

} // namespace

std::time_t Berlin(int year, int month, int day, int hour, int minute, int offset) {
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = 30;
    return ::timegm(&utc) - offset * 3600;
}

void SpecialDayService::SetUp() {
    if (FakeTimeLibrary().empty())
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
    Files.WriteEmptyShedule();
    for (const char* folder : {"Demo", "December", "NewYear"})
        Files.AddTracks(folder, {"1.wav", "2.wav"}, 700);
    MakeDirectory(Files / "music/Empty");
}

void SpecialDayService::TearDown() {
    if (!Server)
        return;
    Server->Signal(SIGTERM);
    EXPECT_EQ(Server->Wait(), 0);
}

void SpecialDayService::Start(const std::string& dates, std::time_t now,
                              const std::string& sections) {
    Files.WriteSettings("Demo", sections + "[DATES]\r\n" + dates);
    SetClock(now);
    Server = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--dir", Files.Dir()},
        std::map<std::string, std::string>{
            {"TZ", "Europe/Berlin"},
            {"LD_PRELOAD", FakeTimeLibrary()},
            {"FAKETIME_TIMESTAMP_FILE", Files / "faketime"},
            {"FAKETIME_FMT", "%s"},
            {"FAKETIME_NO_CACHE", "1"},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
            // The tracks keep their real times: faked, they would look
            // just written, and a file being written is left for later.
            {"NO_FAKE_STAT", "1"},
            // Under AddressSanitizer the library comes before its runtime, which then refuses
            // to start unless told that this order is meant.
            {"ASAN_OPTIONS", AsanOptions()}});
    ASSERT_TRUE(Files.WaitForLog("работаю...", 30s));
}

void SpecialDayService::SetClock(std::time_t now) const {
    // Replaced whole, so the library never reads half a line.
    const std::string path = Files / "faketime";
    WriteFile(path + ".new", std::to_string(now) + "\n");
    std::filesystem::rename(path + ".new", path);
}

std::vector<std::string> SpecialDayService::Sync(LineClient& client) {
    std::vector<std::string> lines;
    for (int i = 0; i < 2; ++i) {
        const auto echo = "vol " + std::to_string(++Marker);
        client.Send(echo);
        const auto some = client.ReadUntilLine(echo);
        lines.insert(lines.end(), some.begin(), some.end());
    }
    return lines;
}

} // namespace TestSupport

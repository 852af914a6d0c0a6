/*
 * Keeps a libfaketime time-stamp file up to date from a background thread, so that a program
 * started with Environment() sees wall time pass at the chosen speed. Each write takes Now(),
 * which scales the steady time since construction, and formats it as local time.
 */
#include "FakeWallClock.h"

#include "FakeTime.h"
#include "TempDir.h"

#include <cstdio>
#include <filesystem>

namespace TestSupport {

FakeWallClock::FakeWallClock(const std::string& path, std::time_t start, double speed)
    : Path(path), Start(start), Speed(speed) {
    // Written once before the thread starts, so the file is there when the constructor returns.
    Write();
    Ticker = std::thread([this] {
        while (!Stopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Write();
        }
    });
}

FakeWallClock::~FakeWallClock() {
    Stopping = true;
    Ticker.join();
}

std::string FakeWallClock::Library() {
    return FakeTimeLibrary();
}

std::map<std::string, std::string> FakeWallClock::Environment() const {
    // Without FAKETIME_NO_CACHE the library would reuse an old reading for a while and miss
    // rewrites.
    return {{"LD_PRELOAD", Library()},
            {"FAKETIME_TIMESTAMP_FILE", Path},
            {"FAKETIME_NO_CACHE", "1"},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
}

std::time_t FakeWallClock::Now() const {
    const auto real = std::chrono::duration<double>(std::chrono::steady_clock::now() - Began);
    // At speed 60, 2.5 real seconds give Start + 150.
    return Start + static_cast<std::time_t>(real.count() * Speed);
}

void FakeWallClock::Write() const {
    const std::time_t now = Now();
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[40];
    std::strftime(text, sizeof text, "@%Y-%m-%d %H:%M:%S\n", &local);
    // Replaced whole, so the library never reads half a line.
    const std::string temporary = Path + ".new";
    WriteFile(temporary, text);
    std::filesystem::rename(temporary, Path);
}

} // namespace TestSupport

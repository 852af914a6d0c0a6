/*
 * Drives a log file kept in a temporary directory and checks what rotation leaves on disk. The
 * tests configure a size limit and a number of old files, append numbered lines until the limit
 * has been passed several times, then read back the files: log.txt holds the newest lines and
 * log.1.txt the ones just before them. The last test covers the shortening of long messages, which
 * works on a string and touches no file.
 */
#include "LogFile.h"

#include "AtomicFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace TestSupport;

namespace {

// A three-digit number gives 5 + 3 + 90 + 2 = 100 bytes. The tests that divide by 100 or cut off
// the last 100 bytes look at files whose lines are numbered 100 and up.
std::string Line(int number) {
    return "line " + std::to_string(number) + std::string(90, '.') + "\r\n"; // 100 bytes
}

class LogFileTest : public ::testing::Test {
protected:
    std::string Dir() const { return Root.Path() + "/"; }
    std::string File(const char* name) const { return Root / name; }
    std::size_t Size(const char* name) const { return ReadFile(File(name)).size(); }

    TempDir Root;
    LogFile Log;
};

TEST_F(LogFileTest, RotatesBySizeAndKeepsTheNewestOldFiles) {
    Log.Configure(4096, 2);
    // Some 20,000 bytes go in, more than three files of 4096 can hold, so the oldest lines must be
    // dropped and no log.3.txt may appear.
    for (int i = 0; i < 200; ++i)
        Log.Append(Dir(), Line(i));
    for (const char* name : {"log.txt", "log.1.txt", "log.2.txt"})
        EXPECT_LE(Size(name), 4096u) << name;
    EXPECT_FALSE(Platform::FileExists(File("log.3.txt")));
    // Whole lines, newest in log.txt, the ones before it in log.1.txt.
    const auto current = ReadFile(File("log.txt"));
    EXPECT_EQ(current.substr(current.size() - 100), Line(199));
    const auto previous = ReadFile(File("log.1.txt"));
    EXPECT_EQ(previous.size() % 100, 0u);
    EXPECT_EQ(previous.substr(previous.size() - 100), Line(199 - current.size() / 100));
}

TEST_F(LogFileTest, KeepingNoOldFileStartsOver) {
    Log.Configure(4096, 0);
    for (int i = 0; i < 100; ++i)
        Log.Append(Dir(), Line(i));
    EXPECT_LE(Size("log.txt"), 4096u);
    EXPECT_FALSE(Platform::FileExists(File("log.1.txt")));
}

TEST_F(LogFileTest, AFileThatCannotBeMovedAwayStillStaysWithinItsLimit) {
    Log.Configure(4096, 1);
    // A file cannot be renamed onto a directory, so moving log.txt to log.1.txt fails at each
    // rotation. The limit must hold even then, and the newest line must still be written.
    MakeDirectory(File("log.1.txt"));
    WriteFile(File("log.1.txt/keeps the directory from being replaced"), "");
    for (int i = 0; i < 100; ++i)
        Log.Append(Dir(), Line(i));
    EXPECT_LE(Size("log.txt"), 4096u);
    EXPECT_NE(ReadFile(File("log.txt")).find(Line(99)), std::string::npos);
}

TEST(LogFileSettings, OutOfRangeValuesFallBackOrAreKeptWithinBounds) {
    // maxSize, keep -> how many 100-byte lines log.txt holds at most, and which old files exist.
    const std::tuple<std::int64_t, int, std::size_t, int> cases[] = {
        {0, -1, 100000, 0},   // defaults: 10 MiB, nothing rotated yet
        {1, 1, 40, 1},        // raised to the least size
        {4096, 1000, 40, 99}, // at most 99 old files
    };
    for (const auto& [maxSize, keep, lines, oldFiles] : cases) {
        TempDir root;
        LogFile log;
        log.Configure(maxSize, keep);
        // About 450 KB in total: far below 10 MiB, so the first case never rotates, but over 110
        // files of 4096 bytes, enough to reach the cap of 99.
        for (int i = 0; i < 4500; ++i)
            log.Append(root.Path() + "/", Line(i));
        const auto size = ReadFile(root / "log.txt").size();
        EXPECT_LE(size, lines * 100) << maxSize;
        EXPECT_EQ(Platform::FileExists(root / ("log." + std::to_string(oldFiles) + ".txt")),
                  oldFiles > 0)
            << maxSize;
        EXPECT_FALSE(Platform::FileExists(root / ("log." + std::to_string(oldFiles + 1) + ".txt")))
            << maxSize;
    }
}

TEST(AppendForLog, ShortensALongMessageAtACharacterBoundary) {
    const std::string russian = "ошибка"; // two bytes a letter
    // The limit counts bytes. With 5, the cut would split the third Cyrillic letter, so it moves
    // back to 4 and gives the same text as a limit of 4. The number in brackets is the length of
    // the whole message.
    const std::tuple<std::string, std::size_t, std::string> cases[] = {
        {"short", 10, "short"},
        {std::string(10, 'x'), 10, std::string(10, 'x')},
        {std::string(11, 'x'), 10, std::string(10, 'x') + "… (11 байт)"},
        {russian, 5, "ош… (12 байт)"},
        {russian, 4, "ош… (12 байт)"},
    };
    for (const auto& [message, limit, logged] : cases) {
        std::string line = "stamp   ";
        AppendForLog(line, message, limit);
        EXPECT_EQ(line, "stamp   " + logged) << message << " " << limit;
    }
    std::string line;
    // With the default limit, the 32 spare bytes leave room for the ellipsis and the length note,
    // which takes 20 bytes for 16384.
    AppendForLog(line, std::string(16384, 'c'));
    EXPECT_LT(line.size(), LogMessageLimit + 32);
}

} // namespace

/*
 * Exercises replacing, reading and looking up files on a real file system. Each test works in its
 * own temporary directory and then checks the bytes, the mode bits or the directory's listing,
 * where an extra name would reveal a temporary left beside the target. Failures are provoked with
 * mode bits, impossible paths and a file size limit on the whole process, which has to be put back
 * before the results are judged.
 */
#include "AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

using Platform::FileError;
using Platform::ReadExistingFile;
using Platform::ReadWholeFile;
using Platform::ReplaceFile;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;
using Names = std::vector<std::string>;

Names Entries(const std::string& directory) {
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // The iterator gives names in no particular order, so they are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type: a regular file's 0100644 becomes 0644.
    return st.st_mode & 07777;
}

TEST(ReplaceFile, CreatesAndReplaces) {
    TempDir dir;
    const auto path = dir / "settings.ini";
    // The empty string comes after a non-empty one to show that nothing of the old content stays.
    // The string with a NUL needs its length, 5, or it would end after "a".
    const std::vector<std::string> contents{"first", "", std::string(200000, 'x'),
                                            std::string("a\0b\r\n", 5), "last"};
    for (const auto& content : contents) {
        SCOPED_TRACE(content.size());
        ReplaceFile(path, content);
        EXPECT_EQ(ReadFile(path), content);
        EXPECT_EQ(ReadWholeFile(path), content);
        EXPECT_EQ(Entries(dir.Path()), Names{"settings.ini"});
    }
}

TEST(ReplaceFile, NewFileIsReadableAndKeepsAnExistingMode) {
    TempDir dir;
    ReplaceFile(dir / "new.ini", "x");
    EXPECT_EQ(ModeOf(dir / "new.ini"), 0644u);
    WriteFile(dir / "old.ini", "x");
    // 0600 differs from the 0644 expected of a new file, so a kept mode can be told from a default
    // one.
    ASSERT_EQ(::chmod((dir / "old.ini").c_str(), 0600), 0);
    ReplaceFile(dir / "old.ini", "y");
    EXPECT_EQ(ModeOf(dir / "old.ini"), 0600u);
    EXPECT_EQ(ReadFile(dir / "old.ini"), "y");
}

TEST(ReplaceFile, FileWithoutWriteBitsIsRefusedAlsoForRoot) {
    TempDir dir;
    const auto path = dir / "settings.ini";
    for (const mode_t mode : {mode_t{0444}, mode_t{0555}, mode_t{0400}, mode_t{0}}) {
        SCOPED_TRACE(mode);
        ::chmod(path.c_str(), 0644);
        WriteFile(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        // Root may write whatever the mode says, so under root this holds only if the mode bits
        // themselves are looked at.
        EXPECT_THROW(ReplaceFile(path, "new"), FileError);
        EXPECT_EQ(ModeOf(path), mode);
        ::chmod(path.c_str(), 0644);
        EXPECT_EQ(ReadFile(path), "old");
        EXPECT_EQ(Entries(dir.Path()), Names{"settings.ini"});
    }
}

TEST(ReplaceFile, PathsThatCannotBeWrittenThrow) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    TestSupport::MakeDirectory(dir / "sub");
    for (const auto& path : {dir / "missing/a.ini", dir / "file/a.ini", dir / "sub", dir.Path()}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(ReplaceFile(path, "new"), FileError);
    }
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // names.
    EXPECT_EQ(Entries(dir.Path()), (Names{"file", "sub"}));
    EXPECT_EQ(Entries(dir / "sub"), Names{});
}

TEST(ReplaceFile, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    // A file size limit makes the write fail half-way, as a full disk would.
    TempDir dir;
    const auto path = dir / "SheduleFolders.ini";
    const std::string old(1000, 'o');
    WriteFile(path, old);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        ReplaceFile(path, std::string(100000, 'n'));
    } catch (const FileError&) {
        // The result is only noted here and checked once the limit is lifted, as the limit also
        // holds for anything gtest writes to a file.
        threw = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_TRUE(threw);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(Entries(dir.Path()), Names{"SheduleFolders.ini"});
}

TEST(ReadWholeFile, MissingFileIsEmptyButOtherFailuresThrow) {
    TempDir dir;
    EXPECT_EQ(ReadWholeFile(dir / "missing.ini"), "");
    EXPECT_THROW(ReadWholeFile(dir.Path()), FileError);
    WriteFile(dir / "file", "x");
    EXPECT_THROW(ReadWholeFile(dir / "file/below"), FileError);
}

TEST(ReadExistingFile, MissingFileThrows) {
    TempDir dir;
    EXPECT_THROW(ReadExistingFile(dir / "missing.ini"), FileError);
    EXPECT_THROW(ReadExistingFile(dir.Path()), FileError);
    WriteFile(dir / "empty.ini", "");
    EXPECT_EQ(ReadExistingFile(dir / "empty.ini"), "");
    WriteFile(dir / "full.ini", std::string(300000, 'z'));
    EXPECT_EQ(ReadExistingFile(dir / "full.ini"), std::string(300000, 'z'));
}

TEST(FileExists, OnlyRegularFiles) {
    TempDir dir;
    WriteFile(dir / "file", "");
    TestSupport::MakeDirectory(dir / "sub");
    EXPECT_TRUE(Platform::FileExists(dir / "file"));
    EXPECT_FALSE(Platform::FileExists(dir / "sub"));
    EXPECT_FALSE(Platform::FileExists(dir / "missing"));
    EXPECT_FALSE(Platform::FileExists(""));
}

} // namespace

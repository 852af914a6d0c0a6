/*
 * Drives ReadLineFile and WriteLineFile against real files in a temporary directory and compares
 * the bytes on disk with the entries read back. Reading accepts CRLF, LF or CR as a line end and
 * stops at the first NUL, while writing puts CRLF after each element. A write either replaces the
 * whole content or throws FileError and leaves the old content in place. Several tests list the
 * directory afterwards, so that a leftover temporary file shows up as an extra name.
 */
#include "LineFile.h"
#include "AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Platform::FileError;
using Platform::ReadLineFile;
using Platform::WriteLineFile;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;
using Lines = std::vector<std::string>;

// Sorted because directory_iterator yields names in no specified order, while callers compare
// against a fixed list.
std::vector<std::string> Entries(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct ReadCase {
    std::string Name;
    std::string Content;
    Lines Entries;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase; failures then print the case name instead of raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.Name;
}

class Reading : public testing::TestWithParam<ReadCase> {};

TEST_P(Reading, GivesTheEntries) {
    TempDir dir;
    WriteFile(dir / "SheduleDay.ini", GetParam().Content);
    EXPECT_EQ(ReadLineFile(dir / "SheduleDay.ini"), GetParam().Entries);
}

// CR directly followed by LF is one break, any other pair is two: CrCrLf ends "a" at the first CR
// and an empty line at the CR LF, giving a, empty, b. Inputs containing NUL pass their length,
// since a string built from the bare literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Files, Reading,
    testing::Values(ReadCase{"CrLf", "1\r\n5\r\n", {"1", "5"}},
                    ReadCase{"LfAlone", "1\n5\n", {"1", "5"}},
                    ReadCase{"CrAlone", "1\r5\r", {"1", "5"}},
                    ReadCase{"Mixed",
                             "Morning\r\nEvening\nNight Mix\rLate",
                             {"Morning", "Evening", "Night Mix", "Late"}},
                    ReadCase{"NoFinalLineBreak", "0900\r\n1800", {"0900", "1800"}},
                    ReadCase{"FinalLineBreakAddsNothing", "0900\r\n", {"0900"}},
                    ReadCase{"EmptyLinesInTheMiddle", "a\r\n\r\n\nb\r\n", {"a", "", "", "b"}},
                    ReadCase{"LfThenCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}},
                    ReadCase{"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
                    ReadCase{"OnlyALineBreak", "\r\n", {""}},
                    ReadCase{"TwoLineBreaks", "\n\n", {"", ""}}, ReadCase{"Empty", "", {}},
                    ReadCase{"NulEndsTheText", std::string("1\r\n2\0\r\n3\r\n", 9), {"1", "2"}},
                    ReadCase{"NulMidLine", std::string("ab\0cd\r\nef", 9), {"ab"}},
                    ReadCase{"NulFirst", std::string("\0a\r\nb", 5), {}},
                    ReadCase{"NulAfterBreak", std::string("a\r\n\0b", 5), {"a"}},
                    ReadCase{"SpacesKept", " Night Mix \r\n", {" Night Mix "}},
                    ReadCase{"HighBytesKept", "Папка\r\n\xff\xfe\r\n", {"Папка", "\xff\xfe"}}));

// A missing file must not look like an empty one, for which the empty list is the valid result.
TEST(LineFile, MissingFileThrows) {
    TempDir dir;
    EXPECT_THROW(ReadLineFile(dir / "SheduleDay.ini"), FileError);
    EXPECT_THROW(ReadLineFile(dir / "missing/SheduleDay.ini"), FileError);
}

TEST(LineFile, DirectoryInPlaceOfTheFileThrows) {
    TempDir dir;
    TestSupport::MakeDirectory(dir / "SheduleDay.ini");
    EXPECT_THROW(ReadLineFile(dir / "SheduleDay.ini"), FileError);
    EXPECT_THROW(WriteLineFile(dir / "SheduleDay.ini", {"1"}), FileError);
}

TEST(LineFile, LongFileReadsWhole) {
    TempDir dir;
    Lines expected;
    std::string content;
    for (int i = 0; i < 20000; ++i) {
        expected.push_back("entry " + std::to_string(i));
        // The endings rotate CRLF, LF, CR, and each lone CR is followed by the "e" of the next
        // entry, so it cannot merge with an LF. The content comes to about 235 KB, so a reader
        // that took only a first block would lose entries.
        content += expected.back() + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    }
    WriteFile(dir / "SheduleFolders.ini", content);
    EXPECT_EQ(ReadLineFile(dir / "SheduleFolders.ini"), expected);
}

TEST(LineFile, WritesCrLfAfterEveryElement) {
    struct Case {
        Lines Entries;
        std::string Content;
    };
    const std::vector<Case> cases{{{"1", "5"}, "1\r\n5\r\n"},
                                  {{}, ""},
                                  {{""}, "\r\n"},
                                  {{"", "Jazz", ""}, "\r\nJazz\r\n\r\n"},
                                  {{"Night Mix", " x "}, "Night Mix\r\n x \r\n"}};
    // All cases share one path, so the empty list in the second case must also clear the six bytes
    // written by the first.
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Content);
        WriteLineFile(dir / "SheduleFolders.ini", c.Entries);
        EXPECT_EQ(ReadFile(dir / "SheduleFolders.ini"), c.Content);
        EXPECT_EQ(ReadLineFile(dir / "SheduleFolders.ini"), c.Entries);
    }
}

TEST(LineFile, WriteReplacesWhateverWasThere) {
    TempDir dir;
    const auto path = dir / "SheduleTo.ini";
    // The old content is longer than the 12 bytes written next; overwriting without truncating
    // would leave a tail behind.
    WriteFile(path, "1200\n2330\n0100\nold\rlines\r");
    WriteLineFile(path, {"1200", "2330"});
    EXPECT_EQ(ReadFile(path), "1200\r\n2330\r\n");
    WriteLineFile(path, {});
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(ReadLineFile(path), Lines{});
    EXPECT_EQ(Entries(dir.Path()), Lines{"SheduleTo.ini"});
}

TEST(LineFile, WriteLeavesNoTemporaryFiles) {
    TempDir dir;
    // The count runs from 0 to 19, so the first write is empty and the last leaves the 19 elements
    // expected below.
    for (int i = 0; i < 20; ++i)
        WriteLineFile(dir / "SheduleDay.ini", Lines(static_cast<std::size_t>(i), "3"));
    WriteLineFile(dir / "SheduleFrom.ini", {"0900"});
    EXPECT_EQ(Entries(dir.Path()), (Lines{"SheduleDay.ini", "SheduleFrom.ini"}));
    EXPECT_EQ(ReadLineFile(dir / "SheduleDay.ini"), Lines(19, "3"));
}

TEST(LineFile, ElementWithALineBreakIsRefusedAndTheFileKept) {
    // Written out, it would read back as two entries and shift the other schedule files.
    TempDir dir;
    const auto path = dir / "SheduleFolders.ini";
    WriteFile(path, "Morning\r\n");
    // NUL belongs with the line breaks here because reading stops at it: "a\0b" would come back as
    // "a".
    for (const auto& bad :
         {std::string("a\rb"), std::string("a\nb"), std::string("a\r\n"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(bad);
        // The bad element comes second, so a writer that had already put "Evening" into the file
        // before noticing would fail the next check.
        EXPECT_THROW(WriteLineFile(path, {"Evening", bad}), FileError);
        EXPECT_EQ(ReadFile(path), "Morning\r\n");
    }
    EXPECT_EQ(Entries(dir.Path()), Lines{"SheduleFolders.ini"});
}

// Renaming a new file over an old one depends on the directory's permissions, not the file's mode,
// so a writer working that way has to check the mode itself to pass.
TEST(LineFile, ReadOnlyFileRefusesTheWrite) {
    TempDir dir;
    const auto path = dir / "SheduleDay.ini";
    WriteFile(path, "1\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_THROW(WriteLineFile(path, {"2"}), FileError);
    EXPECT_EQ(ReadFile(path), "1\r\n");
    EXPECT_EQ(ReadLineFile(path), Lines{"1"});
    EXPECT_EQ(Entries(dir.Path()), Lines{"SheduleDay.ini"});
}

TEST(LineFile, WriteToADirectoryThatCannotBeWrittenThrows) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    for (const auto& path : {dir / "missing/SheduleDay.ini", dir / "file/SheduleDay.ini"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(WriteLineFile(path, {"1"}), FileError);
    }
    EXPECT_EQ(Entries(dir.Path()), Lines{"file"});
}

TEST(LineFile, WriteToADirectoryWithoutWritePermissionThrows) {
    TempDir dir;
    const auto sub = dir / "locked";
    TestSupport::MakeDirectory(sub);
    WriteFile(sub + "/SheduleDay.ini", "1\r\n");
    // Done after the file is created, since 0555 forbids adding names; listing and reading still
    // work for the checks at the end.
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
    const auto probe = sub + "/probe";
    // Permission bits do not bind a privileged process such as root. Creating a probe file shows
    // whether they apply here; if it succeeds, the expectations below could not hold and the test
    // is skipped.
    if (const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600); fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        GTEST_SKIP() << "this process writes into directories without write permission";
    }
    EXPECT_THROW(WriteLineFile(sub + "/SheduleDay.ini", {"2"}), FileError);
    EXPECT_THROW(WriteLineFile(sub + "/SheduleTo.ini", {"2"}), FileError);
    EXPECT_EQ(ReadFile(sub + "/SheduleDay.ini"), "1\r\n");
    EXPECT_EQ(Entries(sub), Lines{"SheduleDay.ini"});
}

} // namespace

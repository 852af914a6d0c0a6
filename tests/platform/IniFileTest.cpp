/*
 * Runs IniFile against real files in a temporary directory and checks both the values it reads and
 * the exact bytes it leaves behind. Most tests walk a table: each case writes settings.ini afresh,
 * puts an IniFile on it, makes one call and compares the result. Where a write may fail, the tests
 * also compare the old content and list the directory, so a changed or stray file shows up. The
 * last test replaces the tables with random files and compares reads made before and after a
 * write.
 */
#include "IniFile.h"
#include "AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Platform::FileError;
using Platform::IniFile;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

// The iterator gives names in no fixed order, so they are sorted before a test compares them with
// a literal list. A helper file left behind by a write would appear here as an extra name.
std::vector<std::string> Entries(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether this process may create files in a directory without write permission (root may).
bool IgnoresPermissions(const std::string& directory) {
    const auto probe = directory + "/probe";
    // Tries the real operation instead of looking at the user id, so it also answers correctly for
    // a process that has the needed capability without being root. O_EXCL makes sure that the file
    // removed below is one created here.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Hand-written, with odd case, comments, blank lines, other sections and unknown keys.
const std::string HandWritten = "; settings of the player\r\n"
                                "[Other]\r\n"
                                "folder=NotThis\r\n"
                                "\r\n"
                                "[main]\r\n"
                                "PORT=0x1F\r\n"
                                "  Folder = Night Mix  \r\n"
                                "; volume is on the scale 0..65535\r\n"
                                "VoLuMe=35000\r\n"
                                "unknown=keep me\r\n"
                                "\r\n"
                                "[Last]\r\n"
                                "shuffle=1\r\n";

TEST(IniFile, ReadsSectionsAndKeysWithoutRegardToCase) {
    TempDir dir;
    WriteFile(dir / "settings.ini", HandWritten);
    const IniFile ini(dir / "settings.ini");
    struct Case {
        std::string Section, Key, Value;
    };
    // A lookup stays inside its section: shuffle stands under [Last], so asking for it in MAIN
    // gives the default. The blanks around "Folder" and "Night Mix" do not belong to the key or
    // the value, and a comment line cannot be found as a key.
    const std::vector<Case> cases{{"MAIN", "folder", "Night Mix"},
                                  {"Main", "FOLDER", "Night Mix"},
                                  {"MAIN", "volume", "35000"},
                                  {"MAIN", "port", "0x1F"},
                                  {"MAIN", "unknown", "keep me"},
                                  {"OTHER", "folder", "NotThis"},
                                  {"last", "Shuffle", "1"},
                                  {"MAIN", "shuffle", "<default>"},
                                  {"MAIN", "missing", "<default>"},
                                  {"Nowhere", "folder", "<default>"},
                                  {"MAIN", "; volume is on the scale 0..65535", "<default>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Section + "/" + c.Key);
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<default>"), c.Value);
    }
}

TEST(IniFile, ReadsIntegers) {
    struct Case {
        std::string Text;
        std::int32_t Value;
    };
    // -77 is the default passed below and no valid text here yields it, so it marks a refused
    // text. Hexadecimal may fill all 32 bits, so 0xFFFFFFFF wraps to -1, while 0x100000000 needs a
    // 33rd bit and is refused. Decimal must fit the signed range: 2147483647 is read, 2147483648
    // is not. A sign may stand before a prefix, and trailing characters as in "12abc" spoil the
    // whole number instead of giving 12.
    const std::vector<Case> cases{{"0x1F", 31},
                                  {"0X1f", 31},
                                  {"$1F", 31},
                                  {"x1F", 31},
                                  {"12", 12},
                                  {"-5", -5},
                                  {"+5", 5},
                                  {" 12 ", 12},
                                  {"0xFFFFFFFF", -1},
                                  {"2147483647", INT32_MAX},
                                  {"-2147483648", INT32_MIN},
                                  {"abc", -77},
                                  {"", -77},
                                  {"12abc", -77},
                                  {"0x", -77},
                                  {"0xG", -77},
                                  {"1 2", -77},
                                  {"2147483648", -77},
                                  {"0x100000000", -77},
                                  {"-0x5", -5},
                                  {"1.5", -77}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.Text + "\"");
        WriteFile(dir / "settings.ini", "[MAIN]\r\nvolume=" + c.Text + "\r\n");
        EXPECT_EQ(IniFile(dir / "settings.ini").ReadInteger("MAIN", "volume", -77), c.Value);
    }
    // The file still holds the last case, "1.5" under volume; a key that is absent gives the
    // caller's own default.
    EXPECT_EQ(IniFile(dir / "settings.ini").ReadInteger("MAIN", "absent", 775), 775);
}

TEST(IniFile, ReadsLfCrLfAndMixedLineEnds) {
    // The third file mixes both line ends and has none after its last line; the fourth uses a lone
    // CR, which must end a line too. If it did not, the whole file would be one line and neither
    // key would be found.
    const std::vector<std::string> files{
        "[MAIN]\nport=776\nfolder=Jazz\n", "[MAIN]\r\nport=776\r\nfolder=Jazz\r\n",
        "[MAIN]\r\nport=776\nfolder=Jazz", "[MAIN]\rport=776\rfolder=Jazz\r"};
    TempDir dir;
    for (const auto& content : files) {
        SCOPED_TRACE(content);
        WriteFile(dir / "settings.ini", content);
        const IniFile ini(dir / "settings.ini");
        EXPECT_EQ(ini.ReadInteger("MAIN", "port", 775), 776);
        EXPECT_EQ(ini.ReadString("MAIN", "folder", ""), "Jazz");
    }
}

TEST(IniFile, MissingFileGivesDefaultsAndAWriteCreatesIt) {
    TempDir dir;
    const IniFile ini(dir / "settings.ini");
    EXPECT_EQ(ini.ReadString("MAIN", "folder", "none"), "none");
    EXPECT_EQ(ini.ReadInteger("MAIN", "port", 775), 775);
    // Reading defaults must not create the file as a side effect.
    EXPECT_FALSE(Platform::FileExists(dir / "settings.ini"));

    // The write goes through a second object, while ini was made and read when no file existed.
    // That ini then finds "Jazz" shows that an IniFile does not hold on to what it saw earlier. A
    // new file gets CR LF line ends.
    IniFile(dir / "settings.ini").WriteString("MAIN", "folder", "Jazz");
    EXPECT_EQ(ReadFile(dir / "settings.ini"), "[MAIN]\r\nfolder=Jazz\r\n");
    EXPECT_EQ(ini.ReadString("MAIN", "folder", ""), "Jazz");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"settings.ini"});
}

TEST(IniFile, WriteReplacesInPlaceAndLeavesEveryOtherLineAlone) {
    struct Case {
        std::string Name, Before, Section, Key, Value, After;
    };
    // The expected text differs from the old one in the value alone, with one exception: blanks
    // after the old value go with it, so "  Folder = Night Mix  " becomes "  Folder = Jazz". The
    // indent, the spelling of the key, the blank after "=" and the line's own end stay. Of two
    // equal keys the first is written, and as the read below returns 3, the first is also the one
    // that is read.
    const std::vector<Case> cases{
        {"plain", "[MAIN]\r\nport=775\r\nvolume=50\r\nshuffle=0\r\n", "MAIN", "volume", "35000",
         "[MAIN]\r\nport=775\r\nvolume=35000\r\nshuffle=0\r\n"},
        {"odd case keeps the key's spelling", HandWritten, "MAIN", "volume", "100",
         "; settings of the player\r\n[Other]\r\nfolder=NotThis\r\n\r\n[main]\r\nPORT=0x1F\r\n"
         "  Folder = Night Mix  \r\n; volume is on the scale 0..65535\r\nVoLuMe=100\r\n"
         "unknown=keep me\r\n\r\n[Last]\r\nshuffle=1\r\n"},
        {"spacing kept", HandWritten, "main", "FOLDER", "Jazz",
         "; settings of the player\r\n[Other]\r\nfolder=NotThis\r\n\r\n[main]\r\nPORT=0x1F\r\n"
         "  Folder = Jazz\r\n; volume is on the scale 0..65535\r\nVoLuMe=35000\r\n"
         "unknown=keep me\r\n\r\n[Last]\r\nshuffle=1\r\n"},
        {"other section with the same key untouched", HandWritten, "Other", "folder", "X",
         "; settings of the player\r\n[Other]\r\nfolder=X\r\n\r\n[main]\r\nPORT=0x1F\r\n"
         "  Folder = Night Mix  \r\n; volume is on the scale 0..65535\r\nVoLuMe=35000\r\n"
         "unknown=keep me\r\n\r\n[Last]\r\nshuffle=1\r\n"},
        {"LF file stays LF", "[MAIN]\nfolder=Jazz\nvolume=50\n", "MAIN", "folder", "Rock",
         "[MAIN]\nfolder=Rock\nvolume=50\n"},
        {"mixed ends kept", "[MAIN]\r\nfolder=Jazz\nvolume=50\r\n", "MAIN", "folder", "Rock",
         "[MAIN]\r\nfolder=Rock\nvolume=50\r\n"},
        {"no final line end", "[MAIN]\r\nvolume=50", "MAIN", "volume", "7", "[MAIN]\r\nvolume=7"},
        {"empty value", "[MAIN]\r\nfolder=\r\n", "MAIN", "folder", "Jazz",
         "[MAIN]\r\nfolder=Jazz\r\n"},
        {"to an empty value", "[MAIN]\r\nfolder=Jazz\r\n", "MAIN", "folder", "",
         "[MAIN]\r\nfolder=\r\n"},
        {"first of two equal keys", "[MAIN]\r\na=1\r\na=2\r\n", "MAIN", "a", "3",
         "[MAIN]\r\na=3\r\na=2\r\n"}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(dir / "settings.ini", c.Before);
        IniFile ini(dir / "settings.ini");
        ini.WriteString(c.Section, c.Key, c.Value);
        EXPECT_EQ(ReadFile(dir / "settings.ini"), c.After);
        // Read back through the object that wrote, which must not answer with the value from
        // before the write.
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<default>"), c.Value);
    }
}

TEST(IniFile, WriteAddsAMissingKeyAtTheEndOfItsSection) {
    struct Case {
        std::string Name, Before, After;
    };
    // The new line goes after the last line of the section that is not blank, so the blank line
    // before the next header keeps separating the two sections. A comment counts as such a line
    // and stays above the new key. The line end follows the file: an LF file gets LF. A last line
    // without an end is given one first, otherwise "port=775" and "shuffle=1" would run together.
    const std::vector<Case> cases{
        {"before the next section and its blank line",
         "[MAIN]\r\nport=775\r\nvolume=50\r\n\r\n[Other]\r\nx=1\r\n",
         "[MAIN]\r\nport=775\r\nvolume=50\r\nshuffle=1\r\n\r\n[Other]\r\nx=1\r\n"},
        {"section with no keys", "[MAIN]\r\n[Other]\r\nx=1\r\n",
         "[MAIN]\r\nshuffle=1\r\n[Other]\r\nx=1\r\n"},
        {"last section", "[Other]\r\nx=1\r\n\r\n[main]\r\nport=775\r\n",
         "[Other]\r\nx=1\r\n\r\n[main]\r\nport=775\r\nshuffle=1\r\n"},
        {"last section without final line end", "[MAIN]\r\nport=775",
         "[MAIN]\r\nport=775\r\nshuffle=1\r\n"},
        {"after a comment that closes the section", "[MAIN]\r\nport=775\r\n; end\r\n[B]\r\n",
         "[MAIN]\r\nport=775\r\n; end\r\nshuffle=1\r\n[B]\r\n"},
        {"same key in another section only", "[Other]\r\nshuffle=7\r\n[MAIN]\r\nport=775\r\n",
         "[Other]\r\nshuffle=7\r\n[MAIN]\r\nport=775\r\nshuffle=1\r\n"},
        {"LF file", "[MAIN]\nport=775\n\n[B]\n", "[MAIN]\nport=775\nshuffle=1\n\n[B]\n"},
        {"section name with blanks", "[ MAIN ]\r\nport=775\r\n",
         "[ MAIN ]\r\nport=775\r\nshuffle=1\r\n"}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(dir / "settings.ini", c.Before);
        IniFile ini(dir / "settings.ini");
        ini.WriteInteger("MAIN", "shuffle", 1);
        EXPECT_EQ(ReadFile(dir / "settings.ini"), c.After);
        EXPECT_EQ(ini.ReadInteger("MAIN", "shuffle", 0), 1);
    }
}

TEST(IniFile, WriteAddsSectionAndKeyToAFileWithoutThem) {
    struct Case {
        std::string Name, Before, After;
    };
    // The new section is put at the end of the file. "x=1" without a line end must be closed
    // first, or the header would become part of its value. "[MAIN" lacks its bracket and is no
    // section, so it stays as it is and a proper header follows it. An empty file shows no line
    // end to follow and gets CR LF.
    const std::vector<Case> cases{
        {"other sections", "; c\r\n[Other]\r\nx=1\r\n",
         "; c\r\n[Other]\r\nx=1\r\n[MAIN]\r\nvolume=-5\r\n"},
        {"no final line end", "[Other]\r\nx=1", "[Other]\r\nx=1\r\n[MAIN]\r\nvolume=-5\r\n"},
        {"LF file", "[Other]\nx=1\n", "[Other]\nx=1\n[MAIN]\nvolume=-5\n"},
        {"empty file", "", "[MAIN]\r\nvolume=-5\r\n"},
        {"not a section", "[MAIN\r\n", "[MAIN\r\n[MAIN]\r\nvolume=-5\r\n"}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(dir / "settings.ini", c.Before);
        IniFile ini(dir / "settings.ini");
        ini.WriteInteger("MAIN", "volume", -5);
        EXPECT_EQ(ReadFile(dir / "settings.ini"), c.After);
        EXPECT_EQ(ini.ReadInteger("MAIN", "volume", 50), -5);
    }
}

TEST(IniFile, SuccessiveWritesKeepEachOther) {
    TempDir dir;
    WriteFile(dir / "settings.ini", HandWritten);
    IniFile ini(dir / "settings.ini");
    // One object makes all four writes, so each must build on the file left by the one before. The
    // second write to folder replaces the first instead of adding a line, and shuffle is new to
    // [main] although [Last] already has a key of that name.
    ini.WriteString("MAIN", "folder", "Morning");
    ini.WriteInteger("MAIN", "volume", 65535);
    ini.WriteInteger("MAIN", "shuffle", 1);
    ini.WriteString("MAIN", "folder", "Evening");
    EXPECT_EQ(ini.ReadString("MAIN", "folder", ""), "Evening");
    EXPECT_EQ(ini.ReadInteger("MAIN", "volume", 50), 65535);
    EXPECT_EQ(ini.ReadInteger("MAIN", "shuffle", 0), 1);
    // Still the hand-written 0x1F, which is 31; the writes nearby have not touched or reformatted
    // it.
    EXPECT_EQ(ini.ReadInteger("MAIN", "port", 775), 31);
    EXPECT_EQ(ini.ReadString("Other", "folder", ""), "NotThis");
    EXPECT_EQ(ini.ReadInteger("Last", "shuffle", 0), 1);
    EXPECT_EQ(ReadFile(dir / "settings.ini"),
              "; settings of the player\r\n[Other]\r\nfolder=NotThis\r\n\r\n[main]\r\n"
              "PORT=0x1F\r\n  Folder = Evening\r\n; volume is on the scale 0..65535\r\n"
              "VoLuMe=65535\r\nunknown=keep me\r\nshuffle=1\r\n\r\n[Last]\r\nshuffle=1\r\n");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"settings.ini"});
}

TEST(IniFile, ValuesUpTo2047CharactersAreRead) {
    TempDir dir;
    // The lengths lie on both sides of the limit: 2046 and 2047 are returned whole, 2048 and 5000
    // are cut to their first 2047 characters without an error.
    for (const std::size_t length :
         {std::size_t{2046}, std::size_t{2047}, std::size_t{2048}, std::size_t{5000}}) {
        SCOPED_TRACE(length);
        const std::string value(length, 'v');
        WriteFile(dir / "settings.ini", "[MAIN]\r\nfolder=" + value + "\r\nport=776\r\n");
        const IniFile ini(dir / "settings.ini");
        EXPECT_EQ(ini.ReadString("MAIN", "folder", ""), value.substr(0, 2047));
        // The key after the long line must still be found, so the part of the value that was cut
        // off may not be taken for a line of its own.
        EXPECT_EQ(ini.ReadInteger("MAIN", "port", 775), 776);
    }
}

TEST(IniFile, EnclosingQuotesAreStrippedOnRead) {
    struct Case {
        std::string Stored, Read;
    };
    // One pair is removed, and just when both ends carry the same quote: "\"\"x\"\"" keeps its
    // inner pair and "\"Jazz'" stays whole. A single quote character is not a pair with itself.
    // Blanks inside the quotes survive, which is how a value can begin or end with them.
    const std::vector<Case> cases{
        {"\"Jazz\"", "Jazz"}, {"'Jazz'", "Jazz"},   {"\"Jazz'", "\"Jazz'"}, {"\"", "\""},
        {"\"\"", ""},         {"a\"b\"", "a\"b\""}, {"\" x \"", " x "},     {"\"\"x\"\"", "\"x\""}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stored);
        WriteFile(dir / "settings.ini", "[MAIN]\nfolder=" + c.Stored + "\n");
        EXPECT_EQ(IniFile(dir / "settings.ini").ReadString("MAIN", "folder", "?"), c.Read);
    }
}

TEST(IniFile, EveryValueReadsBackAsWritten) {
    // Folder names may begin or end with blanks or be quoted; reads must not change them.
    const std::vector<std::string> values{
        "Jazz", " Jazz",           "Jazz ", "\tJazz", "'Jazz'",  "\"Jazz\"", "\"", "'",
        "a=b",  "; not a comment", "[x]",   "Папка",  "\"Jazz'", "  ",       ""};
    TempDir dir;
    // The file does not exist yet: the first write creates it and the later ones replace the value
    // of the one before.
    IniFile ini(dir / "settings.ini");
    for (const auto& value : values) {
        SCOPED_TRACE("\"" + value + "\"");
        ini.WriteString("MAIN", "folder", value);
        // Reads trim blanks and strip a pair of quotes, so " Jazz" or "'Jazz'" stored as it stands
        // would come back as "Jazz"; the write has to store such values in a form that survives
        // this. An empty value must come back empty and not as the default, since the key is
        // there.
        EXPECT_EQ(ini.ReadString("MAIN", "folder", "<default>"), value);
        EXPECT_EQ(ini.ReadInteger("MAIN", "port", 775), 775);
    }
}

TEST(IniFile, WriteRefusesWhatWouldNotReadBackAndLeavesTheFile) {
    struct Case {
        std::string Section, Key, Value;
    };
    // Each entry would break the line structure or be read back as something else. The first value
    // would add a header and a port line of its own; "fol=der" would be split at its first "=";
    // ";folder" would turn into a comment; " folder" would lose its blank; "MA]IN" would end its
    // header early. The value with the zero byte is built with an explicit length, because a plain
    // literal would stop at "a" and be valid.
    const std::vector<Case> cases{{"MAIN", "folder", "a\r\n[MAIN]\r\nport=1"},
                                  {"MAIN", "folder", "a\rb"},
                                  {"MAIN", "folder", "a\nb"},
                                  {"MAIN", "folder", std::string("a\0b", 3)},
                                  {"MAIN", "fol=der", "x"},
                                  {"MAIN", "", "x"},
                                  {"MAIN", ";folder", "x"},
                                  {"MAIN", " folder", "x"},
                                  {"MA]IN", "folder", "x"},
                                  {"", "folder", "x"},
                                  {"MAIN\n", "folder", "x"}};
    TempDir dir;
    const std::string before = "[MAIN]\r\nfolder=Jazz\r\nport=775\r\n";
    WriteFile(dir / "settings.ini", before);
    IniFile ini(dir / "settings.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Section + "/" + c.Key + "/" + c.Value);
        EXPECT_THROW(ini.WriteString(c.Section, c.Key, c.Value), FileError);
        // Checked after every case, so that a refusal which had already changed the file is pinned
        // to the entry that caused it.
        EXPECT_EQ(ReadFile(dir / "settings.ini"), before);
    }
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"settings.ini"});
}

TEST(IniFile, ReadOnlyFileRefusesTheWriteAndStaysUnchanged) {
    // Root bypasses permissions; the refusal must not depend on who runs the service.
    TempDir dir;
    const auto path = dir / "settings.ini";
    const std::string before = "[MAIN]\r\nfolder=Jazz\r\n";
    // Read-only for everyone, read-only for the owner, and no access at all. Replacing a file by a
    // rename needs write permission on the directory, not on the file, so a write done that way
    // has to look at the file's mode itself to refuse here.
    for (const mode_t mode : {mode_t{0444}, mode_t{0400}, mode_t{0}}) {
        SCOPED_TRACE(mode);
        ::chmod(path.c_str(), 0644);
        WriteFile(path, before);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        IniFile ini(path);
        EXPECT_THROW(ini.WriteString("MAIN", "folder", "Rock"), FileError);
        // Adding a key is refused as well as changing one: volume is not in the file yet.
        EXPECT_THROW(ini.WriteInteger("MAIN", "volume", 1), FileError);
        ::chmod(path.c_str(), 0644);
        // The mode is opened up again just before this, as a process bound by permissions could
        // not read the file back with mode 0.
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"settings.ini"});
    }
}

TEST(IniFile, WriteKeepsTheFileMode) {
    TempDir dir;
    const auto path = dir / "settings.ini";
    WriteFile(path, "[MAIN]\r\n");
    // 0640 differs from the 0644 that a new file gets under the common umask of 022, so a write
    // that puts a new file in place without carrying the mode over would be noticed.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    IniFile(path).WriteString("MAIN", "folder", "Jazz");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds next to the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(IniFile, UnreadableFileIsNeverReplaced) {
    TempDir dir;
    const auto path = dir / "settings.ini";
    const std::string before = "[MAIN]\r\nfolder=Jazz\r\nport=776\r\n";
    WriteFile(path, before);
    // The file can be written but not read. If a write took this for a missing file, it would
    // create one with volume alone and lose folder and port, so both calls have to throw.
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    // A process that reads the file regardless, such as root, cannot produce the failure, so the
    // test is skipped rather than failed.
    if (const int fd = ::open(path.c_str(), O_RDONLY); fd >= 0) {
        ::close(fd);
        GTEST_SKIP() << "this process reads files without read permission";
    }
    IniFile ini(path);
    EXPECT_THROW(ini.ReadString("MAIN", "folder", ""), FileError);
    EXPECT_THROW(ini.WriteString("MAIN", "volume", "1"), FileError);
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(ReadFile(path), before);
}

TEST(IniFile, WriteIntoAMissingOrUnwritableDirectoryThrows) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    TestSupport::MakeDirectory(dir / "settings.ini");
    // Three ways for the path to be unusable: its directory does not exist, its parent is a
    // regular file, and the path itself is a directory.
    for (const auto& path :
         {dir / "missing/settings.ini", dir / "file/settings.ini", dir / "settings.ini"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(IniFile(path).WriteString("MAIN", "folder", "Jazz"), FileError);
    }
    // A directory in place of the file cannot be read either.
    EXPECT_THROW(IniFile(dir / "settings.ini").ReadString("MAIN", "folder", ""), FileError);
    // The missing directory was not created, and no helper file stayed behind from the failed
    // writes.
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"file", "settings.ini"}));
}

TEST(IniFile, WriteIntoADirectoryWithoutWritePermissionThrows) {
    TempDir dir;
    const auto sub = dir / "locked";
    TestSupport::MakeDirectory(sub);
    WriteFile(sub + "/settings.ini", "[MAIN]\r\nfolder=Jazz\r\n");
    // The directory may be listed and entered, but no name can be added or removed. A write must
    // then fail both for the file already there and for a new one, even though the mode of
    // settings.ini was not changed.
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
    if (IgnoresPermissions(sub))
        GTEST_SKIP() << "this process writes into directories without write permission";
    EXPECT_THROW(IniFile(sub + "/settings.ini").WriteString("MAIN", "folder", "Rock"), FileError);
    EXPECT_THROW(IniFile(sub + "/new.ini").WriteString("MAIN", "folder", "Rock"), FileError);
    EXPECT_EQ(ReadFile(sub + "/settings.ini"), "[MAIN]\r\nfolder=Jazz\r\n");
    EXPECT_EQ(Entries(sub), std::vector<std::string>{"settings.ini"});
}

} // namespace

namespace {

std::string RandomPick(std::mt19937& random, const std::vector<std::string>& pieces,
                       std::size_t count) {
    // Both bounds are included, hence size minus one; pieces must not be empty, or the subtraction
    // would wrap to a huge index. A piece that appears twice in the list, as the line ends do, is
    // picked twice as often. A count of 0 gives an empty text.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += pieces[pick(random)];
    return text;
}

TEST(IniFile, AnyFileKeepsItsOtherValuesAcrossAWrite) {
    // Files of any shape: a write changes the one value and no value read elsewhere.
    const std::vector<std::string> pieces{
        "[MAIN]", "[main]", "[x]", "[x",   "]",    "folder", "FOLDER",
        "volume", "a",      "=",   " ",    "\t",   ";",      "\"",
        "'",      "\r",     "\n",  "\r\n", "\r\n", "\n",     std::string(1, '\0'),
        "Jazz"};
    const std::vector<std::string> values{"Jazz", " Jazz", "'x'", "", "a=b", "\"", "[MAIN]"};
    // The pair MAIN/folder is left out, since that is the value being written. MAIN/volume and
    // MAIN/a share its section, and x/folder shares its key.
    const std::vector<std::pair<std::string, std::string>> others{
        {"x", "folder"}, {"x", "a"}, {"MAIN", "volume"}, {"MAIN", "a"}, {"x", "volume"}};
    // The fixed seed repeats the same rounds on each run with the same standard library, so a
    // failing round can be run again.
    std::mt19937 random(4242);
    TempDir dir;
    const auto path = dir / "settings.ini";
    for (int round = 0; round < 400; ++round) {
        // Between 0 and 39 pieces, so empty files occur, as do broken headers, repeated sections,
        // stray quotes and zero bytes.
        const auto content = RandomPick(random, pieces, random() % 40);
        const auto& value = values[random() % values.size()];
        // PrintToString escapes line ends and other control characters, which would otherwise make
        // the content unreadable in a failure message.
        SCOPED_TRACE(testing::PrintToString(content) + " <- " + value);
        WriteFile(path, content);
        IniFile ini(path);
        std::vector<std::string> before;
        for (const auto& [section, key] : others)
            before.push_back(ini.ReadString(section, key, "<none>"));
        ini.WriteString("MAIN", "folder", value);
        EXPECT_EQ(ini.ReadString("MAIN", "folder", "<none>"), value);
        for (std::size_t i = 0; i < others.size(); ++i)
            EXPECT_EQ(ini.ReadString(others[i].first, others[i].second, "<none>"), before[i])
                << others[i].first << "/" << others[i].second;
        // ASSERT ends the test here, because a stray file would stay in the directory and fail all
        // later rounds too.
        ASSERT_EQ(Entries(dir.Path()), std::vector<std::string>{"settings.ini"});
    }
}

} // namespace

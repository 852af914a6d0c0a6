/*
 * Starts the service on damaged settings, schedule and log files and checks that it either refuses
 * with the expected log line or goes on playing and answering clients. Each case gets a complete
 * application directory, damages it, and only then is the service started. For settings and
 * schedule files one test body serves every case and takes one of three paths: refusal, waiting
 * for tracks, or normal play. The log cases have a shorter body of their own, in which the start
 * must succeed.
 */
#include "ServiceFixture.h"
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <unistd.h>

using namespace TestSupport;

namespace {

// Random bytes; `avoid` are left out so that, for example, no key line can form by chance.
std::string RandomBytes(std::size_t count, unsigned seed, std::string_view avoid = {}) {
    // A fixed seed gives the same bytes on every run, so a failing case can be repeated.
    std::mt19937 random(seed);
    std::string bytes;
    // Counts the bytes kept, not those drawn, so the result has exactly `count` bytes whatever is
    // left out. An `avoid` holding all 256 values would never let the loop end.
    while (bytes.size() < count) {
        const char c = static_cast<char>(random() % 256);
        if (avoid.find(c) == std::string_view::npos)
            bytes += c;
    }
    return bytes;
}

struct FileCase {
    // Ends up in the test's name, so it must be unique among the cases and hold only letters,
    // digits and underscores.
    std::string Name;
    // Changes the complete application directory that the fixture wrote.
    std::function<void(ServiceFixture&)> Spoil;
    // The log line of a refused start, or empty when the service is to start.
    std::string Refusal;
    // Started, it waits for tracks where none can be, until a client chooses another folder.
    bool Waits = false;
};

std::string Settings(const ServiceFixture& service) {
    return ReadFile(service / "settings.ini");
}

const std::vector<FileCase> Cases{
    {"SettingsWithGarbageLines",
     [](ServiceFixture& s) {
         // The fixture's settings stay whole in the middle. The port=1 stands under another
         // section: a reader that ignored sections could take it, and the client would then not
         // find the service on its port.
         WriteFile(s / "settings.ini", "garbage\r\n[[[\r\n=\r\n;;\r\n\r\n" + Settings(s) +
                                           "more garbage ] [ = = =\r\n[OTHER]\r\nport=1\r\n");
     },
     ""},
    {"SettingsWithBinaryAroundTheSection",
     [](ServiceFixture& s) {
         WriteFile(s / "settings.ini",
                   RandomBytes(8192, 1, "=") + "\r\n" + Settings(s) + RandomBytes(8192, 2, "="));
     },
     ""},
    {"SettingsWithAVeryLongLine",
     [](ServiceFixture& s) {
         // Two lines of over a million characters each: one with no '=' at all, one a key with a
         // huge value.
         WriteFile(s / "settings.ini", std::string(1 << 20, 'L') + "\r\n" + Settings(s) +
                                           "junk=" + std::string(1 << 20, 'v') + "\r\n");
     },
     ""},
    {"SettingsWithNonNumericValues",
     [](ServiceFixture& s) {
         WriteFile(s / "settings.ini", Settings(s) + "volume=loud\r\nshuffle=yes please\r\n");
     },
     ""},
    {"SettingsWithAFolderValueLongerThanAnyRead",
     [](ServiceFixture& s) {
         auto text = Settings(s);
         // 11 is the length of "folder=Demo". If the fixture stopped writing that text, find would
         // give npos and replace would throw.
         text.replace(text.find("folder=Demo"), 11, "folder=" + std::string(100000, 'D'));
         WriteFile(s / "settings.ini", text);
     },
     "", true},
    {"SettingsIsADirectory",
     [](ServiceFixture& s) {
         // The file has to go first, as a directory cannot be made under a name already taken.
         std::filesystem::remove(s / "settings.ini");
         MakeDirectory(s / "settings.ini");
     },
     "отсутствует файл settings.ini"},
    {"SheduleOfBinaryGarbage",
     [](ServiceFixture& s) {
         // Seeds 10 to 13, so the four files differ. Nothing is left out here: about one byte in
         // 256 is a line feed, which splits 4096 bytes into some 16 lines.
         unsigned seed = 10;
         for (const char* name :
              {"SheduleDay.ini", "SheduleFrom.ini", "SheduleTo.ini", "SheduleFolders.ini"})
             WriteFile(s / name, RandomBytes(4096, seed++));
     },
     ""},
    {"SheduleWithVeryLongLines",
     [](ServiceFixture& s) {
         // Matched up by line number, the first entry has plain day and times but a folder of
         // 300000 characters; the second has a day of 200000 digits and the folder Demo.
         WriteFile(s / "SheduleDay.ini", "1\r\n" + std::string(200000, '7') + "\r\n");
         WriteFile(s / "SheduleFrom.ini", "0000\r\n0000\r\n");
         WriteFile(s / "SheduleTo.ini", "2359\r\n2359\r\n");
         WriteFile(s / "SheduleFolders.ini", std::string(300000, 'F') + "\r\nDemo\r\n");
     },
     ""},
    {"SheduleOfUnequalLengths",
     [](ServiceFixture& s) {
         // Seven days, two start times, no end times and three folders, so no line number is
         // present in all four files.
         WriteFile(s / "SheduleDay.ini", "0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
         WriteFile(s / "SheduleFrom.ini", "0000\r\n0000\r\n");
         WriteFile(s / "SheduleTo.ini", "");
         WriteFile(s / "SheduleFolders.ini", "Demo\r\nDemo\r\nDemo\r\n");
     },
     ""},
    {"SheduleWithNonNumericFields",
     [](ServiceFixture& s) {
         // Four lines in each file, blank ones included, so the counts agree and only the contents
         // are odd. 99999999999 does not fit in 32 bits.
         WriteFile(s / "SheduleDay.ini", "x\r\n-1\r\n99999999999\r\n\r\n");
         WriteFile(s / "SheduleFrom.ini", "ab:c\r\n0x\r\n$\r\n+\r\n");
         WriteFile(s / "SheduleTo.ini", "2359 \r\n \r\n0\r\n-0\r\n");
         WriteFile(s / "SheduleFolders.ini", "..\r\n/etc\r\nC:\\Music\r\n\r\n");
     },
     ""},
    {"SheduleStartingWithNul",
     [](ServiceFixture& s) { WriteFile(s / "SheduleFolders.ini", std::string("\0Demo\r\n", 7)); },
     ""},
    {"SheduleFileIsADirectory",
     [](ServiceFixture& s) {
         std::filesystem::remove(s / "SheduleTo.ini");
         MakeDirectory(s / "SheduleTo.ini");
     },
     "ошибка. не удалось загрузить файл конфигурации"},
    {"SheduleFileMissing",
     [](ServiceFixture& s) { std::filesystem::remove(s / "SheduleFolders.ini"); },
     "ошибка. не удалось загрузить файл конфигурации"},
};

class FilesStress : public ::testing::TestWithParam<FileCase> {};

} // namespace

TEST_P(FilesStress, StartsOrRefusesAndNeverCrashes) {
    ServiceFixture service;
    service.WriteSettings();
    service.WriteEmptyShedule();
    // Short tracks, so tracks end and the schedule is looked at while the test runs.
    service.AddTracks("Demo", {"01 First.wav", "02 Second.wav"}, 1000);
    // Must come after the writes above, because several cases read the settings back and edit
    // them, or remove files that have to exist.
    GetParam().Spoil(service);

    if (!GetParam().Refusal.empty()) {
        // The start is meant to fail here, so the log line and the Running flag are checked
        // instead of a successful start.
        service.Launch();
        EXPECT_TRUE(service.WaitForLog(GetParam().Refusal, 20s));
        EXPECT_FALSE(service.Thread->Running);
        return;
    }
    if (GetParam().Waits) {
        ASSERT_TRUE(service.Start());
        // The name cut, so that the reason still shows.
        EXPECT_TRUE(service.WaitForLog(
            "в папке music/" + std::string(200, 'D') + " нет треков: жду, пока они появятся", 20s));
        LineClient client(service.Port);
        // Waiting shows as "trs sto". Choosing Demo, where the tracks are, and then sending "trs
        // ply" must bring the service back to playing.
        client.ReadUntilLine("trs sto", 20s);
        client.Send("fcu Demo");
        client.ReadUntilLine("fcu Demo", 20s);
        client.Send("trs ply");
        EXPECT_FALSE(client.ReadUntilLine("trs ply", 20s).empty());
        EXPECT_TRUE(service.Stop());
        return;
    }
    ASSERT_TRUE(service.Start());
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply", 20s);
    client.Send("vol 1234");
    client.ReadUntilLine("vol 1234", 20s);
    // The music goes on: track ends are followed by the next track.
    client.ReadUntil([](const std::string& line) { return line.rfind("tra ", 0) == 0; }, 20s);
    // A second track line shows that playing went on past one change; at 1000 ms a track, 20 s
    // leaves ample room.
    client.ReadUntil([](const std::string& line) { return line.rfind("tra ", 0) == 0; }, 20s);
    client.Send("shd 0");
    client.Send("sha 312001300Demo");
    client.ReadUntilLine("sha 312001300Demo", 20s);
    EXPECT_FALSE(client.WaitClosed(100ms));
    EXPECT_TRUE(service.Stop());
}

// The last argument names each test after its case, as in
// StartsOrRefusesAndNeverCrashes/SettingsIsADirectory, instead of by index.
INSTANTIATE_TEST_SUITE_P(Files, FilesStress, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return info.param.Name; });

namespace {

struct LogCase {
    std::string Name;
    // Runs before the start and leaves a log.txt that cannot be opened or written.
    std::function<void(ServiceFixture&)> Break;
};

class LogStress : public ::testing::TestWithParam<LogCase> {};

} // namespace

TEST_P(LogStress, ALogThatCannotBeWrittenStopsNothing) {
    ServiceFixture service;
    service.WriteDefault(1000);
    GetParam().Break(service);
    ASSERT_TRUE(service.Start());
    // With no usable log to wait on, progress is judged by what the client receives.
    LineClient client(service.Port);
    client.ReadUntilLine("trs ply", 20s);
    // The values 100, 101 and 102 differ, so each echo can be matched to its own command.
    for (int i = 0; i < 3; ++i) {
        client.Send("vol " + std::to_string(100 + i));
        client.ReadUntilLine("vol " + std::to_string(100 + i), 20s);
    }
    client.ReadUntil([](const std::string& line) { return line.rfind("tra ", 0) == 0; }, 20s);
    client.ReadUntil([](const std::string& line) { return line.rfind("tra ", 0) == 0; }, 20s);
    EXPECT_TRUE(service.Stop());
    EXPECT_TRUE(client.WaitClosed(20s));
}

INSTANTIATE_TEST_SUITE_P(
    Log, LogStress,
    ::testing::Values(
        LogCase{"IsADirectory", [](ServiceFixture& s) { MakeDirectory(s / "log.txt"); }},
        // Writes to /dev/full fail with "no space left", as on a full disk; root cannot avoid it.
        LogCase{"DiskFull",
                [](ServiceFixture& s) {
                    // Works only while the default directory has no log.txt, since symlink fails
                    // on an existing name. A failed ASSERT leaves just this lambda; the test body
                    // still goes on.
                    ASSERT_EQ(::symlink("/dev/full", (s / "log.txt").c_str()), 0);
                }},
        LogCase{"InAMissingDirectory",
                [](ServiceFixture& s) {
                    // The directory "gone" is never made. A link to a missing file in an existing
                    // directory would not do, as opening it for writing could create the file.
                    ASSERT_EQ(::symlink((s / "gone/log.txt").c_str(), (s / "log.txt").c_str()), 0);
                }}),
    [](const auto& info) { return info.param.Name; });

// Loudness levelling's measurements and their cache: real decoding and measuring of generated
// tracks, real cache files in real folders.
#include "Leveller.h"
#include "DirectoryList.h"
#include "LineClient.h"
#include "TempDir.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

using namespace TestSupport;

namespace {

constexpr double Target = -16.0;
// Target lies between the two levels, so neither track ends up with a gain of exactly 1.0, which
// the tests take to mean "not measured". Against a full scale of 32768 the loud track is at about
// -6.2 dB and needs -9.8, a factor of 0.32; the quiet one is at -26.2 and needs +10.2, a factor of
// 3.25.
constexpr double LoudAmplitude = 16000.0;
constexpr double QuietAmplitude = 1600.0; // 20 dB below

// Turns a linear factor into decibels, 0.5 into about -6.02; the factor must be above zero.
double Decibels(double gain) {
    return 20.0 * std::log10(gain);
}

// A music folder of two tracks 20 dB apart, a spare directory beside it, and a leveller on
// them that counts its measurements and keeps its log lines.
class LevellerTest : public ::testing::Test {
protected:
    LevellerTest() {
        MakeDirectory(Folder);
        WriteWav(Folder + "/loud.wav", 1500, 8000, 997, LoudAmplitude);
        WriteWav(Folder + "/quiet.wav", 1500, 8000, 997, QuietAmplitude);
    }

    // Each call stands for a new start of the program: the leveller is new, while the folder, the
    // spare directory and the lists below stay. Measurements therefore add up over all levellers
    // of a test.
    std::unique_ptr<Leveller> Make() {
        return std::make_unique<Leveller>(
            Target, Root / "spare",
            [this](const std::string& line) {
                std::lock_guard lock(Lock);
                Lines.push_back(line);
            },
            [this](const std::string& path, const std::atomic<bool>& cancel) {
                {
                    // Noted before measuring, so failed attempts count too. The inner block lets
                    // go of the lock before the slow part; otherwise Measurements and Logged would
                    // wait for a whole track to be decoded.
                    std::lock_guard lock(Lock);
                    Measured.push_back(path.substr(path.rfind('/') + 1));
                }
                return Platform::MeasureLoudness(path, cancel);
            });
    }

    // Follows the folder until both tracks have a gain other than unity.
    bool Level(Leveller& leveller, const std::vector<std::string>& first = {}) {
        // The result is false if a track is still at unity after 30 seconds, so callers assert it.
        leveller.Follow(Folder, Tracks, first);
        return WaitFor(
            [&] {
                return leveller.Gain(Folder + "/loud.wav") != 1.0 &&
                       leveller.Gain(Folder + "/quiet.wav") != 1.0;
            },
            30s);
    }

    std::size_t Measurements(const std::string& name) {
        std::lock_guard lock(Lock);
        return static_cast<std::size_t>(std::count(Measured.begin(), Measured.end(), name));
    }

    bool Logged(const std::string& part) {
        std::lock_guard lock(Lock);
        return std::any_of(Lines.begin(), Lines.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }

    LoudnessEntries CacheAt(const std::string& path) { return ParseLoudnessCache(ReadFile(path)); }

    // The order matters: Folder is built from Root, and Cache from Folder. The folder's name,
    // Demo, is also the name of its cache file in the spare directory.
    TempDir Root;
    const std::string Folder = Root / "Demo";
    const std::string Cache = Folder + "/" + Leveller::CacheName;
    const std::vector<std::string> Tracks{"loud.wav", "quiet.wav"};
    std::mutex Lock;
    std::vector<std::string> Measured; // Lock
    std::vector<std::string> Lines;    // Lock
};

} // namespace

TEST(LoudnessCacheText, LinesThatDoNotReadAreSkipped) {
    // A line holds the two numbers of the file's stamp, the loudness, the peak and the name,
    // parted by tabs. The name is the rest of the line, so a tab inside it is kept. Of the nine
    // lines three survive: a full one, one with "-" for no loudness, and the one with the tab.
    const auto entries = ParseLoudnessCache("sonvex-loudness 1\n"
                                            "100\t5\t-23.50\t-3.25\tgood.mp3\n"
                                            "100\t5\t-\t-200.00\tnot audio.txt\n"
                                            "100\t5\t-20.00\t-1.00\ttab\tin name.mp3\n"
                                            "x\t5\t-20.00\t-1.00\tbad size.mp3\n"
                                            "100\t5\tloud\t-1.00\tbad loudness.mp3\n"
                                            "100\t5\tnan\t-1.00\tnot a number.mp3\n"
                                            "100\t5\t-20.00\t-1.00\t\n"
                                            "100\t5\t-20.00\n"
                                            "\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.at("good.mp3").Stamp, (FileStamp{100, 5}));
    EXPECT_DOUBLE_EQ(*entries.at("good.mp3").Integrated, -23.5);
    EXPECT_DOUBLE_EQ(entries.at("good.mp3").Peak, -3.25);
    // The entry is kept without a loudness, which is different from having no entry at all.
    EXPECT_FALSE(entries.at("not audio.txt").Integrated);
    EXPECT_TRUE(entries.contains("tab\tin name.mp3"));
    EXPECT_EQ(ParseLoudnessCache(FormatLoudnessCache(entries)).size(), 3u);
}

TEST(LoudnessCacheText, AnythingElseIsNoCache) {
    // The second and fourth texts carry a line that could be read; it is the wrong or absent first
    // line that rules them out.
    for (const char* text : {"", "sonvex-loudness 2\n100\t5\t-1\t-1\tx\n", "\x01\x02\xff garbage",
                             "100\t5\t-23.50\t-3.25\tno header.mp3\n", "sonvex-lou"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(ParseLoudnessCache(text).empty());
    }
}

TEST_F(LevellerTest, MeasuredTracksAreBroughtToTheTargetAndTheCacheIsHidden) {
    const auto leveller = Make();
    EXPECT_EQ(leveller->Gain(Folder + "/loud.wav"), 1.0) << "unity before it is measured";
    ASSERT_TRUE(Level(*leveller));

    // The file is written just after the measurement is taken into use.
    ASSERT_TRUE(WaitFor([&] { return CacheAt(Cache).size() == 2; }, 30s));
    const auto entries = CacheAt(Cache);
    // A 997 Hz sine on both channels is as loud as its peak in dBFS.
    EXPECT_NEAR(*entries.at("loud.wav").Integrated, Decibels(LoudAmplitude / 32768), 0.5);
    EXPECT_NEAR(*entries.at("quiet.wav").Integrated, Decibels(QuietAmplitude / 32768), 0.5);
    const double loud = Decibels(leveller->Gain(Folder + "/loud.wav"));
    const double quiet = Decibels(leveller->Gain(Folder + "/quiet.wav"));
    // The cache keeps two decimals, so a loudness read from it may be off by up to 0.005; the
    // tolerance leaves room for that.
    EXPECT_NEAR(*entries.at("loud.wav").Integrated + loud, Target, 0.01);
    EXPECT_NEAR(*entries.at("quiet.wav").Integrated + quiet, Target, 0.01);
    EXPECT_EQ(Platform::ListDirectory(Folder), Tracks) << "the cache is no track";
}

TEST_F(LevellerTest, AKeptMeasurementIsUsedAndAChangedTrackIsMeasuredAgain) {
    // This leveller is a temporary and is gone at the end of the statement. The counts below hold
    // only if its measurements are on disk by then.
    ASSERT_TRUE(Level(*Make()));
    const auto leveller = Make();
    ASSERT_TRUE(Level(*leveller));
    EXPECT_EQ(Measurements("loud.wav"), 1u) << "measured again though unchanged";
    EXPECT_EQ(Measurements("quiet.wav"), 1u);

    // The loud track replaced by a quiet one of the same size, later in time.
    WriteWav(Folder + "/loud.wav", 1500, 8000, 997, QuietAmplitude);
    // The new file has the old one's size, so the time alone tells them apart. It is set ten
    // seconds ahead because both files may be written within one tick of the clock; the access
    // time is left as it is.
    const timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (Folder + "/loud.wav").c_str(), later, 0), 0);
    // Nothing has told the leveller of the change yet, so Gain has to compare the file itself with
    // the measurement.
    EXPECT_EQ(leveller->Gain(Folder + "/loud.wav"), 1.0) << "an old measurement for a new file";

    leveller->Follow(Folder, Tracks, {"loud.wav"});
    ASSERT_TRUE(WaitFor([&] { return Measurements("loud.wav") == 2; }, 30s));
    // Until the new measurement is in, the loud track is at 0 dB and the quiet one at about +10.2,
    // so this cannot pass too early.
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::abs(Decibels(leveller->Gain(Folder + "/loud.wav")) -
                            Decibels(leveller->Gain(Folder + "/quiet.wav"))) < 0.1;
        },
        30s));
    ASSERT_TRUE(WaitFor(
        [&] {
            // The file may be read before it has both entries, and at() would throw for a missing
            // one.
            const auto entries = CacheAt(Cache);
            return entries.contains("loud.wav") && entries.contains("quiet.wav") &&
                   std::abs(*entries.at("loud.wav").Integrated -
                            *entries.at("quiet.wav").Integrated) < 0.1;
        },
        30s));
    EXPECT_EQ(Measurements("quiet.wav"), 1u);
}

TEST_F(LevellerTest, ABrokenCacheIsMeasuredAfreshAndReplaced) {
    const std::vector<std::pair<const char*, std::string>> cases{
        {"garbage", "\x01\x02\xff not a cache at all"},
        {"lines that do not read", "sonvex-loudness 1\nabc\tdef\n12\n\t\t\t\t\n"},
        {"cut short", "sonvex-lou"},
        {"an entry for a file that differs", "sonvex-loudness 1\n1\t1\t-50.00\t-40.00\tloud.wav\n"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        WriteFile(Cache, text);
        const auto leveller = Make();
        ASSERT_TRUE(Level(*leveller));
        // Had the entry with the wrong stamp been believed, -50 would have been raised by 34 dB to
        // the target and the gain would be above 1.
        EXPECT_LT(leveller->Gain(Folder + "/loud.wav"), 1.0);
        EXPECT_GT(leveller->Gain(Folder + "/quiet.wav"), 1.0);
        ASSERT_TRUE(WaitFor([&] { return CacheAt(Cache).size() == 2; }, 30s));
    }
}

// A FIFO where the cache should be would block a read for good: it is neither read nor
// replaced, and the cache goes to the spare directory.
TEST_F(LevellerTest, AFifoInPlaceOfTheCacheIsLeftAlone) {
    ASSERT_EQ(::mkfifo(Cache.c_str(), 0644), 0);
    const auto leveller = Make();
    ASSERT_TRUE(Level(*leveller));
    // Nothing stands in the way in the spare directory, so both entries arrive there under the
    // folder's name.
    ASSERT_TRUE(WaitFor([&] { return CacheAt(Root / "spare/Demo").size() == 2; }, 30s));
    struct stat info {};
    // stat looks at the FIFO without opening it, so the check itself cannot block.
    ASSERT_EQ(::stat(Cache.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(LevellerTest, AFolderThatCannotTakeTheCacheKeepsItInTheSpareDirectory) {
    // Measured once, so the cache holds both; then made read-only with the loud track's entry
    // gone, as if the folder had been locked before it was measured.
    ASSERT_TRUE(Level(*Make()));
    auto entries = CacheAt(Cache);
    entries.erase("loud.wav");
    WriteFile(Cache, FormatLoudnessCache(entries));
    // The file alone loses its write permission. The folder can still take new files, so the
    // leveller has to refrain from putting a new file in its place.
    ASSERT_EQ(::chmod(Cache.c_str(), 0444), 0);
    const std::string spare = Root / "spare/Demo";

    const auto leveller = Make();
    ASSERT_TRUE(Level(*leveller));
    EXPECT_EQ(Measurements("quiet.wav"), 1u) << "the read-only cache was not read";
    EXPECT_EQ(Measurements("loud.wav"), 2u);
    // The spare file holds both entries, the one read from the folder's cache as well as the new
    // one.
    ASSERT_TRUE(WaitFor([&] { return CacheAt(spare).size() == 2; }, 30s));
    // The line names the folder that refused it, music or messages alike.
    EXPECT_TRUE(WaitFor(
        [&] {
            return Logged("не удалось записать кэш громкости в папку " + Folder +
                          ", он хранится в " + spare);
        },
        10s));
    EXPECT_EQ(CacheAt(Cache).size(), 1u) << "the read-only cache was changed";

    // The next start reads both and measures nothing.
    const auto again = Make();
    // The count of two is from the first measurement and the one after the entry was erased; this
    // start adds none.
    ASSERT_TRUE(Level(*again));
    EXPECT_EQ(Measurements("loud.wav"), 2u);
}

TEST_F(LevellerTest, WithNowhereToWriteTheMeasurementsStayInMemory) {
    MakeDirectory(Cache); // neither read nor written
    // A directory cannot be made where a file has its name, so the second place for the cache
    // fails as well.
    WriteFile(Root / "spare", "a file where the spare directory would be");
    const auto leveller = Make();
    ASSERT_TRUE(Level(*leveller));
    EXPECT_LT(leveller->Gain(Folder + "/loud.wav"), 1.0);
    ASSERT_TRUE(WaitFor([&] { return Logged("измерения только в памяти"); }, 10s));
    EXPECT_EQ(Platform::ListDirectory(Folder), Tracks);
}

TEST_F(LevellerTest, AFileThatIsNoAudioPlaysAtUnityAndIsNotTriedAgain) {
    WriteFile(Folder + "/note.txt", "shopping list");
    const std::vector<std::string> tracks{"loud.wav", "note.txt", "quiet.wav"};
    // The first round has to try the file, the second finds the result in the cache the first one
    // left.
    for (int round = 0; round < 2; ++round) {
        const auto leveller = Make();
        leveller->Follow(Folder, tracks, {"note.txt"});
        // The wait is on quiet.wav because the gain of note.txt tells nothing: it is 1.0 before
        // the attempt and after it.
        ASSERT_TRUE(WaitFor([&] { return leveller->Gain(Folder + "/quiet.wav") != 1.0; }, 30s));
        EXPECT_EQ(leveller->Gain(Folder + "/note.txt"), 1.0);
    }
    EXPECT_EQ(Measurements("note.txt"), 1u);
    EXPECT_TRUE(Logged("не удалось измерить громкость, играет как есть: note.txt"));
}

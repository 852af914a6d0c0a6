/*
 * Takes audio streams through their whole life, from open through play, pause and stop to the end
 * and the close, with generated files and sinks that need no sound card. The sinks keep to the
 * clock, so the tests poll the position until it reaches a mark or stops moving, and accept a
 * range instead of an exact time. Loudness is measured from samples captured to a file, and leaks
 * from the process's descriptor and thread counts. Tests that need an encoder are skipped where it
 * is not installed.
 */
#include "GstAudioDevice.h"

#include "EncodedTracks.h"
#include "ProcessCounts.h"
#include "support/LineClient.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Platform::DeviceId;
using Platform::GstAudioDevice;
using TestSupport::TempDir;
using TestSupport::WaitFor;

namespace {

// With sync=true the sink takes each buffer at its due time and discards it. Without it a file
// would run through at once, and positions and pauses would mean nothing.
constexpr const char* TestSink = "fakesink sync=true";
using Clock = std::chrono::steady_clock;

// Waits until the position has stayed the same for `still` and is at least `minimum`; returns
// that position, or nothing at the deadline.
std::optional<std::uint32_t> WaitForStill(GstAudioDevice& device, DeviceId id,
                                          std::uint32_t minimum,
                                          std::chrono::milliseconds still = 400ms) {
    // Starts empty, so the first real reading always counts as a change and starts the timer. An
    // id without a position never settles and runs into the deadline.
    std::optional<std::uint32_t> seen;
    Clock::time_point since = Clock::now();
    const bool settled = WaitFor(
        [&] {
            const auto now = device.Position(id);
            // Readings of 940, 990, 990 restart the timer at the first 990; only when 990 has
            // stood for all of `still` is the stream taken as settled.
            if (now != seen) {
                seen = now;
                since = Clock::now();
                return false;
            }
            return seen && *seen >= minimum && Clock::now() - since >= still;
        },
        20s);
    // At the deadline `seen` may hold a position that was still moving, so it is not returned.
    return settled ? seen : std::nullopt;
}

// Reads the position for `window` and fails if it ever differs from `expected`.
void ExpectStillFor(GstAudioDevice& device, DeviceId id, std::uint32_t expected,
                    std::chrono::milliseconds window = 600ms) {
    const auto until = Clock::now() + window;
    while (Clock::now() < until) {
        // The position is an optional, so a stream that has none fails here as well. A failed
        // ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(device.Position(id), expected);
        std::this_thread::sleep_for(50ms);
    }
}

// Waits until the position reaches `minimum`; every reading on the way must be at least `floor`.
bool WaitForPositionFrom(GstAudioDevice& device, DeviceId id, std::uint32_t floor,
                         std::uint32_t minimum) {
    bool wentBack = false;
    const bool reached = WaitFor([&] {
        const auto now = device.Position(id);
        // A step back is remembered and the wait goes on, so even a single low reading makes the
        // result false. A missing position counts neither as a step back nor as arrival.
        if (now && *now < floor)
            wentBack = true;
        return now && *now >= minimum;
    });
    return reached && !wentBack;
}

} // namespace

TEST(GstAudioDevice, OpensPlaysAndFreezesAtTheEnd) {
    TempDir dir;
    TestSupport::WriteWav(dir / "tone.wav", 1000);
    GstAudioDevice device(TestSink);

    const auto id = device.Open(dir / "tone.wav");
    ASSERT_TRUE(id);
    EXPECT_EQ(device.Position(*id), 0u); // prerolled, not yet playing
    ASSERT_TRUE(device.Play(*id));
    // A missing position counts as 0, that is, as not there yet.
    EXPECT_TRUE(WaitFor([&] { return device.Position(*id).value_or(0) >= 300; }));

    // At about 300 ms of a 1000 ms file the end must not be reported yet.
    EXPECT_FALSE(device.Ended(*id));
    const auto end = WaitForStill(device, *id, 950);
    ASSERT_TRUE(end);
    // With the minimum of 950 above, the resting position must lie within 950 to 1100 ms for a
    // file of 1000 ms.
    EXPECT_LE(*end, 1100u);
    EXPECT_TRUE(device.Ended(*id));
    EXPECT_FALSE(device.Starting(*id)) << "an ended stream is not starting";
    ExpectStillFor(device, *id, *end);
    // Playing on at the end moves nothing.
    EXPECT_TRUE(device.Play(*id));
    ExpectStillFor(device, *id, *end);
    EXPECT_TRUE(device.Close(*id));
}

TEST(GstAudioDevice, PauseAndStopHoldAndPlayContinuesFromThere) {
    TempDir dir;
    TestSupport::WriteWav(dir / "long.wav", 4000);
    GstAudioDevice device(TestSink);
    const auto id = device.Open(dir / "long.wav");
    ASSERT_TRUE(id);

    EXPECT_FALSE(device.Starting(*id)) << "not asked to play yet";
    ASSERT_TRUE(device.Play(*id));
    EXPECT_TRUE(device.Starting(*id));
    ASSERT_TRUE(WaitFor([&] { return device.Position(*id).value_or(0) >= 500; }));
    ASSERT_TRUE(device.Pause(*id));
    EXPECT_FALSE(device.Starting(*id));
    EXPECT_FALSE(device.Ended(*id));
    // The position is taken once it rests, not straight after the request, so a pause that needs a
    // moment to take hold does not fail the test.
    const auto paused = WaitForStill(device, *id, 500);
    ASSERT_TRUE(paused);
    // Far below the file's 4000 ms, so it was the pause that held the stream and not its end.
    EXPECT_LT(*paused, 2000u);
    ExpectStillFor(device, *id, *paused);

    ASSERT_TRUE(device.Play(*id));
    // The paused position is also the floor: a stream that began again from 0 would reach the mark
    // but fail.
    EXPECT_TRUE(WaitForPositionFrom(device, *id, *paused, *paused + 300));

    ASSERT_TRUE(device.Stop(*id));
    // Stop must hold the place just as Pause does; a stop that rewinds to 0 would never reach this
    // minimum.
    const auto stopped = WaitForStill(device, *id, *paused + 300);
    ASSERT_TRUE(stopped);
    ExpectStillFor(device, *id, *stopped);

    ASSERT_TRUE(device.Play(*id));
    EXPECT_TRUE(WaitForPositionFrom(device, *id, *stopped, *stopped + 300));
    EXPECT_TRUE(device.Close(*id));
}

TEST(GstAudioDevice, AnErrorWhilePlayingEndsTheStream) {
    TempDir dir;
    TestSupport::WriteWav(dir / "tone.wav", 3000);
    // Every write to /dev/full fails, so the sink reports an error once it renders.
    GstAudioDevice device("filesink location=/dev/full sync=true buffer-mode=unbuffered");
    const auto id = device.Open(dir / "tone.wav");
    ASSERT_TRUE(id) << "prerolling writes nothing yet";
    ASSERT_TRUE(device.Play(*id));

    // Once the error is in, play requests are refused, the stream has ended and the position
    // stays put.
    EXPECT_TRUE(WaitFor([&] { return !device.Play(*id); }));
    EXPECT_TRUE(device.Ended(*id));
    // How far the stream came before the error is not known, so any resting position will do.
    const auto stalled = WaitForStill(device, *id, 0);
    ASSERT_TRUE(stalled);
    // The file lasts 3000 ms, so resting below 1000 shows that the error ended it and not the end
    // of the file.
    EXPECT_LT(*stalled, 1000u);
    ExpectStillFor(device, *id, *stalled);
    EXPECT_TRUE(device.Close(*id));
}

TEST(GstAudioDevice, StreamsPlayIndependently) {
    TempDir dir;
    TestSupport::WriteWav(dir / "a.wav", 3000);
    TestSupport::WriteWav(dir / "b.wav", 3000);
    GstAudioDevice device(TestSink);
    const auto a = device.Open(dir / "a.wav");
    const auto b = device.Open(dir / "b.wav");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);

    ASSERT_TRUE(device.Play(*a));
    ASSERT_TRUE(WaitFor([&] { return device.Position(*a).value_or(0) >= 300; }));
    // The second stream is open but not played, so it must stay at 0 while the first one moves.
    EXPECT_EQ(device.Position(*b), 0u);
    EXPECT_TRUE(device.Close(*b));
    EXPECT_FALSE(device.Position(*b));
    // Taken after the other stream was closed, so the 300 ms of progress that follow show the
    // close did not disturb this one.
    const auto before = device.Position(*a).value_or(0);
    EXPECT_TRUE(WaitFor([&] { return device.Position(*a).value_or(0) >= before + 300; }));
}

TEST(GstAudioDevice, FileNamesPassByteForByte) {
    TempDir dir;
    GstAudioDevice device(TestSink);
    // Blanks, URI-special characters, UTF-8 Cyrillic and bytes that are not UTF-8 at all.
    for (const std::string name :
         {"two words.wav", "50% #1 ?a=b&c.wav",
          "\xd0\x9c\xd1\x83\xd0\xb7\xd1\x8b\xd0\xba\xd0\xb0.wav", "\xcc\xf3\xe7\xfb\xea\xe0.wav"}) {
        SCOPED_TRACE(name);
        TestSupport::WriteWav(dir / name, 500);
        // Read as URI syntax, a "#", "?" or "%" would point to another file, so a successful open
        // shows that the name arrived whole.
        const auto id = device.Open(dir / name);
        ASSERT_TRUE(id);
        EXPECT_TRUE(device.Close(*id));
    }
}

TEST(GstAudioDevice, RelativePathsOpen) {
    TempDir dir;
    TestSupport::WriteWav(dir / "tone.wav", 500);
    // The working directory belongs to the whole process, so it is kept here to be restored.
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    GstAudioDevice device(TestSink);
    const auto id = device.Open("tone.wav");
    std::filesystem::current_path(previous);
    // Checked only after the working directory is back: a failed ASSERT leaves the test at once,
    // and later tests would start in a directory that is gone.
    ASSERT_TRUE(id);
    EXPECT_TRUE(device.Close(*id));
}

// One kind of file that must not open. Name becomes part of the test's name, so it may hold only
// letters and digits. Make is a plain function pointer, so the lambdas given for it cannot capture
// anything.
struct RefusedFile {
    const char* Name;
    void (*Make)(const std::string& path);
};

class GstAudioDeviceRefuses : public testing::TestWithParam<RefusedFile> {};

TEST_P(GstAudioDeviceRefuses, AndLeavesNothingBehind) {
    TempDir dir;
    // The suffix promises audio in each case, whatever the path really holds.
    const std::string path = dir / "track.mp3";
    GetParam().Make(path);
    GstAudioDevice device(TestSink);
    // Counted after the device is made, so that only what the opens leave behind can make a
    // difference.
    const int descriptors = TestSupport::FdCount();

    // The FIFO has no writer, so an open that waits for one would hang here instead of returning.
    EXPECT_FALSE(device.Open(path));
    EXPECT_FALSE(device.Open(path)); // and again: nothing was kept from the first attempt
    EXPECT_EQ(TestSupport::FdCount(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(
    Files, GstAudioDeviceRefuses,
    testing::Values(
        RefusedFile{"Missing", [](const std::string&) {}},
        RefusedFile{"Directory", [](const std::string& path) { TestSupport::MakeDirectory(path); }},
        RefusedFile{"Text",
                    [](const std::string& path) {
                        TestSupport::WriteFile(path,
                                               "[MAIN]\r\nfolder=Morning\r\nvolume=30000\r\n");
                    }},
        RefusedFile{"Empty", [](const std::string& path) { TestSupport::WriteFile(path, ""); }},
        RefusedFile{"Noise",
                    [](const std::string& path) {
                        std::string bytes;
                        // Computed bytes are the same in every run. The largest product, 99999 *
                        // 7919, is about 792 million and fits an int.
                        for (int i = 0; i < 100000; ++i)
                            bytes += static_cast<char>((i * 7919 + i / 13) & 0xFF);
                        TestSupport::WriteFile(path, bytes);
                    }},
        RefusedFile{"Fifo",
                    [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        RefusedFile{"WavHeaderOnly",
                    [](const std::string& path) {
                        // Cut to 20 bytes afterwards, which is room for the RIFF header and one
                        // chunk header, but not for a format description or any sample.
                        TestSupport::WriteWav(path, 1000);
                        ::truncate(path.c_str(), 20);
                    }}),
    [](const testing::TestParamInfo<RefusedFile>& info) { return std::string(info.param.Name); });

TEST(GstAudioDevice, RefusesAnUnreadableFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file regardless of its mode";
    TempDir dir;
    TestSupport::WriteWav(dir / "locked.wav", 500);
    ASSERT_EQ(::chmod((dir / "locked.wav").c_str(), 0), 0);
    GstAudioDevice device(TestSink);
    EXPECT_FALSE(device.Open(dir / "locked.wav"));
}

TEST(GstAudioDevice, RefusesAFileWithoutAudio) {
    if (!TestSupport::HaveGstElement("pngenc"))
        GTEST_SKIP() << "the PNG encoder (pngenc, gstreamer1.0-plugins-good) is not installed";
    TempDir dir;
    // A picture is a valid media file that can be decoded, so unlike the noise and text cases it
    // can be refused only for having no audio. No shell is involved, so each "!" arrives as a
    // plain argument.
    ASSERT_TRUE(
        TestSupport::RunQuietly({"gst-launch-1.0", "-q", "videotestsrc", "num-buffers=1", "!",
                                 "pngenc", "!", "filesink", "location=" + (dir / "picture.png")}));
    GstAudioDevice device(TestSink);
    EXPECT_FALSE(device.Open(dir / "picture.png"));
}

class GstAudioDeviceBadSink : public testing::TestWithParam<const char*> {};

TEST_P(GstAudioDeviceBadSink, RefusesEveryOpen) {
    TempDir dir;
    TestSupport::WriteWav(dir / "tone.wav", 500);
    // Making the device must succeed even with a bad description; the refusal is expected from
    // Open.
    GstAudioDevice device(GetParam());
    EXPECT_FALSE(device.Open(dir / "tone.wav"));
    EXPECT_FALSE(device.Open(dir / "tone.wav"));
}

// In order: an element that does not exist, a property the element lacks, a description that does
// not parse, and a source, which has no input to play into.
INSTANTIATE_TEST_SUITE_P(Descriptions, GstAudioDeviceBadSink,
                         testing::Values("nosuchsinkelement", "fakesink nosuchproperty=1",
                                         "fakesink ! ( name=", "audiotestsrc"));

TEST(GstAudioDevice, UnknownIdsAreRefused) {
    TempDir dir;
    TestSupport::WriteWav(dir / "tone.wav", 500);
    GstAudioDevice device(TestSink);
    const auto id = device.Open(dir / "tone.wav");
    ASSERT_TRUE(id);
    ASSERT_TRUE(device.Close(*id));

    // Zero, an id already closed, the one after it, which was not handed out, and the largest
    // value.
    for (const DeviceId unknown : {DeviceId{0}, *id, *id + 1, DeviceId{0xFFFFFFFFu}}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(device.Play(unknown));
        EXPECT_FALSE(device.Pause(unknown));
        EXPECT_FALSE(device.Stop(unknown));
        EXPECT_FALSE(device.Position(unknown));
        EXPECT_FALSE(device.Ended(unknown));
        EXPECT_FALSE(device.Starting(unknown));
        EXPECT_FALSE(device.Close(unknown));
    }
}

TEST(GstAudioDevice, IdsAreNotReused) {
    TempDir dir;
    TestSupport::WriteWav(dir / "tone.wav", 500);
    GstAudioDevice device(TestSink);
    std::vector<DeviceId> ids;
    for (int i = 0; i < 3; ++i) {
        const auto id = device.Open(dir / "tone.wav");
        ASSERT_TRUE(id);
        ids.push_back(*id);
        ASSERT_TRUE(device.Close(*id));
    }
    // Each stream was closed before the next was opened, so rising ids show that a closed id is
    // not given out again and an old one cannot reach a newer stream.
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);
}

TEST(GstAudioDevice, VolumeWordRoundTrips) {
    GstAudioDevice device(TestSink);
    EXPECT_TRUE(device.HasVolumeControl());
    EXPECT_EQ(device.GetVolume(), 0xFFFFFFFFu); // full until someone sets it
    // A word holds two 16-bit channels: 30000 in both is 0x75307530. Words with unequal halves,
    // such as 0x1234ABCD, would show if the halves were swapped or merged into one level.
    for (const std::uint32_t word :
         {0u, 30000u | (30000u << 16), 0xFFFFFFFFu, 0x1234ABCDu, 0x0000FFFFu, 0xFFFF0000u}) {
        device.SetVolume(word);
        EXPECT_EQ(device.GetVolume(), word);
    }
}

TEST(GstAudioDevice, LinearVolumeFollowsTheLouderChannel) {
    struct Row {
        std::uint32_t Word;
        double Gain;
    };
    // The larger half counts, divided by 65535: 0x40000000 has the halves 0x4000 and 0, so the
    // gain is 16384 / 65535, about 0.25. In 0x1000FFFF the low half is the larger and gives 1.0.
    for (const Row row : {Row{0, 0.0}, Row{0xFFFFFFFFu, 1.0}, Row{0x80008000u, 32768.0 / 65535},
                          Row{0x00008000u, 32768.0 / 65535}, Row{0x40000000u, 16384.0 / 65535},
                          Row{0x1000FFFFu, 1.0}}) {
        SCOPED_TRACE(row.Word);
        EXPECT_DOUBLE_EQ(Platform::LinearVolume(row.Word), row.Gain);
    }
}

namespace {

// Both constants must match the format that CaptureSink asks for, or the skipped time comes out
// wrong.
constexpr int CaptureRate = 8000;
constexpr int CaptureFrameBytes = 4; // 16-bit stereo

// A sink that writes what would be heard to a raw file, in real time like a sound card.
std::string CaptureSink(const std::string& rawPath) {
    return "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=8000,channels=2 ! "
           "filesink sync=true location=" +
           rawPath;
}

// The loudest sample of the captured output, leaving out its first `skip` (the prerolled
// buffer passed the volume before any change made after the open).
int CapturedPeak(const std::string& rawPath, std::chrono::milliseconds skip) {
    const std::string raw = TestSupport::ReadFile(rawPath);
    // Skipping 250 ms gives 250 * 8000 / 1000 = 2000 frames, or 8000 bytes. Multiplying by the
    // frame size last keeps the start on a frame boundary.
    const std::size_t from =
        static_cast<std::size_t>(skip.count()) * CaptureRate / 1000 * CaptureFrameBytes;
    int peak = 0;
    // Steps through the samples of both channels alike. The condition leaves out an odd last byte,
    // and a capture shorter than the skipped part gives a peak of 0.
    for (std::size_t i = from; i + 1 < raw.size(); i += 2) {
        std::int16_t sample = 0;
        // Copied because the bytes need not be aligned for a 16-bit read. They are taken in host
        // order, which fits S16LE on a little-endian machine.
        std::memcpy(&sample, raw.data() + i, 2);
        // Widened first, as the positive counterpart of -32768 does not fit 16 bits.
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

// Plays the track to its end; `afterOpen` (if any) is set between the open and the play.
int PlayAndMeasure(GstAudioDevice& device, const std::string& track, const std::string& rawPath,
                   std::optional<std::uint32_t> afterOpen) {
    const auto id = device.Open(track);
    // ASSERT works only in functions that return nothing, so a failed open is reported here and
    // left by hand with -1, which no real peak can be.
    EXPECT_TRUE(id);
    if (!id)
        return -1;
    if (afterOpen)
        device.SetVolume(*afterOpen);
    EXPECT_TRUE(device.Play(*id));
    // The tracks last 800 ms, so a position resting at 700 or more means the whole track went
    // through.
    EXPECT_TRUE(WaitForStill(device, *id, 700));
    EXPECT_TRUE(device.Close(*id)); // flushes and closes the capture file
    return CapturedPeak(rawPath, 250ms);
}

} // namespace

TEST(GstAudioDevice, VolumeIsAppliedAtOpenAndToOpenStreams) {
    TempDir dir;
    const std::string track = dir / "tone.wav";
    const std::string raw = dir / "out.raw";
    TestSupport::WriteWav(track, 800);
    GstAudioDevice device(CaptureSink(raw));

    device.SetVolume(0xFFFFFFFFu);
    const int full = PlayAndMeasure(device, track, raw, std::nullopt);
    // The other rows are measured against this peak, so it has to be sound itself: with a silent
    // capture each expected value would be near 0 and the rows would prove nothing.
    ASSERT_GT(full, 7000); // the generated tone peaks at 8000

    struct Row {
        const char* Name;
        std::uint32_t Before;
        std::optional<std::uint32_t> AfterOpen;
        double Gain;
    };
    for (const Row row : {
             Row{"half, set before the open", 0x80008000u, std::nullopt, 0.5},
             Row{"silent, set before the open", 0, std::nullopt, 0.0},
             Row{"quarter, set on the open stream", 0xFFFFFFFFu, 0x40004000u, 0.25},
             Row{"left channel only counts as well", 0xFFFFFFFFu, 0x00008000u, 0.5},
             Row{"silent, set on the open stream", 0xFFFFFFFFu, 0u, 0.0},
         }) {
        SCOPED_TRACE(row.Name);
        // Set anew for each row, since the device is shared and keeps the volume of the row
        // before.
        device.SetVolume(row.Before);
        const int peak = PlayAndMeasure(device, track, raw, row.AfterOpen);
        // With a full peak of 8000 the tolerance is 8000 * 0.03 + 2 = 242, so half volume may
        // measure 3758 to 4242. The added 2 leaves room for rounding.
        EXPECT_NEAR(peak, full * row.Gain, full * 0.03 + 2);
    }
}

// One file format to play. Encoders names the elements that must be installed to make the test
// file, and Chain is the pipeline fragment that joins them for EncodeTrack.
struct Format {
    const char* Name;
    const char* Extension;
    std::vector<std::string> Encoders;
    const char* Chain;
};

class GstAudioDeviceFormat : public testing::TestWithParam<Format> {};

TEST_P(GstAudioDeviceFormat, PlaysToItsEnd) {
    const Format& format = GetParam();
    // Only what is needed to make the file leads to a skip. A format that can be made but not
    // played still fails at the open below.
    for (const auto& element : format.Encoders) {
        if (!TestSupport::HaveGstElement(element)) {
            GTEST_SKIP() << "cannot make a " << format.Name << " test file: the GStreamer element "
                         << element << " is not installed";
        }
    }
    TempDir dir;
    const std::string track = dir / ("tone." + std::string(format.Extension));
    ASSERT_TRUE(TestSupport::EncodeTrack(track, format.Chain, 1000));

    GstAudioDevice device(TestSink);
    const auto id = device.Open(track);
    ASSERT_TRUE(id) << format.Name << " does not open";
    ASSERT_TRUE(device.Play(*id));
    EXPECT_TRUE(WaitFor([&] { return device.Position(*id).value_or(0) >= 300; }));
    const auto end = WaitForStill(device, *id, 800);
    ASSERT_TRUE(end);
    // The range of 800 to 1200 ms is wider than for a plain WAV file, because lossy codecs work in
    // whole frames and may add padding.
    EXPECT_LE(*end, 1200u);
    EXPECT_TRUE(device.Close(*id));
}

// The Opus chain resamples first because the tone is made at 44.1 kHz, a rate the Opus encoder
// does not take.
INSTANTIATE_TEST_SUITE_P(
    Formats, GstAudioDeviceFormat,
    testing::Values(Format{"Mp3", "mp3", {"lamemp3enc"}, "lamemp3enc"},
                    Format{"OggVorbis", "ogg", {"vorbisenc", "oggmux"}, "vorbisenc ! oggmux"},
                    Format{"Opus",
                           "opus",
                           {"audioresample", "opusenc", "oggmux"},
                           "audioresample ! opusenc ! oggmux"},
                    Format{"Flac", "flac", {"flacenc"}, "flacenc"},
                    Format{"Wav", "wav", {"wavenc"}, "wavenc"},
                    Format{"M4aAac", "m4a", {"avenc_aac", "mp4mux"}, "avenc_aac ! mp4mux"}),
    [](const testing::TestParamInfo<Format>& info) { return std::string(info.param.Name); });

TEST(GstAudioDevice, OpenCloseCyclesLeaveNoDescriptorsOrThreads) {
    TempDir dir;
    const std::string track = dir / "tone.wav";
    const std::string text = dir / "notes.mp3";
    TestSupport::WriteWav(track, 2000);
    TestSupport::WriteFile(text, "not audio at all\n");

    // A failed ASSERT in here ends only this cycle, not the test.
    const auto cycle = [&](GstAudioDevice& device, int i) {
        const auto id = device.Open(track);
        ASSERT_TRUE(id);
        ASSERT_TRUE(device.Play(*id));
        // Some streams run for a while, the rest close at once.
        if (i % 10 == 0) {
            // In the loop below this is the case for 10 of 100 cycles; waiting for a position
            // above 0 makes sure the stream really ran.
            ASSERT_TRUE(WaitFor([&] { return device.Position(*id).value_or(0) > 0; }));
        }
        ASSERT_TRUE(device.Close(*id));
        // Each cycle includes a refused open, so something kept on the failure path would add up
        // as well.
        ASSERT_FALSE(device.Open(text));
    };

    GstAudioDevice device(TestSink);
    // Warm up first: the plugin registry and GLib's shared pools stay for the process.
    cycle(device, 0);
    // Both counts are taken while the device exists and after one full cycle, so they already
    // include what stays for good.
    const int descriptors = TestSupport::FdCount();
    const int threads = TestSupport::ThreadCount();

    for (int i = 0; i < 100; ++i)
        cycle(device, i);
    {
        // A device that goes with streams still open releases them too.
        GstAudioDevice other(TestSink);
        // One stream is only opened and the other is playing when the block ends, so the device
        // has to release both kinds.
        ASSERT_TRUE(other.Open(track));
        const auto playing = other.Open(track);
        ASSERT_TRUE(playing);
        ASSERT_TRUE(other.Play(*playing));
    }

    // Polled, since what was released may take a moment to go. Descriptors get no allowance;
    // threads get two and up to 60 seconds, still far below what one left over per stream would
    // add up to.
    EXPECT_TRUE(WaitFor([&] { return TestSupport::FdCount() <= descriptors; }))
        << TestSupport::FdCount() << " descriptors open, " << descriptors << " before";
    // Idle threads of GLib's pools end after a while; a leak would leave one per stream.
    EXPECT_TRUE(WaitFor([&] { return TestSupport::ThreadCount() <= threads + 2; }, 60s))
        << TestSupport::ThreadCount() << " threads, " << threads << " before";
}

TEST(GstAudioDevice, TheEndOfAPlayedStreamIsNoticedOnce) {
    TempDir dir;
    TestSupport::WriteWav(dir / "short.wav", 500);
    TestSupport::WriteWav(dir / "long.wav", 20000);
    GstAudioDevice device(TestSink);
    // Atomic, so the notice may come from another thread while the test reads the count.
    std::atomic<int> notices{0};
    device.SetEndNotice([&] { ++notices; });

    const auto idle = device.Open(dir / "short.wav"); // never played: never noticed
    const auto closed = device.Open(dir / "long.wav");
    const auto id = device.Open(dir / "short.wav");
    ASSERT_TRUE(idle && closed && id);
    ASSERT_TRUE(device.Play(*closed));
    ASSERT_TRUE(device.Close(*closed)); // closed while it plays: its end is nobody's business
    ASSERT_TRUE(device.Play(*id));
    EXPECT_TRUE(WaitFor([&] { return notices.load() == 1; }));
    EXPECT_TRUE(device.Ended(*id));
    // Played on at its end, it is not noticed again.
    ASSERT_TRUE(device.Play(*id));
    ExpectStillFor(device, *id, *device.Position(*id));
    // Read after the position was watched for 600 ms, which gives a second notice time to show up.
    EXPECT_EQ(notices.load(), 1);
    EXPECT_FALSE(device.Ended(*idle));
}

TEST(GstAudioDevice, AStreamGoesOnWithItsNextFileWithoutAGap) {
    TempDir dir;
    TestSupport::WriteWav(dir / "a.wav", 1500);
    TestSupport::WriteWav(dir / "b.wav", 1500);
    GstAudioDevice device(TestSink);
    std::atomic<int> notices{0};
    device.SetEndNotice([&] { ++notices; });
    const auto id = device.Open(dir / "a.wav");
    ASSERT_TRUE(id);
    EXPECT_EQ(device.NowPlaying(*id), dir / "a.wav");
    device.SetNext(*id, dir / "b.wav");
    const auto started = Clock::now();
    ASSERT_TRUE(device.Play(*id));

    ASSERT_TRUE(WaitFor([&] { return device.NowPlaying(*id) == dir / "b.wav"; }));
    // The change of file gives the first notice and the end of the second file gives the other, so
    // the count stands at 2 when all is over.
    EXPECT_EQ(notices.load(), 1) << "going on is noticed";
    EXPECT_FALSE(device.Ended(*id));
    // A missing position counts as 9999 and does not pass. The first file ended near 1500, so a
    // value below 1000 can only come from counting afresh.
    EXPECT_TRUE(WaitFor([&] { return device.Position(*id).value_or(9999) < 1000; }))
        << "the position is the new file's";
    // The second file plays to its end, and that end is noticed too.
    const auto end = WaitForStill(device, *id, 1400);
    ASSERT_TRUE(end);
    EXPECT_TRUE(device.Ended(*id));
    EXPECT_EQ(notices.load(), 2);
    // Two files of 1500 ms each; had either been cut short, less time would have passed.
    EXPECT_GE(Clock::now() - started, 3000ms) << "both files played in real time";
    EXPECT_TRUE(device.Close(*id));
}

// The pipeline takes the next file long before the end of a short one; withdrawn after that (a
// message has fallen due), it is not played: the stream ends with its file, at its end.
TEST(GstAudioDevice, ANextFileWithdrawnAfterThePipelineTookItIsNotPlayed) {
    TempDir dir;
    TestSupport::WriteWav(dir / "a.wav", 1500);
    TestSupport::WriteWav(dir / "b.wav", 1500);
    GstAudioDevice device(TestSink);
    std::atomic<int> notices{0};
    device.SetEndNotice([&] { ++notices; });
    const auto id = device.Open(dir / "a.wav");
    ASSERT_TRUE(id);
    device.SetNext(*id, dir / "b.wav");
    ASSERT_TRUE(device.Play(*id));
    // Past the middle of the 1500 ms file, so the withdrawal comes late but still before the end.
    ASSERT_TRUE(WaitFor([&] { return device.Position(*id).value_or(0) >= 800; }));
    device.SetNext(*id, "");

    ASSERT_TRUE(WaitFor([&] { return device.Ended(*id); }));
    EXPECT_EQ(notices.load(), 1);
    EXPECT_EQ(device.NowPlaying(*id), dir / "a.wav");
    // 50 ms of leeway on a file of 1500 ms: the withdrawal must not cut short what is already
    // playing.
    EXPECT_GE(device.Position(*id).value_or(0), 1450u) << "the first file played to its end";
    // Watched for a while after the end, because the withdrawn file could also start late. The
    // name is then checked once more.
    ExpectStillFor(device, *id, *device.Position(*id));
    EXPECT_EQ(device.NowPlaying(*id), dir / "a.wav");
    EXPECT_TRUE(device.Close(*id));
}

TEST(GstAudioDevice, ANextFileThatCannotBeReadEndsTheStreamWithItsFile) {
    TempDir dir;
    TestSupport::WriteWav(dir / "a.wav", 800);
    GstAudioDevice device(TestSink);
    const auto id = device.Open(dir / "a.wav");
    ASSERT_TRUE(id);
    // The file does not exist, and that must show only when the first file is over, as a normal
    // end.
    device.SetNext(*id, dir / "missing.wav");
    ASSERT_TRUE(device.Play(*id));
    ASSERT_TRUE(WaitFor([&] { return device.Ended(*id); }));
    EXPECT_EQ(device.NowPlaying(*id), dir / "a.wav");
    // Nearly the full 800 ms, so the unreadable next file did not stop the current one early.
    EXPECT_GE(device.Position(*id).value_or(0), 750u);
}

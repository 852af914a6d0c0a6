#include "GstAudioDevice.h"

#include "support/LineClient.h"
#include "support/TempDir.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using Platform::GstAudioDevice;

namespace {

// Stops and joins the helper threads however the test body is left.
struct JoinOnExit {
    std::atomic<bool>& Done;
    std::vector<std::thread>& Threads;
    ~JoinOnExit() {
        Done = true;
        for (auto& thread : Threads)
            thread.join();
    }
};

} // namespace

// Connection threads read the volume while the player thread sets it and opens and closes
// streams; nothing may tear, block or crash.
TEST(GstAudioDeviceThreaded, VolumeFromOtherThreadsWhileStreamsComeAndGo) {
    TestSupport::TempDir dir;
    TestSupport::WriteWav(dir / "tone.wav", 2000);
    GstAudioDevice device("fakesink sync=true");

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> helpers;
    for (int t = 0; t < 2; ++t) {
        helpers.emplace_back([&] {
            while (!done) {
                const std::uint32_t word = device.GetVolume();
                if ((word & 0xFFFFu) != (word >> 16))
                    ++torn;
            }
        });
    }
    helpers.emplace_back([&] {
        for (std::uint32_t value = 0; !done; value = (value + 997) % 65536)
            device.SetVolume(value | (value << 16));
    });
    {
        JoinOnExit join{done, helpers};
        for (int i = 0; i < 15; ++i) {
            const auto id = device.Open(dir / "tone.wav");
            ASSERT_TRUE(id);
            ASSERT_TRUE(device.Play(*id));
            ASSERT_TRUE(TestSupport::WaitFor([&] { return device.Position(*id).value_or(0) > 0; }));
            ASSERT_TRUE(device.Close(*id));
        }
    }

    EXPECT_EQ(torn, 0);
    device.SetVolume(0x80008000u);
    EXPECT_EQ(device.GetVolume(), 0x80008000u);
}

// A stream closed after its data ran out: the streaming thread has taken the next file and
// posted the end; closing it must be ordered after both, in a way the sanitizer can see.
TEST(GstAudioDeviceThreaded, StreamsClosedAfterTheirDataRanOut) {
    TestSupport::TempDir dir;
    TestSupport::WriteWav(dir / "short.wav", 150);
    GstAudioDevice device("fakesink sync=true");
    for (int i = 0; i < 5; ++i) {
        const auto id = device.Open(dir / "short.wav");
        ASSERT_TRUE(id);
        // A next file that cannot be read: the stream takes it and ends with its own file.
        device.SetNext(*id, dir / "missing.wav");
        ASSERT_TRUE(device.Play(*id));
        ASSERT_TRUE(TestSupport::WaitFor([&] { return device.Ended(*id); }));
        ASSERT_TRUE(device.Close(*id));
    }
}

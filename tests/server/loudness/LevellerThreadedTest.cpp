// Loudness levelling from several threads at once: gains asked for on other threads (as the
// audio device's streaming threads ask) while the player thread keeps switching folders and the
// measuring thread measures.
#include "Leveller.h"
#include "LineClient.h"
#include "TempDir.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <thread>

using namespace TestSupport;

TEST(LevellerThreaded, GainsAskedOnOtherThreadsWhileFoldersChange) {
    TempDir root;
    const std::vector<std::string> tracks{"a.wav", "b.wav", "c.wav"};
    for (const char* folder : {"One", "Two"}) {
        MakeDirectory(root / folder);
        for (std::size_t i = 0; i < tracks.size(); ++i)
            WriteWav(root / folder + "/" + tracks[i], 800, 8000, 600,
                     2000.0 * static_cast<double>(i + 1));
    }
    std::atomic<int> lines{0};
    auto leveller =
        std::make_unique<Leveller>(-16.0, root / "spare", [&](const std::string&) { ++lines; });

    std::atomic<bool> done{false};
    std::vector<std::thread> askers;
    for (int t = 0; t < 2; ++t)
        askers.emplace_back([&] {
            while (!done)
                for (const char* folder : {"One", "Two"})
                    for (const auto& track : tracks) {
                        const double gain = leveller->Gain(root / folder + "/" + track);
                        EXPECT_GT(gain, 0.0);
                        EXPECT_LE(gain, 10.0);
                    }
        });
    // Switching back and forth cancels measurements under way; each folder still gets done.
    for (int round = 0; round < 40; ++round) {
        const std::string folder = root / (round % 2 == 0 ? "One" : "Two");
        leveller->Follow(folder, tracks, {tracks[static_cast<std::size_t>(round) % 3]});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The askers stop first: spinning on both cores, they would leave no time to the
    // measurements, which run at idle priority.
    done = true;
    for (auto& asker : askers)
        asker.join();
    for (const char* folder : {"One", "Two"}) {
        leveller->Follow(root / folder, tracks, {});
        EXPECT_TRUE(WaitFor(
            [&] {
                return std::all_of(tracks.begin(), tracks.end(), [&](const std::string& track) {
                    return leveller->Gain(root / folder + "/" + track) != 1.0;
                });
            },
            60s))
            << folder;
    }
    // Stopped while it may be measuring.
    leveller->Follow(root / "One", tracks, {});
    leveller.reset();
    EXPECT_GT(lines.load(), 0);
}

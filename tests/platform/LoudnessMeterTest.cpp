// The loudness meter on real decoded files, and the background threads it decodes on.
#include "LoudnessMeter.h"
#include "GstInit.h"
#include "TempDir.h"
#include "ThreadPerTaskPool.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

// Level against 16-bit full scale: 32768 is 0 dB, 16000 about -6.2 dB, and each tenfold drop in
// amplitude takes off another 20 dB.
double DecibelsOf(double amplitude) {
    return 20.0 * std::log10(amplitude / 32768.0);
}

// The flag stays false for the whole call, so an empty result here cannot come from a
// cancellation.
std::optional<Platform::MeasuredLoudness> Measure(const std::string& path) {
    const std::atomic<bool> cancel{false};
    return Platform::MeasureLoudness(path, cancel);
}

} // namespace

// A sine's mean power lies 3 dB below its peak, and the same tone on two channels adds 3 dB back,
// so one expected figure serves both loudness and peak.
TEST(LoudnessMeter, ASineIsAsLoudAsItsPeakOnBothChannels) {
    TempDir dir;
    for (const double amplitude : {16000.0, 1600.0, 160.0}) {
        SCOPED_TRACE(amplitude);
        WriteWav(dir / "tone.wav", 3000, 48000, 997, amplitude);
        const auto measured = Measure(dir / "tone.wav");
        ASSERT_TRUE(measured);
        EXPECT_NEAR(measured->Integrated, DecibelsOf(amplitude), 0.3);
        EXPECT_NEAR(measured->Peak, DecibelsOf(amplitude), 0.3);
    }
}

// Silence is a successful measurement whose values are minus infinity, unlike a file that cannot
// be decoded, which throws. isinf accepts either sign, hence the separate test for below zero.
TEST(LoudnessMeter, SilenceHasNoLoudness) {
    TempDir dir;
    WriteWav(dir / "silence.wav", 2000, 8000, 997, 0.0);
    const auto measured = Measure(dir / "silence.wav");
    ASSERT_TRUE(measured);
    EXPECT_TRUE(std::isinf(measured->Integrated) && measured->Integrated < 0);
    EXPECT_TRUE(std::isinf(measured->Peak) && measured->Peak < 0);
}

TEST(LoudnessMeter, WhatIsNoAudioFails) {
    TempDir dir;
    WriteFile(dir / "note.txt", "not audio at all, only words");
    WriteFile(dir / "empty.mp3", "");
    WriteWav(dir / "cut.wav", 2000);
    // Thirty bytes end inside the usual 44-byte WAV header, so no sample is left. The file is read
    // in full before it is written again under the same name.
    WriteFile(dir / "cut.wav", ReadFile(dir / "cut.wav").substr(0, 30));
    MakeDirectory(dir / "folder.mp3");
    for (const char* name : {"note.txt", "empty.mp3", "cut.wav", "folder.mp3", "missing.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Measure(dir / name), Platform::MeasureFailed);
    }
}

// Cancelling yields an empty optional and no MeasureFailed, so callers can tell it from a bad
// file.
TEST(LoudnessMeter, ACancelledMeasurementGivesNothing) {
    TempDir dir;
    WriteWav(dir / "tone.wav", 2000);
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE(Platform::MeasureLoudness(dir / "tone.wav", cancel));
}

// Each pool's tasks run at its priority, on threads of their own that no other pipeline reuses:
// the loudness measurement's in the background, a stream probe's below the music but never idle.
TEST(LoudnessMeter, TasksRunAtTheirPoolsPriorityOnThreadsOfTheirOwn) {
    Platform::EnsureGstInitialised();
    struct Case {
        Platform::TaskPriority Priority;
        int Policy;
        int Nice;
    };
    // Linux keeps a nice value per thread, so it is asked for by thread id. Normal is expected to
    // match the caller's value, which need not be 0.
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    for (const auto& c : {Case{Platform::TaskPriority::Background, SCHED_IDLE, 19},
                          Case{Platform::TaskPriority::BelowMusic, SCHED_OTHER, 10},
                          Case{Platform::TaskPriority::Normal, SCHED_OTHER, own}}) {
        SCOPED_TRACE(c.Nice);
        GstTaskPool* pool = Platform::NewThreadPerTaskPool(c.Priority);
        struct Seen {
            std::promise<std::pair<int, int>> Policy;
        } seen;
        // Captures nothing, so that it converts to the plain function pointer GStreamer takes; the
        // result travels through the data pointer.
        const auto task = [](void* data) {
            const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
            static_cast<Seen*>(data)->Policy.set_value({sched_getscheduler(0), nice});
        };
        gst_task_pool_prepare(pool, nullptr);
        GError* error = nullptr;
        const gpointer handle = gst_task_pool_push(pool, task, &seen, &error);
        ASSERT_NE(handle, nullptr);
        const auto [policy, nice] = seen.Policy.get_future().get();
        // The future can be ready while the task is still returning from set_value, so the join
        // must come before seen goes out of scope.
        gst_task_pool_join(pool, handle);
        gst_task_pool_cleanup(pool);
        gst_object_unref(pool);
        EXPECT_EQ(policy, c.Policy);
        EXPECT_EQ(nice, c.Nice);
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the caller was lowered too";
    }
}

#pragma once

#include "AudioDevice.h"
#include "FadeClock.h"
#include "GainRamp.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Platform {

class GstStream;

// The audio device on GStreamer: every open builds its own playbin on a fresh sink from the
// description. The volume word belongs to the device and is applied to every open stream as a
// linear software volume.
//
// A sound server lets a stream that joins an idle output wait before it is heard (PulseAudio's
// null sink holds it for about 1.5 s). So a stream closed while it plays is not torn down at
// once: silenced, it stays on the output for a short handover, and the next track joins an
// output that is still running and is heard at once.
class GstAudioDevice final : public AudioDevice {
public:
    // How long a closed stream stays on the output, and how long after a play request a still
    // position is taken for an output that has not started yet.
    static constexpr std::chrono::milliseconds Handover{3000};
    static constexpr std::chrono::milliseconds StartGrace{4000};

    // Throws GstInitError when GStreamer cannot be initialised.
    explicit GstAudioDevice(std::string sinkDescription,
                            std::chrono::milliseconds prerollTimeout = std::chrono::seconds(5));
    ~GstAudioDevice() override; // closes every stream still open
    GstAudioDevice(const GstAudioDevice&) = delete;
    GstAudioDevice& operator=(const GstAudioDevice&) = delete;

    std::optional<DeviceId> Open(const std::string& path) override;
    bool Play(DeviceId id) override;
    bool Pause(DeviceId id) override;
    bool Stop(DeviceId id) override;
    bool Close(DeviceId id) override;
    std::optional<std::uint32_t> Position(DeviceId id) override;
    bool Ended(DeviceId id) override;
    void SetEndNotice(std::function<void()> notice) override;
    bool OutputLost() override;
    std::string OutputProblem() override;
    void SetNext(DeviceId id, const std::string& path) override;
    std::string NowPlaying(DeviceId id) override;
    bool Starting(DeviceId id) override;
    std::optional<StreamReading> Reading(DeviceId id) override;
    void SetGainSource(std::function<double(const std::string& path)> gainOf) override;

    void Duck(double gain, std::chrono::milliseconds ramp, DeviceId spared) override;

    bool FadeOut(DeviceId id, std::chrono::milliseconds over) override;
    void FadeIn(std::chrono::milliseconds over) override;
    void EndFades() override;
    std::optional<std::uint32_t> Duration(DeviceId id) override;

    bool HasVolumeControl() override { return true; }
    std::uint32_t GetVolume() override { return VolumeWord.load(); }
    void SetVolume(std::uint32_t word) override;

private:
    const std::string SinkDescription;
    const std::chrono::milliseconds PrerollTimeout;
    // Starts at full volume on both channels, as an output does before anyone sets it.
    std::atomic<std::uint32_t> VolumeWord{0xFFFFFFFFu};

    // The stream closed in the handover, if it is due to go (`all`: whether due or not). The
    // caller holds the lock and lets the stream go after releasing it: tearing a pipeline down
    // joins its streaming threads.
    std::unique_ptr<GstStream> TakeRetired(bool all);
    // Runs `call` on the stream of `id` under the lock; `otherwise` for an unknown id.
    template <typename Result, typename Call>
    Result WithStream(DeviceId id, Result otherwise, Call call);

    std::mutex Lock;
    // This lock protects Streams, NextId, Retired, RetiredAt, EndNotice, GainOf and
    // OpenLostOutput.
    std::map<DeviceId, std::unique_ptr<GstStream>> Streams;
    DeviceId NextId = 1;
    std::unique_ptr<GstStream> Retired;
    std::chrono::steady_clock::time_point RetiredAt;
    std::function<void()> EndNotice;
    std::function<double(const std::string&)> GainOf;
    bool OpenLostOutput = false; // the last open was refused for the output
    std::string OpenProblem;     // why, then
    // This lock protects these two too: the ducked streams' share of the volume, and the
    // stream that is not ducked (a message over the music).
    double DuckGain = 1.0;
    DeviceId Spared = 0;
    // The gain a stream plays at; the caller holds the lock.
    double StreamGain(DeviceId id) const noexcept;
    void ApplyDuck(double gain);

    // This lock protects these too: the streams fading out, no longer known by their ids to
    // callers; the fade-in asked for the next open; the opened streams that rise at their play;
    // the streams going out that fall as the next one plays.
    std::map<DeviceId, std::unique_ptr<GstStream>> Fading;
    std::chrono::milliseconds OpenFade{0};
    std::map<DeviceId, std::chrono::milliseconds> Rising;
    std::map<DeviceId, std::chrono::milliseconds> Falling;
    // The stream coming in whose first sound the crossing waits for, and since when.
    DeviceId Awaited = 0;
    std::chrono::steady_clock::time_point AwaitedSince;
    void ApplyFade(DeviceId id, double share);
    void Faded(DeviceId id);
    bool CrossingHeard();

    // Last, so they stop before anything they touch goes.
    GainRamp DuckRamp{[this](double gain) { ApplyDuck(gain); }};
    FadeClock Fades{[this](DeviceId id, double share) { ApplyFade(id, share); },
                    [this](DeviceId id) { Faded(id); }, [this] { return CrossingHeard(); }};
};

// The linear gain of a volume word: the louder of the two channels, 65535 = 1.0.
double LinearVolume(std::uint32_t word) noexcept;

} // namespace Platform

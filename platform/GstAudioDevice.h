#pragma once

#include "AudioDevice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Platform {

class GstStream;

// The audio device on GStreamer: every open builds its own playbin on a fresh sink from the
// description. The volume word belongs to the device and is applied to every open stream as a
// linear software volume.
class GstAudioDevice final : public AudioDevice {
public:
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

    bool HasVolumeControl() override { return true; }
    std::uint32_t GetVolume() override { return VolumeWord.load(); }
    void SetVolume(std::uint32_t word) override;

private:
    const std::string SinkDescription;
    const std::chrono::milliseconds PrerollTimeout;
    // Starts at full volume on both channels, as an output does before anyone sets it.
    std::atomic<std::uint32_t> VolumeWord{0xFFFFFFFFu};

    std::mutex Lock;
    // This lock protects Streams and NextId.
    std::map<DeviceId, std::unique_ptr<GstStream>> Streams;
    DeviceId NextId = 1;
};

// The linear gain of a volume word: the louder of the two channels, 65535 = 1.0.
double LinearVolume(std::uint32_t word) noexcept;

} // namespace Platform

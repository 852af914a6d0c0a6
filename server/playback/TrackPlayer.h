#pragma once

#include "AudioDevice.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Plays one file at a time on the audio device and tells whether the running track still moves:
// the end is the device's end-of-stream report where it gives one, otherwise a position read
// three times alike (unless the device says its output is still starting).
// Not safe for concurrent use; only GetVolume may be called from any thread.
class TTrackPlayer {
public:
    explicit TTrackPlayer(Platform::AudioDevice& device);
    virtual ~TTrackPlayer(); // closes the device first
    TTrackPlayer(const TTrackPlayer&) = delete;
    TTrackPlayer& operator=(const TTrackPlayer&) = delete;

    void SetFileName(const std::string& name);
    // The file to follow the current one without a gap (empty: none), where the device can.
    void SetNext(const std::string& name);
    void Open();
    void Play();
    void Pause();
    void Stop();
    void Close();
    std::int32_t GetPosition();
    bool IsPlaying();
    std::uint32_t GetVolume();
    void SetVolume(std::int32_t value);
    // Hands the playing track to the device to fade out over `over`: true when it took it, and
    // the player holds no track from then on.
    bool FadeOut(std::chrono::milliseconds over);
    // The length of the open track in milliseconds; nothing when unknown.
    std::optional<std::uint32_t> Duration();

    // Samples of the previous two IsPlaying calls; every play request resets them to values no
    // position can take, so the two polls after it always answer true.
    std::int32_t LastPosition = 0;
    std::int32_t PrevPosition = 0;
    Platform::DeviceId DeviceId = 0; // meaningful only while Opened
    bool Playing = false;            // a play request was accepted; pausing keeps it
    std::string FileName;
    bool Opened = false;

private:
    Platform::AudioDevice& Device;
};

#pragma once

#include "AudioDevice.h"

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

// An audio device that writes down every call it receives ("Play 7", "SetVolume 65537", ...)
// and answers as the test tells it. Positions are answered from `Positions` in order, then
// `PositionAnswer` for every further query.
class RecordingDevice : public Platform::AudioDevice {
public:
    std::vector<std::string> Calls;

    std::optional<Platform::DeviceId> OpenAnswer = 7;
    bool PlayAnswer = true;
    std::deque<std::optional<std::uint32_t>> Positions;
    std::optional<std::uint32_t> PositionAnswer = 0;
    bool ThrowOnPosition = false;
    // Answers of the end and start reports; queries only, so not written down in Calls.
    bool EndedAnswer = false;
    bool StartingAnswer = false;
    std::string NowPlayingAnswer;
    bool VolumeControl = true;
    std::uint32_t VolumeWord = 0x12345678u;

    std::optional<Platform::DeviceId> Open(const std::string& path) override {
        Calls.push_back("Open " + path);
        return OpenAnswer;
    }
    bool Play(Platform::DeviceId id) override { return Record("Play", id, PlayAnswer); }
    bool Pause(Platform::DeviceId id) override { return Record("Pause", id, false); }
    bool Stop(Platform::DeviceId id) override { return Record("Stop", id, false); }
    bool Close(Platform::DeviceId id) override { return Record("Close", id, false); }

    std::optional<std::uint32_t> Position(Platform::DeviceId id) override {
        Record("Position", id, true);
        if (ThrowOnPosition)
            throw std::runtime_error("device gone");
        if (Positions.empty())
            return PositionAnswer;
        const auto answer = Positions.front();
        Positions.pop_front();
        return answer;
    }

    bool Ended(Platform::DeviceId) override { return EndedAnswer; }
    bool Starting(Platform::DeviceId) override { return StartingAnswer; }
    std::string NowPlaying(Platform::DeviceId) override { return NowPlayingAnswer; }
    void SetNext(Platform::DeviceId id, const std::string& path) override {
        Calls.push_back("SetNext " + std::to_string(id) + " " + path);
    }

    bool HasVolumeControl() override {
        Calls.push_back("HasVolumeControl");
        return VolumeControl;
    }
    std::uint32_t GetVolume() override {
        Calls.push_back("GetVolume");
        return VolumeWord;
    }
    void SetVolume(std::uint32_t word) override {
        Calls.push_back("SetVolume " + std::to_string(word));
        VolumeWord = word;
    }

    // The calls since the last look, so each step of a test sees only its own.
    std::vector<std::string> TakeCalls() {
        auto calls = std::move(Calls);
        Calls.clear();
        return calls;
    }

private:
    bool Record(const char* name, Platform::DeviceId id, bool answer) {
        Calls.push_back(std::string(name) + " " + std::to_string(id));
        return answer;
    }
};

} // namespace TestSupport

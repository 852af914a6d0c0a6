#pragma once

#include "StreamReading.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Platform {

using DeviceId = std::uint32_t;

// The audio output as the track player uses it: one opened file per id, requests that the
// device accepts or refuses, a position in milliseconds, and the output's 32-bit volume word
// (low 16 bits left, high 16 bits right channel).
class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // Opens the file, ready to play from its start; nothing when the device refuses it
    // (missing, unreadable, a directory, not decodable audio).
    virtual std::optional<DeviceId> Open(const std::string& path) = 0;

    // Each answers whether the device accepted the request.
    virtual bool Play(DeviceId id) = 0;  // continues from where the stream stands
    virtual bool Pause(DeviceId id) = 0; // holds the position
    virtual bool Stop(DeviceId id) = 0;  // holds the position, no seek
    virtual bool Close(DeviceId id) = 0; // releases everything the id holds

    // Position in milliseconds; nothing when the query fails.
    virtual std::optional<std::uint32_t> Position(DeviceId id) = 0;

    // Whether the stream has come to its end: its last sample played, or a failure while it
    // played. A device that cannot tell answers false, and the position has to tell.
    virtual bool Ended(DeviceId) { return false; }

    // Whether the output itself is gone: the last open was refused for the output rather than
    // the file, or an open stream failed because its output did. A device that cannot tell
    // answers false.
    virtual bool OutputLost() { return false; }
    // Why the output is lost, in the words of the sound system; empty while OutputLost is false.
    virtual std::string OutputProblem() { return {}; }

    // Called, on any thread, when a stream that was asked to play comes to its end or goes on
    // with its next file, so the caller need not wait for its next look. Set before the first open;
    // a device that cannot tell never calls it.
    virtual void SetEndNotice(std::function<void()>) {}

    // The file to go on with, without a gap, when the stream's file comes to its end (empty:
    // none, the stream ends there). A device that cannot do this ignores it.
    virtual void SetNext(DeviceId, const std::string&) {}
    // The file the stream plays: the one it was opened with, or the one it went on with; empty
    // for an unknown id or a device that never goes on by itself.
    virtual std::string NowPlaying(DeviceId) { return {}; }

    // Whether the stream is in its first moments after a play request, when an output may hold
    // the position still before the first sample is heard: a still position then is no end.
    virtual bool Starting(DeviceId) { return false; }

    // A gain for every file the device plays, on top of the volume: asked once when a stream
    // opens a file or goes on with the next one, on any thread. Set before the first open; a
    // device without it plays every file at unity, as does one that cannot apply it.
    virtual void SetGainSource(std::function<double(const std::string& path)>) {}

    // Lowers every stream but `spared` (and every stream opened later) to `gain` times the
    // volume, moving there evenly over `ramp`; a gain of 1 brings them back. A device that
    // cannot do this ignores it.
    virtual void Duck(double /*gain*/, std::chrono::milliseconds /*ramp*/, DeviceId /*spared*/) {}

    // What the network stream of `id` (opened from an http or https URI) has delivered;
    // nothing for a file, an unknown id, or a device that cannot tell.
    virtual std::optional<StreamReading> Reading(DeviceId) { return std::nullopt; }
    // Crossfades. FadeOut takes the stream over: it plays on, falling from its level to silence
    // along a quarter cosine over `over`, and is then released; the id is gone at once, as after
    // a close. False when the device cannot, and the caller closes the stream itself.
    // FadeIn makes the stream opened next start silent and, from its play request, rise along a
    // quarter sine over `over`; the streams handed over to fade out fall from then on too, or at
    // once when `over` is 0 (nothing comes in). EndFades ends every fade at once: the streams going
    // out are released, the ones coming in play at their full level.
    virtual bool FadeOut(DeviceId, std::chrono::milliseconds) { return false; }
    virtual void FadeIn(std::chrono::milliseconds) {}
    virtual void EndFades() {}
    // The length of the stream's file in milliseconds; nothing when unknown.
    virtual std::optional<std::uint32_t> Duration(DeviceId) { return std::nullopt; }

    // Volume: capability, and the word itself. Safe to call from any thread.
    virtual bool HasVolumeControl() = 0;
    virtual std::uint32_t GetVolume() = 0;
    virtual void SetVolume(std::uint32_t word) = 0;
};

// The GStreamer implementation. `sinkDescription` is a GStreamer sink description such as
// "autoaudiosink", "alsasink device=hw:1" or "fakesink sync=true"; one that does not parse
// makes every open be refused.
std::unique_ptr<AudioDevice> CreateGstAudioDevice(const std::string& sinkDescription);

} // namespace Platform

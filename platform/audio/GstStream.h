#pragma once

#include "StreamReading.h"
#include "ThreadPerTaskPool.h"

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace Platform {

// The file cannot be played: missing, unreadable, a directory, not audio, or a bad sink.
class StreamRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Refused for the output, not for the file: the sink does not parse, cannot be opened (a sound
// server that is gone, a card unplugged) or fails.
class OutputFailed : public StreamRefused {
public:
    using StreamRefused::StreamRefused;
};

// Sets a pipeline to NULL and releases it; the bus handler goes before the last reference.
struct PipelineRelease {
    void operator()(GstElement* pipeline) const noexcept;
};
using PipelinePtr = std::unique_ptr<GstElement, PipelineRelease>;

// One file, or a network stream by its http or https URI, on an audio-only playbin, prerolled in
// PAUSED once constructed. A bus sync handler takes every message as it is posted, so nothing piles
// up however long the stream plays; an end of stream or an error freezes the reported position.
class StreamMeter;

class GstStream {
public:
    // Throws StreamRefused when the file does not preroll within `prerollTimeout`. `endNotice`
    // is called on a streaming thread when the stream, once asked to play, ends or fails.
    // `gainOf` gives each file's gain on top of the volume, asked when the file opens or the
    // stream goes on with it (on a streaming thread); without it every file plays at unity.
    GstStream(const std::string& path, const std::string& sinkDescription, double volume,
              std::chrono::milliseconds prerollTimeout, std::function<void()> endNotice = {},
              std::function<double(const std::string&)> gainOf = {});
    ~GstStream();
    GstStream(const GstStream&) = delete;
    GstStream& operator=(const GstStream&) = delete;

    bool Play();
    bool Pause();

    // Milliseconds; fixed at where the stream stopped once it has ended or failed.
    std::optional<std::uint32_t> Position();

    // End of stream or an error was posted.
    bool HasEnded();
    // The stream failed because its output did.
    bool OutputBroke();
    // The first error's text; empty while there is none.
    std::string Problem();

    // The file to go on with when this one's data runs out (empty: none); kept until then. The
    // pipeline takes the next file a second or more before the end; one taken that is no longer
    // the file asked for is held back where it reaches the output, and the stream ends with its
    // file as if nothing had followed.
    void SetNext(const std::string& path);
    // The file being played: the opened one, or the one it went on with.
    std::string NowPlaying();
    // Playing, not ended, and the last play request from a halt lies less than `grace` back.
    bool IsStarting(std::chrono::milliseconds grace);

    // Makes the stream inaudible at once while it stays connected to the output and plays on:
    // true when it does (it has ended, or it played until a moment ago and what the output
    // holds of it could be dropped); false when it must be torn down instead.
    bool Silence();

    // Linear software volume, 0..1; the file's gain comes on top.
    void SetVolume(double volume) noexcept;
    // The share of the volume a fade leaves, 0..1; on top of the volume and the file's gain.
    void SetFade(double share) noexcept;
    // The end is no longer worth a notice: the stream is fading out, and another plays.
    void IgnoreEnd() noexcept { Noticing = false; }
    // The file's length in milliseconds; nothing while unknown.
    std::optional<std::uint32_t> Duration();

    // What a network stream (an http or https URI instead of a file) has delivered; nothing
    // for a file.
    std::optional<StreamReading> Reading();

private:
    static GstBusSyncReply OnMessage(GstBus* bus, GstMessage* message, gpointer self);
    static void OnAboutToFinish(GstElement* playbin, gpointer self);
    // On the data's way into the output: turns the start of a held-back file into the end of the
    // stream, and drops what follows of it.
    static GstPadProbeReturn OnOutputData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    void NoticeEnd() noexcept;
    // The queued file has reached the sink: it is the one playing now.
    void WentOn();
    void WaitForPreroll(GstStateChangeReturn change, std::chrono::milliseconds timeout);
    bool HasFailed();
    std::optional<std::uint32_t> QueryPosition();
    // Sets the volume element to Level times Gain times Fade.
    void ApplyVolume() noexcept;

    std::mutex Lock;
    std::condition_variable Changed;
    bool Prerolled = false;   // Lock
    bool Ended = false;       // Lock: end of stream or an error was posted
    bool Failed = false;      // Lock
    bool OutputError = false; // Lock: the failure came from the output
    std::string Error;        // Lock: the first error's text
    std::string Current;      // Lock: the file being played
    std::string Next;         // Lock: the file to go on with
    std::string Queued;       // Lock: handed to the pipeline, not yet at the sink
    bool HoldQueued = false;  // Lock: the queued file is not to be played
    // Set once a held-back file has reached the output: everything after is dropped there.
    std::atomic<bool> HeldBack{false};

    const std::function<void()> EndNotice;
    const std::function<double(const std::string&)> GainOf;
    std::mutex VolumeLock;
    double Level = 1.0; // VolumeLock: the volume
    double Gain = 1.0;  // VolumeLock: the file's gain
    double Fade = 1.0;  // VolumeLock: the share a fade leaves
    // Whether an end is worth a notice: the stream was asked to play and is not silenced.
    std::atomic<bool> Noticing{false};

    // The device's lock serialises the calls that use these.
    std::optional<std::uint32_t> LastGood;
    bool Frozen = false; // the stream has ended and LastGood is where it stopped
    bool Running = false;
    std::chrono::steady_clock::time_point PlayedAt;
    std::chrono::steady_clock::time_point PausedAt; // of a stream that ran

    // The software volume in front of the sink, and the output bin around both; owned by the
    // pipeline.
    GstElement* Volume = nullptr;
    GstElement* Output = nullptr;

    // Set for a network stream; outlives the pipeline, whose probe and bus use it.
    std::unique_ptr<StreamMeter> Meter;

    // The pipeline's streaming threads: started and joined by our own code, so the order of
    // their work against the rest shows to ThreadSanitizer, and no thread passes between streams.
    TaskPoolPtr Tasks;

    // Goes right after the pipeline and before the fields above, also when the constructor
    // throws. Threads outside the pool (a sound server's, GLib's for state changes) may have
    // written the fields under their locks; taking each lock once orders that before the end.
    struct TakenOnceAtEnd {
        std::mutex& First;
        std::mutex& Second;
        ~TakenOnceAtEnd() { const std::scoped_lock both(First, Second); }
    } Settled{Lock, VolumeLock};

    // Declared last so that it goes first: its bus handler uses the fields above.
    PipelinePtr Pipeline;
};

} // namespace Platform

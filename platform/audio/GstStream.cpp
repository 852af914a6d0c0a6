#include "GstStream.h"

#include "StreamMeter.h"

#include <gst/base/gsttypefindhelper.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <utility>

namespace Platform {

namespace {

constexpr std::chrono::milliseconds JustStopped{1000};

// Refuses up front what filesrc would only report later, or never (a FIFO blocks it).
void CheckReadableFile(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        throw StreamRefused("no such file: " + path);
    if (S_ISDIR(info.st_mode))
        throw StreamRefused("a directory: " + path);
    if (!S_ISREG(info.st_mode))
        throw StreamRefused("not a regular file: " + path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw StreamRefused("cannot read: " + path);
    ::close(fd);
}

// Whether the start of a file could be audio: what reads as text or a picture, or as nothing
// known, is not. A file queued to follow without a gap fails only as it is reached, with the
// track before it still playing from the buffers; so it is looked at before.
bool LooksLikeAudio(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string head(16384, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    const auto size = static_cast<gsize>(std::max<std::streamsize>(file.gcount(), 0));
    GstCaps* caps = gst_type_find_helper_for_data(
        nullptr, reinterpret_cast<const guint8*>(head.data()), size, nullptr);
    if (caps == nullptr)
        return false;
    const gchar* type = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    const bool audio = !g_str_has_prefix(type, "text/") && !g_str_has_prefix(type, "image/");
    gst_caps_unref(caps);
    return audio;
}

std::string TakeError(GError*& error, const char* fallback) {
    std::string text = error != nullptr ? error->message : fallback;
    g_clear_error(&error);
    return text;
}

std::string FileUri(const std::string& path) {
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    if (uri == nullptr)
        throw StreamRefused("no URI for " + path + ": " + TakeError(error, "unknown error"));
    std::string result = uri;
    g_free(uri);
    return result;
}

// A fresh sink for every pipeline: one element instance cannot serve two of them.
GstElement* ParseSink(const std::string& description) {
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description_full(description.c_str(), TRUE, nullptr,
                                                           GST_PARSE_FLAG_FATAL_ERRORS, &error);
    if (sink == nullptr || error != nullptr) {
        if (sink != nullptr)
            gst_object_unref(gst_object_ref_sink(sink));
        throw OutputFailed("bad sink \"" + description + "\": " + TakeError(error, "no element"));
    }
    return sink;
}

void Discard(GstElement* element) {
    if (element != nullptr)
        gst_object_unref(gst_object_ref_sink(element));
}

// The audio sink of a playbin: our own volume element in front of the described sink. Playbin's
// software volume is not used because its volume element outlives every pipeline (GStreamer
// 1.22 never releases it), which would leak one per track. Sets `volume` to the element, owned
// by the returned bin.
GstElement* MakeOutput(const std::string& description, GstElement*& volume) {
    GstElement* sink = ParseSink(description);
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* gain = gst_element_factory_make("volume", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    if (gain == nullptr || convert == nullptr || resample == nullptr) {
        for (GstElement* element : {sink, bin, gain, convert, resample})
            Discard(element);
        throw StreamRefused("the volume, audioconvert or audioresample element is missing");
    }
    gst_bin_add_many(GST_BIN(bin), gain, convert, resample, sink, nullptr);
    GstPad* input = gst_element_get_static_pad(gain, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", input));
    gst_object_unref(input);
    if (!gst_element_link_many(gain, convert, resample, sink, nullptr)) {
        Discard(bin);
        throw OutputFailed("the sink \"" + description + "\" takes no audio");
    }
    volume = gain;
    return bin;
}

// Decoders hand on their audio in pieces of at least this length. Decoded frame by frame (26 ms
// of MP3), every piece wakes two threads and the sink's clock, and those wake-ups, not the
// decoding, are most of what playing costs. A volume change waits for one piece more at most.
constexpr gint64 DecodedPiece = 100 * GST_MSECOND;

void OnElementSetup(GstElement*, GstElement* element, gpointer) {
    GstElementFactory* factory = gst_element_get_factory(element);
    const gchar* klass = factory != nullptr
                             ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS)
                             : nullptr;
    if (klass == nullptr || std::strstr(klass, "Decoder") == nullptr ||
        std::strstr(klass, "Audio") == nullptr)
        return;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "min-latency") != nullptr)
        g_object_set(element, "min-latency", DecodedPiece, nullptr);
}

} // namespace

void PipelineRelease::operator()(GstElement* pipeline) const noexcept {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (GstBus* bus = gst_element_get_bus(pipeline)) {
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }
    gst_object_unref(pipeline);
}

GstStream::GstStream(const std::string& path, const std::string& sinkDescription, double volume,
                     std::chrono::milliseconds prerollTimeout, std::function<void()> endNotice,
                     std::function<double(const std::string&)> gainOf)
    : Current(path), EndNotice(std::move(endNotice)), GainOf(std::move(gainOf)),
      Tasks(NewThreadPerTaskPool(TaskPriority::Normal)) {
    // A network stream is measured as it plays, so a stall or silence can be told.
    const bool network = IsNetworkUri(path);
    if (network)
        Meter = std::make_unique<StreamMeter>();
    else
        CheckReadableFile(path);
    const std::string uri = network ? path : FileUri(path);

    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (playbin == nullptr)
        throw StreamRefused("no playbin element");
    Pipeline.reset(GST_ELEMENT(gst_object_ref_sink(playbin)));

    GstBus* bus = gst_element_get_bus(Pipeline.get());
    gst_bus_set_sync_handler(bus, &GstStream::OnMessage, this, nullptr);
    gst_object_unref(bus);

    Output = MakeOutput(sinkDescription, Volume);
    GstPad* input = gst_element_get_static_pad(Volume, "sink");
    gst_pad_add_probe(input, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM),
                      &GstStream::OnOutputData, this, nullptr);
    if (Meter)
        Meter->Watch(input);
    gst_object_unref(input);
    g_object_set(Pipeline.get(), "uri", uri.c_str(), "audio-sink", Output, nullptr);
    if (GainOf)
        Gain = GainOf(path);
    SetVolume(volume);
    // Audio only: a video or subtitle stream in the file must not need a display.
    gst_util_set_object_arg(G_OBJECT(Pipeline.get()), "flags", "audio");
    g_signal_connect(Pipeline.get(), "about-to-finish", G_CALLBACK(&GstStream::OnAboutToFinish),
                     this);
    g_signal_connect(Pipeline.get(), "element-setup", G_CALLBACK(&OnElementSetup), nullptr);

    WaitForPreroll(gst_element_set_state(Pipeline.get(), GST_STATE_PAUSED), prerollTimeout);

    gint audioStreams = 0;
    g_object_get(Pipeline.get(), "n-audio", &audioStreams, nullptr);
    if (audioStreams <= 0)
        throw StreamRefused("no audio stream in " + path);
}

GstStream::~GstStream() = default;

void GstStream::WaitForPreroll(GstStateChangeReturn change, std::chrono::milliseconds timeout) {
    std::unique_lock lock(Lock);
    // A file that cannot be read fails in its source or decoder; the rest is the output's: a
    // sink that cannot open its device refuses the change outright, and one that holds the
    // stream forever lets the time run out.
    if (change == GST_STATE_CHANGE_ASYNC &&
        !Changed.wait_for(lock, timeout, [this] { return Prerolled || Failed; }))
        throw OutputFailed("no preroll within the time limit");
    if (Failed && OutputError)
        throw OutputFailed(Error);
    if (Failed)
        throw StreamRefused(Error);
    if (change == GST_STATE_CHANGE_FAILURE)
        throw OutputFailed("the pipeline refused to pause");
}

GstBusSyncReply GstStream::OnMessage(GstBus*, GstMessage* message, gpointer self) {
    auto& stream = *static_cast<GstStream*>(self);
    AdoptTask(message, stream.Tasks.get());
    if (stream.Meter)
        stream.Meter->Notice(message);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        // Only the top-level pipeline's message means the whole stream has prerolled.
        if (GST_IS_PIPELINE(GST_MESSAGE_SRC(message))) {
            std::lock_guard lock(stream.Lock);
            stream.Prerolled = true;
        }
        stream.Changed.notify_all();
        break;
    case GST_MESSAGE_STREAM_START:
        stream.WentOn();
        break;
    case GST_MESSAGE_EOS: {
        std::lock_guard lock(stream.Lock);
        stream.Ended = true;
    }
        stream.NoticeEnd();
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        {
            std::lock_guard lock(stream.Lock);
            const bool fromOutput =
                stream.Output != nullptr &&
                (GST_MESSAGE_SRC(message) == GST_OBJECT(stream.Output) ||
                 gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(stream.Output)));
            if (!stream.Failed) {
                stream.Error = TakeError(error, "stream error");
                stream.OutputError = fromOutput;
            }
            stream.Ended = true;
            stream.Failed = true;
        }
        g_clear_error(&error);
        stream.Changed.notify_all();
        stream.NoticeEnd();
        break;
    }
    default:
        break;
    }
    // A dropped message is the handler's to release; it holds references to its source.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

std::optional<StreamReading> GstStream::Reading() {
    if (!Meter)
        return std::nullopt;
    return Meter->Read();
}

bool GstStream::HasFailed() {
    std::lock_guard lock(Lock);
    return Failed;
}

void GstStream::OnAboutToFinish(GstElement* playbin, gpointer self) {
    auto& stream = *static_cast<GstStream*>(self);
    std::string next;
    {
        std::lock_guard lock(stream.Lock);
        next = std::exchange(stream.Next, std::string());
    }
    if (next.empty())
        return;
    try {
        // What cannot even be read would only fail the stream after the current file's end.
        CheckReadableFile(next);
        if (!LooksLikeAudio(next))
            return; // the stream ends with its file; the next is opened, and passed over, as usual
        const std::string uri = FileUri(next);
        // Recorded first: the new file's start cannot reach the bus before the URI is set.
        {
            std::lock_guard lock(stream.Lock);
            stream.Queued = next;
            stream.HoldQueued = false;
        }
        g_object_set(playbin, "uri", uri.c_str(), nullptr);
    } catch (const StreamRefused&) {
        // The stream ends with its file, and the next one is opened as usual.
    }
}

void GstStream::WentOn() {
    std::string next;
    {
        std::lock_guard lock(Lock);
        if (Queued.empty())
            return; // the first file's start
        Current = std::exchange(Queued, std::string());
        next = Current;
    }
    // Called on the thread that carries the data, before the new file's first sample reaches
    // the volume element, so the gain changes exactly at the file's border.
    if (GainOf) {
        const double gain = GainOf(next);
        {
            std::lock_guard lock(VolumeLock);
            Gain = gain;
        }
        ApplyVolume();
    }
    if (EndNotice && Noticing)
        EndNotice();
}

GstPadProbeReturn GstStream::OnOutputData(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto& stream = *static_cast<GstStream*>(self);
    if (stream.HeldBack)
        return GST_PAD_PROBE_DROP;
    if (!(GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) ||
        GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_STREAM_START)
        return GST_PAD_PROBE_OK;
    {
        std::lock_guard lock(stream.Lock);
        if (stream.Queued.empty() || !stream.HoldQueued)
            return GST_PAD_PROBE_OK;
        stream.Queued.clear();
    }
    // The sink plays out what it holds of the file before and then reports the end, at the
    // moment its last sample is heard; the held-back file never reaches it.
    stream.HeldBack = true;
    gst_event_unref(GST_PAD_PROBE_INFO_EVENT(info));
    GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_eos();
    return GST_PAD_PROBE_OK;
}

void GstStream::SetNext(const std::string& path) {
    std::lock_guard lock(Lock);
    Next = path;
    // Taken already: it goes on only if it is still the one asked for.
    if (!Queued.empty())
        HoldQueued = path != Queued;
}

std::string GstStream::NowPlaying() {
    std::lock_guard lock(Lock);
    return Current;
}

void GstStream::NoticeEnd() noexcept {
    if (EndNotice && Noticing.exchange(false))
        EndNotice();
}

bool GstStream::OutputBroke() {
    std::lock_guard lock(Lock);
    return Failed && OutputError;
}

std::string GstStream::Problem() {
    std::lock_guard lock(Lock);
    return Error;
}

bool GstStream::HasEnded() {
    std::lock_guard lock(Lock);
    return Ended;
}

bool GstStream::Play() {
    if (HasFailed())
        return false;
    if (gst_element_set_state(Pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The refusal can come back before the error that caused it reaches the bus; either way
        // this stream gives no more sound.
        std::lock_guard lock(Lock);
        Ended = true;
        return false;
    }
    if (!Running)
        PlayedAt = std::chrono::steady_clock::now();
    Running = true;
    Noticing = !HasEnded();
    return true;
}

bool GstStream::Pause() {
    const bool wasRunning = Running;
    Running = false;
    const bool paused =
        gst_element_set_state(Pipeline.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
    // Stamped once the state change is back: on a busy machine it can take longer than the
    // whole stretch a stop before a close counts as a track change.
    if (wasRunning)
        PausedAt = std::chrono::steady_clock::now();
    return paused;
}

bool GstStream::IsStarting(std::chrono::milliseconds grace) {
    return Running && !HasEnded() && std::chrono::steady_clock::now() - PlayedAt < grace;
}

bool GstStream::Silence() {
    Noticing = false;
    SetVolume(0.0);
    // A failed stream keeps nothing running, and may hold on to a broken output.
    if (HasEnded())
        return Running && !HasFailed();
    // A track change stops the old stream just before it closes it; that stop is no reason to
    // let the output go idle.
    const bool justStopped = !Running && std::chrono::steady_clock::now() - PausedAt < JustStopped;
    if (!Running && !justStopped)
        return false;
    // What the sink and the sound server already hold of it is dropped by a flush; what comes
    // after passes the volume at 0. (Muting the server's stream instead would be remembered by
    // the server for the streams that follow.)
    gint64 at = 0;
    if (!gst_element_query_position(Pipeline.get(), GST_FORMAT_TIME, &at) || at < 0 ||
        !gst_element_seek_simple(Pipeline.get(), GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, at))
        return false;
    const bool playing = Running || Play();
    Noticing = false;
    return playing;
}

std::optional<std::uint32_t> GstStream::Position() {
    if (Frozen)
        return LastGood;
    bool ended = false;
    {
        std::lock_guard lock(Lock);
        ended = Ended;
    }
    const auto now = QueryPosition();
    if (ended) {
        // One reading after the end catches where the track stopped; later ones may fail or
        // jump, so the position stays fixed from here on.
        Frozen = true;
        if (now && (!LastGood || *now >= *LastGood))
            LastGood = now;
        return LastGood;
    }
    if (now)
        LastGood = now;
    return now;
}

std::optional<std::uint32_t> GstStream::Duration() {
    gint64 nanoseconds = 0;
    if (!gst_element_query_duration(Pipeline.get(), GST_FORMAT_TIME, &nanoseconds) ||
        nanoseconds <= 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(nanoseconds) / GST_MSECOND,
                                std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::uint32_t> GstStream::QueryPosition() {
    gint64 nanoseconds = 0;
    if (!gst_element_query_position(Pipeline.get(), GST_FORMAT_TIME, &nanoseconds) ||
        nanoseconds < 0)
        return std::nullopt;
    const auto milliseconds = static_cast<std::uint64_t>(nanoseconds) / GST_MSECOND;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(milliseconds, std::numeric_limits<std::uint32_t>::max()));
}

void GstStream::SetVolume(double volume) noexcept {
    {
        std::lock_guard lock(VolumeLock);
        Level = volume;
    }
    ApplyVolume();
}

void GstStream::SetFade(double share) noexcept {
    {
        std::lock_guard lock(VolumeLock);
        Fade = share;
    }
    ApplyVolume();
}

void GstStream::ApplyVolume() noexcept {
    std::lock_guard lock(VolumeLock);
    // The element takes at most 10 (+20 dB).
    g_object_set(Volume, "volume", std::clamp(Level * Gain * Fade, 0.0, 10.0), nullptr);
}

} // namespace Platform

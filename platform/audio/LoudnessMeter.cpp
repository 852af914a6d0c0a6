/*
 * Measures a whole file's loudness by pulling decoded audio through a GStreamer pipeline on the
 * caller's thread. MeasureLoudness builds the pipeline, starts it, then loops: it checks for
 * cancellation and for an error reported by the bus, waits briefly for a piece and feeds it to one
 * libebur128 state, which Result reads once the stream has ended. Decoding runs on threads of a
 * task pool and shares only the bus report and the appsink's queue with the loop. Every failure
 * leaves as MeasureFailed, and a cancellation as an empty optional.
 */
#include "LoudnessMeter.h"

#include "GstInit.h"
#include "GstStream.h"
#include "ThreadPerTaskPool.h"

#include <ebur128.h>
#include <gst/app/gstappsink.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace Platform {

namespace {

// What the bus tells the measuring thread; written on streaming threads.
struct BusReport {
    std::mutex Lock;
    std::string Error; // Lock: the first error, empty while there is none
    // Set before the pipeline exists and not changed afterwards, so the bus handler reads it
    // without the lock.
    GstTaskPool* Pool = nullptr;
};

// Runs on whichever thread posts the message, before the post returns. That timing is what lets
// AdoptTask give a new task its pool before its thread starts.
GstBusSyncReply OnMessage(GstBus*, GstMessage* message, gpointer data) {
    auto& report = *static_cast<BusReport*>(data);
    AdoptTask(message, report.Pool);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::lock_guard lock(report.Lock);
        // Later errors are often only consequences of the first, so the first text is kept. It is
        // never left empty here, because the measuring loop takes an empty text to mean that
        // nothing failed.
        if (report.Error.empty())
            report.Error =
                error != nullptr && error->message != nullptr ? error->message : "decoding failed";
        g_clear_error(&error);
    }
    // A sync handler that answers GST_BUS_DROP owns the message and has to release it. Nothing
    // reads the bus queue, so passing messages on would let them pile up.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Links the decoder's first audio output to the converter.
void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
    GstPad* input = gst_element_get_static_pad(GST_ELEMENT(data), "sink");
    // A new pad may not have its caps fixed yet; the query then gives what it could produce, which
    // is enough to tell audio from video.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* format =
        caps != nullptr && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    // The converter has one input, so a second audio track finds it linked and stays unconnected,
    // as does a pad that is not audio.
    if (format != nullptr && g_str_has_prefix(gst_structure_get_name(format), "audio/") &&
        !gst_pad_is_linked(input))
        gst_pad_link(pad, input);
    if (caps != nullptr)
        gst_caps_unref(caps);
    gst_object_unref(input);
}

struct MeterRelease {
    // ebur128_destroy takes the address of the pointer and nulls it; here that is only the local
    // copy.
    void operator()(ebur128_state* state) const noexcept { ebur128_destroy(&state); }
};
using MeterPtr = std::unique_ptr<ebur128_state, MeterRelease>;

std::string FileUri(const std::string& path) {
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    if (uri == nullptr)
        throw MeasureFailed("no URI for " + path);
    std::string result = uri;
    g_free(uri);
    return result;
}

// The decoding pipeline: the file, decoded, as interleaved 32-bit floats at its own rate.
PipelinePtr MakePipeline(const std::string& path, BusReport& report, GstElement*& sink) {
    GstElement* decode = gst_element_factory_make("uridecodebin", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* appsink = gst_element_factory_make("appsink", nullptr);
    PipelinePtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    // Until the bin takes them, the elements have floating references and no owner. On this path
    // each one that was made is sunk and released by hand; after gst_bin_add_many the pipeline's
    // release covers them, also when a later step throws.
    if (decode == nullptr || convert == nullptr || filter == nullptr || appsink == nullptr) {
        for (GstElement* element : {decode, convert, filter, appsink})
            if (element != nullptr)
                gst_object_unref(gst_object_ref_sink(element));
        throw MeasureFailed("uridecodebin, audioconvert, capsfilter or appsink is missing");
    }
    gst_bin_add_many(GST_BIN(pipeline.get()), decode, convert, filter, appsink, nullptr);
    GstBus* bus = gst_element_get_bus(pipeline.get());
    gst_bus_set_sync_handler(bus, &OnMessage, &report, nullptr);
    gst_object_unref(bus);

    g_object_set(decode, "uri", FileUri(path).c_str(), nullptr);
    GstCaps* floats = gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved");
    g_object_set(filter, "caps", floats, nullptr);
    gst_caps_unref(floats);
    // As fast as it decodes, a few pieces ahead of the meter at most.
    g_object_set(appsink, "sync", FALSE, "max-buffers", 8u, nullptr);
    // The decoder has no output pads until it has looked at the file, so only the part from the
    // converter on is linked now and OnPadAdded makes the last link.
    g_signal_connect(decode, "pad-added", G_CALLBACK(&OnPadAdded), convert);
    if (!gst_element_link_many(convert, filter, appsink, nullptr))
        throw MeasureFailed("cannot link the measuring pipeline");
    sink = appsink;
    return pipeline;
}

// Feeds one decoded piece to the meter, made (or remade) for the piece's format.
void Feed(MeterPtr& meter, GstSample* sample) {
    const GstCaps* caps = gst_sample_get_caps(sample);
    const GstStructure* format =
        caps != nullptr && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    int rate = 0;
    int channels = 0;
    if (format == nullptr || !gst_structure_get_int(format, "rate", &rate) ||
        !gst_structure_get_int(format, "channels", &channels) || rate <= 0 || channels <= 0)
        throw MeasureFailed("decoded audio without rate or channels");
    // The format is read from each piece, as it may change within a file. The first piece creates
    // the meter; later ones pass their format on, which for an unchanged format returns a code
    // other than success, so only running out of memory is treated as an error.
    if (!meter) {
        meter.reset(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                 EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
        if (!meter)
            throw MeasureFailed("cannot measure this format");
    } else if (ebur128_change_parameters(meter.get(), static_cast<unsigned>(channels),
                                         static_cast<unsigned long>(rate)) == EBUR128_ERROR_NOMEM) {
        throw MeasureFailed("out of memory while measuring");
    }
    // Played on two speakers, a mono file is heard twice.
    if (channels == 1)
        ebur128_set_channel(meter.get(), 0, EBUR128_DUAL_MONO);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map{};
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    // A frame is one sample for each channel: 4096 bytes of stereo floats are 4096 / (4 * 2) = 512
    // frames.
    const std::size_t frames = map.size / (sizeof(float) * static_cast<std::size_t>(channels));
    ebur128_add_frames_float(meter.get(), reinterpret_cast<const float*>(map.data), frames);
    gst_buffer_unmap(buffer, &map);
}

// Both values start at minus infinity and are replaced only by a finite measurement, so silence
// keeps it. The peak is a linear maximum over the channels: 0.5 becomes 20 * log10(0.5), about
// -6.02 dBTP, and 0 is kept away from the logarithm.
MeasuredLoudness Result(ebur128_state* meter) {
    const double silence = -HUGE_VAL;
    MeasuredLoudness result{silence, silence};
    if (meter == nullptr)
        return result;
    double integrated = silence;
    if (ebur128_loudness_global(meter, &integrated) == EBUR128_SUCCESS && std::isfinite(integrated))
        result.Integrated = integrated;
    double peak = 0;
    for (unsigned channel = 0; channel < meter->channels; ++channel) {
        double channelPeak = 0;
        if (ebur128_true_peak(meter, channel, &channelPeak) == EBUR128_SUCCESS)
            peak = std::max(peak, channelPeak);
    }
    if (peak > 0)
        result.Peak = 20.0 * std::log10(peak);
    return result;
}

} // namespace

std::optional<MeasuredLoudness> MeasureLoudness(const std::string& path,
                                                const std::atomic<bool>& cancel,
                                                std::chrono::milliseconds stall) {
    EnsureGstInitialised();
    // The order of these locals matters: they are destroyed in reverse, so the pipeline stops
    // before the pool and the report that its bus handler uses.
    BusReport report;
    const TaskPoolPtr pool(NewThreadPerTaskPool(TaskPriority::Background));
    report.Pool = pool.get();
    GstElement* sink = nullptr;
    PipelinePtr pipeline = MakePipeline(path, report, sink);
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The bus handler may already have stored a more exact reason while the state change ran.
        std::lock_guard lock(report.Lock);
        throw MeasureFailed(report.Error.empty() ? "cannot start decoding " + path : report.Error);
    }
    MeterPtr meter;
    auto progress = std::chrono::steady_clock::now();
    for (;;) {
        if (cancel)
            return std::nullopt;
        {
            std::lock_guard lock(report.Lock);
            if (!report.Error.empty())
                throw MeasureFailed(report.Error);
        }
        // Waits 100 ms at most, so that cancellation, errors and the stall limit are looked at
        // even when no data comes. A null sample means either a timeout or the end, and only the
        // end leaves the loop.
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
        if (sample == nullptr) {
            if (gst_app_sink_is_eos(GST_APP_SINK(sink)))
                break;
            if (std::chrono::steady_clock::now() - progress > stall)
                throw MeasureFailed("decoding stalled: " + path);
            continue;
        }
        // Taken before the piece is measured; the stall limit covers the time since the last piece
        // arrived, not the length of the whole run.
        progress = std::chrono::steady_clock::now();
        try {
            Feed(meter, sample);
        } catch (...) {
            gst_sample_unref(sample);
            throw;
        }
        gst_sample_unref(sample);
    }
    if (!meter)
        throw MeasureFailed("no audio in " + path);
    return Result(meter.get());
}

} // namespace Platform

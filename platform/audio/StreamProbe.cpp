#include "StreamProbe.h"

#include "GstInit.h"
#include "GstStream.h"
#include "HostReachable.h"
#include "StreamMeter.h"
#include "ThreadPerTaskPool.h"

namespace Platform {

namespace {

constexpr std::chrono::seconds ConnectTimeout{5};

} // namespace

struct StreamProbe::Pipeline {
    static GstBusSyncReply OnMessage(GstBus*, GstMessage* message, gpointer self) {
        auto& parts = *static_cast<Pipeline*>(self);
        AdoptTask(message, parts.Tasks.get());
        parts.Meter.Notice(message);
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    StreamMeter Meter;
    // The pipeline's threads, joined by our own code (see GstStream).
    // Below the music, but not idle: a probe starved on a busy machine would take a healthy
    // stream for a stalled one, and the music would never go back to it.
    TaskPoolPtr Tasks{NewThreadPerTaskPool(TaskPriority::BelowMusic)};
    // Declared last so that it goes first: its probe and bus handler use the fields above.
    PipelinePtr Playbin;
};

StreamProbe::StreamProbe(const std::string& uri) : Parts(std::make_unique<Pipeline>()) {
    if (!IsNetworkUri(uri))
        throw StreamRefused("not an http or https URI");
    // A server that is not there fails the try here, for a connection's cost: a try comes
    // every half minute for as long as the stream is down.
    if (!HostReachable(uri, ConnectTimeout)) {
        Parts->Meter.Fail();
        return;
    }
    EnsureGstInitialised();
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (playbin == nullptr || sink == nullptr) {
        for (GstElement* element : {playbin, sink})
            if (element != nullptr)
                gst_object_unref(gst_object_ref_sink(element));
        throw StreamRefused("no playbin or fakesink element");
    }
    Parts->Playbin.reset(GST_ELEMENT(gst_object_ref_sink(playbin)));
    GstBus* bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(bus, &Pipeline::OnMessage, Parts.get(), nullptr);
    gst_object_unref(bus);
    // At the stream's own pace, as a listener takes it: a stall shows as it would when heard.
    g_object_set(sink, "sync", TRUE, nullptr);
    GstPad* input = gst_element_get_static_pad(sink, "sink");
    Parts->Meter.Watch(input);
    gst_object_unref(input);
    g_object_set(playbin, "uri", uri.c_str(), "audio-sink", sink, nullptr);
    gst_util_set_object_arg(G_OBJECT(playbin), "flags", "audio");
    if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        Parts->Meter.Fail();
}

StreamProbe::~StreamProbe() = default;

StreamReading StreamProbe::Read() {
    return Parts->Meter.Read();
}

} // namespace Platform

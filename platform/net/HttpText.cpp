/*
 * Fetches the body of a URI into a string by running a GStreamer pipeline of an HTTP source and an
 * appsink, which this thread empties itself. A cheap connection test comes first, and its time
 * counts against the same deadline. The body is returned only once the stream has ended without an
 * error found on the bus; every failure detected here throws FetchFailed, so a partial body is not
 * handed out.
 */
#include "HttpText.h"

#include "GstInit.h"
#include "GstStream.h"
#include "HostReachable.h"
#include "StreamReading.h"

#include <gst/app/gstappsink.h>

#include <algorithm>

namespace Platform {

std::string FetchText(const std::string& uri, std::size_t limit,
                      std::chrono::milliseconds timeout) {
    if (!IsNetworkUri(uri))
        throw FetchFailed("not an http or https URI");
    // A server that is not there is told without the HTTP stack, within the same time limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!HostReachable(uri, timeout))
        throw FetchFailed("no connection to the server");
    EnsureGstInitialised();
    GstElement* source = gst_element_factory_make("souphttpsrc", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    if (source == nullptr || sink == nullptr || pipeline == nullptr) {
        // New elements carry a floating reference; sinking it first makes it an ordinary one,
        // which the unref then releases.
        for (GstElement* element : {source, sink, pipeline})
            if (element != nullptr)
                gst_object_unref(gst_object_ref_sink(element));
        throw FetchFailed("no souphttpsrc or appsink element");
    }
    // From here the owner holds the pipeline, so the throws below need no cleanup of their own.
    // The bin takes over the two elements when they are added.
    PipelinePtr owner(GST_ELEMENT(gst_object_ref_sink(pipeline)));
    const auto seconds =
        std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    g_object_set(source, "location", uri.c_str(), "timeout", static_cast<guint>(seconds),
                 "iradio-mode", FALSE, nullptr);
    // Without this the sink would hold buffers back until their timestamps are due on the clock.
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    if (!gst_element_link(source, sink))
        throw FetchFailed("cannot link the HTTP source");
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw FetchFailed("the HTTP source does not start");

    std::string body;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            throw FetchFailed("no complete answer within the time limit");
        // Short waits, so an error is seen as soon as it is posted.
        const auto wait =
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100));
        GstSample* sample = gst_app_sink_try_pull_sample(
            GST_APP_SINK(sink),
            static_cast<GstClockTime>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count()));
        // No sample means that the wait ran out or that the stream ended; the bus and the
        // end-of-stream flag tell which.
        if (sample == nullptr) {
            // A source that fails also ends its stream: the error is looked for first.
            GstBus* bus = gst_element_get_bus(pipeline);
            GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
            gst_object_unref(bus);
            if (error != nullptr) {
                GError* detail = nullptr;
                gst_message_parse_error(error, &detail, nullptr);
                const std::string why = detail != nullptr ? detail->message : "HTTP error";
                g_clear_error(&detail);
                gst_message_unref(error);
                throw FetchFailed(why);
            }
            if (gst_app_sink_is_eos(GST_APP_SINK(sink)))
                break;
            // Just a wait that ran out: the loop goes round, and the deadline check at its top
            // ends it in time.
            continue;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        bool tooLarge = false;
        if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // Checked before appending, so the body never grows past the limit: with a limit of
            // 1000 and 900 bytes held, 100 more fit and 101 do not.
            tooLarge = body.size() + map.size > limit;
            if (!tooLarge)
                body.append(reinterpret_cast<const char*>(map.data), map.size);
            gst_buffer_unmap(buffer, &map);
        }
        // The flag delays the throw until the buffer is unmapped and the sample released.
        gst_sample_unref(sample);
        if (tooLarge)
            throw FetchFailed("the answer is larger than " + std::to_string(limit) + " bytes");
    }
    return body;
}

} // namespace Platform

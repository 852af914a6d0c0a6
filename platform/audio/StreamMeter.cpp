/*
 * Turns the buffers and bus messages of a stream into a StreamReading. The pad probe works out
 * each buffer's peak and hands Took a loud or silent verdict, while Notice picks up titles, errors
 * and the end. All of them write the one Reading under Lock, and Read returns a copy, so a caller
 * sees a consistent state.
 */
#include "StreamMeter.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Platform {

bool IsNetworkUri(const std::string& text) {
    const auto lower = [&](std::size_t n) {
        std::string head = text.substr(0, n);
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return head;
    };
    return lower(7) == "http://" || lower(8) == "https://";
}

namespace {

template <typename Sample, typename Scale>
double Peak(const guint8* data, gsize size, Scale scale) {
    double peak = 0.0;
    const gsize count = size / sizeof(Sample);
    for (gsize i = 0; i < count; ++i) {
        Sample sample;
        // Copied out because the mapped bytes need not be aligned for Sample. Scaling to double
        // comes before the absolute value, so the lowest 16-bit sample, -32768, gives 1.0 without
        // overflow.
        std::memcpy(&sample, data + i * sizeof(Sample), sizeof sample);
        peak = std::max(peak, std::fabs(scale(sample)));
    }
    return peak;
}

} // namespace

double PeakOf(GstBuffer* buffer, GstCaps* caps) {
    GstAudioInfo info;
    if (caps == nullptr || !gst_audio_info_from_caps(&info, caps))
        return 1.0;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return 1.0;
    double peak = 1.0;
    switch (GST_AUDIO_INFO_FORMAT(&info)) {
    case GST_AUDIO_FORMAT_F32LE:
        peak = Peak<float>(map.data, map.size, [](float s) { return static_cast<double>(s); });
        break;
    case GST_AUDIO_FORMAT_S16LE:
        peak = Peak<gint16>(map.data, map.size, [](gint16 s) { return s / 32768.0; });
        break;
    case GST_AUDIO_FORMAT_S32LE:
        peak = Peak<gint32>(map.data, map.size, [](gint32 s) { return s / 2147483648.0; });
        break;
    default:
        break;
    }
    gst_buffer_unmap(buffer, &map);
    return peak;
}

void StreamMeter::Watch(GstPad* pad) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &StreamMeter::OnBuffer, this, nullptr);
}

GstPadProbeReturn StreamMeter::OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    const double peak = PeakOf(GST_PAD_PROBE_INFO_BUFFER(info), caps);
    if (caps != nullptr)
        gst_caps_unref(caps);
    // Missing or unknown caps give a peak of 1.0 and so count as loud.
    static_cast<StreamMeter*>(self)->Took(peak >= SilentPeak);
    return GST_PAD_PROBE_OK;
}

void StreamMeter::Took(bool loud) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(Lock);
    // Compared before Last is overwritten. With a Gap of 1000 ms, buffers at 0, 400 and 1500 ms
    // leave Since at 1500, because 1100 ms passed before the third.
    if (!Reading.Last || now - *Reading.Last > Gap)
        Reading.Since = now;
    Reading.Last = now;
    if (loud)
        Reading.Loud = now;
}

void StreamMeter::Notice(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_ERROR:
        Fail();
        break;
    case GST_MESSAGE_TAG: {
        GstTagList* tags = nullptr;
        gst_message_parse_tag(message, &tags);
        gchar* title = nullptr;
        gchar* artist = nullptr;
        gst_tag_list_get_string(tags, GST_TAG_TITLE, &title);
        gst_tag_list_get_string(tags, GST_TAG_ARTIST, &artist);
        // Tags without a title leave the earlier title in place, and an empty artist adds no dash.
        // The strings are copies that g_free has to release.
        if (title != nullptr) {
            std::string text = title;
            if (artist != nullptr && *artist != '\0')
                text = std::string(artist) + " - " + text;
            std::lock_guard lock(Lock);
            Reading.Title = text;
        }
        g_free(title);
        g_free(artist);
        gst_tag_list_unref(tags);
        break;
    }
    default:
        break;
    }
}

void StreamMeter::Fail() {
    std::lock_guard lock(Lock);
    // Never cleared again: a failed or ended stream stays so for this meter.
    Reading.Failed = true;
}

StreamReading StreamMeter::Read() {
    std::lock_guard lock(Lock);
    return Reading;
}

} // namespace Platform

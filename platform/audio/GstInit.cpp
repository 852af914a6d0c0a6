#include "GstInit.h"

#include <gst/gst.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace Platform {

namespace {

// playbin takes the highest-ranked decoder. Debian ranks mpg123's MP3 decoder and libav's
// alike, so the tie goes by name to libav's, which decodes MP3 at about three times the CPU
// cost; rank mpg123's one above them. Only this process's registry changes.
void PreferMpg123() {
    GstRegistry* registry = gst_registry_get();
    GstPluginFeature* mpg123 = gst_registry_lookup_feature(registry, "mpg123audiodec");
    if (mpg123 == nullptr)
        return;
    guint highest = 0;
    for (const char* name : {"avdec_mp3", "avdec_mp3float"}) {
        if (GstPluginFeature* other = gst_registry_lookup_feature(registry, name)) {
            highest = std::max(highest, gst_plugin_feature_get_rank(other));
            gst_object_unref(other);
        }
    }
    if (gst_plugin_feature_get_rank(mpg123) <= highest)
        gst_plugin_feature_set_rank(mpg123, highest + 1);
    gst_object_unref(mpg123);
}

} // namespace

void EnsureGstInitialised() {
    // The once flag is process-wide on purpose: GStreamer itself is a process-wide library.
    static std::once_flag once;
    std::call_once(once, [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            std::string text = error != nullptr ? error->message : "unknown error";
            g_clear_error(&error);
            throw GstInitError("GStreamer initialisation failed: " + text);
        }
        PreferMpg123();
    });
}

} // namespace Platform

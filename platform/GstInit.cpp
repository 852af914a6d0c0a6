#include "GstInit.h"

#include <gst/gst.h>

#include <mutex>
#include <string>

namespace Platform {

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
    });
}

} // namespace Platform

#pragma once

#include <gst/gst.h>

namespace Platform {

// A GStreamer task pool that runs every task on a thread of its own, put in the background
// (LowerThreadPriority). The default pool hands its idle threads on to any pipeline of the
// process, so a lowered thread from it could end up streaming the music. A new reference.
GstTaskPool* NewBackgroundTaskPool();

} // namespace Platform

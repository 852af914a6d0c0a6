#pragma once

#include <gst/gst.h>

#include <memory>

namespace Platform {

// Where a pool's threads run: as the process does; below it but still on a busy machine
// (LowerThreadPriorityKeepingPace), for work judged by whether it keeps real time; or in the
// background (LowerThreadPriority), for work that may wait.
enum class TaskPriority { Normal, BelowMusic, Background };

// A GStreamer task pool that runs every task on a thread of its own, made with pthread_create
// when the task starts and joined when it is. The default pool hands its idle threads on to any
// pipeline of the process: a lowered thread from it could end up streaming the music, and the
// hand-over goes through GLib's own locks, which ThreadSanitizer does not see.
GstTaskPool* NewThreadPerTaskPool(TaskPriority priority);

struct TaskPoolRelease {
    void operator()(GstTaskPool* pool) const noexcept { gst_object_unref(pool); }
};
using TaskPoolPtr = std::unique_ptr<GstTaskPool, TaskPoolRelease>;

// For a bus sync handler: a task that `message` announces as created is given to `pool`, so that
// it starts there. The pool must outlive the pipeline.
void AdoptTask(GstMessage* message, GstTaskPool* pool) noexcept;

} // namespace Platform

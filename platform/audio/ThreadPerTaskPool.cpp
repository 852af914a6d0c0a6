/*
 * Implements a GStreamer task pool as a GObject subclass in which each pushed task gets its own
 * pthread. PushTask allocates a Task that is both the thread's argument and the handle GStreamer
 * later gives to JoinTask, which frees it. The priority is set on the pool and copied into each
 * task.
 */
#include "ThreadPerTaskPool.h"

#include "LowPriority.h"

#include <pthread.h>

namespace {

struct Task {
    GstTaskPoolFunction Function;
    gpointer Data;
    Platform::TaskPriority Priority;
    pthread_t Thread{};
};

// Lowers the priority from inside, since it applies to the calling thread, and before any work is
// done. Thread must not be read here: pthread_create may still be writing it.
void* RunTask(void* argument) {
    auto* task = static_cast<Task*>(argument);
    if (task->Priority == Platform::TaskPriority::Background)
        Platform::LowerThreadPriority();
    else if (task->Priority == Platform::TaskPriority::BelowMusic)
        Platform::LowerThreadPriorityKeepingPace();
    task->Function(task->Data);
    return nullptr;
}

} // namespace

// GObject's type macros expect C names.
extern "C" {

struct SonvexTaskPool {
    // Has to stay the first member, as the pool pointer is cast to this struct.
    GstTaskPool Parent;
    Platform::TaskPriority Priority;
};
struct SonvexTaskPoolClass {
    GstTaskPoolClass ParentClass;
};

G_DEFINE_TYPE(SonvexTaskPool, sonvex_task_pool, GST_TYPE_TASK_POOL)

static void PreparePool(GstTaskPool*, GError**) {}
static void CleanupPool(GstTaskPool*) {}

static gpointer PushTask(GstTaskPool* pool, GstTaskPoolFunction function, gpointer data,
                         GError** error) {
    auto* task = new Task{function, data, reinterpret_cast<SonvexTaskPool*>(pool)->Priority};
    if (pthread_create(&task->Thread, nullptr, &RunTask, task) != 0) {
        delete task;
        g_set_error(error, GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "no thread for a task");
        return nullptr;
    }
    return task;
}

// Waits until the task's function has returned; the handle is invalid afterwards.
static void JoinTask(GstTaskPool*, gpointer id) {
    auto* task = static_cast<Task*>(id);
    pthread_join(task->Thread, nullptr);
    delete task;
}

// The handle is freed by the join, which every task gets.
static void DisposeHandle(GstTaskPool*, gpointer) {}

static void sonvex_task_pool_class_init(SonvexTaskPoolClass* klass) {
    GstTaskPoolClass* pool = GST_TASK_POOL_CLASS(klass);
    pool->prepare = &PreparePool;
    pool->cleanup = &CleanupPool;
    pool->push = &PushTask;
    pool->join = &JoinTask;
    pool->dispose_handle = &DisposeHandle;
}

static void sonvex_task_pool_init(SonvexTaskPool* pool) {
    pool->Priority = Platform::TaskPriority::Normal;
}

} // extern "C"

namespace Platform {

GstTaskPool* NewThreadPerTaskPool(TaskPriority priority) {
    // Sinking the floating reference gives the caller one of its own, for TaskPoolRelease to drop.
    auto* pool = static_cast<SonvexTaskPool*>(
        gst_object_ref_sink(g_object_new(sonvex_task_pool_get_type(), nullptr)));
    pool->Priority = priority;
    return GST_TASK_POOL(pool);
}

void AdoptTask(GstMessage* message, GstTaskPool* pool) noexcept {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STREAM_STATUS)
        return;
    GstStreamStatusType type{};
    gst_message_parse_stream_status(message, &type, nullptr);
    const GValue* value = gst_message_get_stream_status_object(message);
    // Only the announcement of creation comes before the thread starts; a later one would be too
    // late to choose the pool.
    if (type == GST_STREAM_STATUS_TYPE_CREATE && value != nullptr && G_VALUE_HOLDS_OBJECT(value) &&
        GST_IS_TASK(g_value_get_object(value)))
        gst_task_set_pool(GST_TASK(g_value_get_object(value)), pool);
}

} // namespace Platform

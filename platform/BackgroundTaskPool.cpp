/*
 * A GStreamer task pool that gives each task a thread of its own, run at lowered priority.
 * PushTask starts the thread and returns the task record as its handle, and JoinTask waits for the
 * thread and frees the record.
 */
#include "BackgroundTaskPool.h"

#include "LowPriority.h"

#include <pthread.h>

namespace {

// Lives from push to join. RunTask leaves Thread alone, since the new thread may run before
// pthread_create has stored it.
struct BackgroundTask {
    GstTaskPoolFunction Function;
    gpointer Data;
    pthread_t Thread{};
};

void* RunTask(void* argument) {
    auto* task = static_cast<BackgroundTask*>(argument);
    // Done on the new thread itself, before any of the task's work.
    Platform::LowerThreadPriority();
    task->Function(task->Data);
    return nullptr;
}

} // namespace

// GObject's type macros expect C names.
extern "C" {

// The parent comes first, as GObject's casts between the two types require.
struct SonvexBackgroundPool {
    GstTaskPool Parent;
};
struct SonvexBackgroundPoolClass {
    GstTaskPoolClass ParentClass;
};

G_DEFINE_TYPE(SonvexBackgroundPool, sonvex_background_pool, GST_TYPE_TASK_POOL)

static void PreparePool(GstTaskPool*, GError**) {}
static void CleanupPool(GstTaskPool*) {}

static gpointer PushTask(GstTaskPool*, GstTaskPoolFunction function, gpointer data,
                         GError** error) {
    auto* task = new BackgroundTask{function, data};
    if (pthread_create(&task->Thread, nullptr, &RunTask, task) != 0) {
        delete task;
        g_set_error(error, GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "no thread for a task");
        return nullptr;
    }
    return task;
}

// Blocks until the task's function has returned; the id is invalid afterwards.
static void JoinTask(GstTaskPool*, gpointer id) {
    auto* task = static_cast<BackgroundTask*>(id);
    pthread_join(task->Thread, nullptr);
    delete task;
}

// The handle is freed by the join, which every task gets.
static void DisposeHandle(GstTaskPool*, gpointer) {}

static void sonvex_background_pool_class_init(SonvexBackgroundPoolClass* klass) {
    GstTaskPoolClass* pool = GST_TASK_POOL_CLASS(klass);
    pool->prepare = &PreparePool;
    pool->cleanup = &CleanupPool;
    pool->push = &PushTask;
    pool->join = &JoinTask;
    pool->dispose_handle = &DisposeHandle;
}

static void sonvex_background_pool_init(SonvexBackgroundPool*) {}

} // extern "C"

namespace Platform {

GstTaskPool* NewBackgroundTaskPool() {
    // A new GstObject carries a floating reference; sinking it gives the caller a reference of its
    // own to release.
    return GST_TASK_POOL(
        gst_object_ref_sink(g_object_new(sonvex_background_pool_get_type(), nullptr)));
}

} // namespace Platform

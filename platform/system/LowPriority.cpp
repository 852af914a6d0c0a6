#include "LowPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// From linux/ioprio.h, which Debian's headers do not ship for user space.
constexpr int IoprioWhoProcess = 1;
constexpr int IoprioClassIdle = 3;
constexpr int IoprioClassShift = 13;

} // namespace

namespace Platform {

void LowerThreadPriority() noexcept {
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    sched_param parameters{};
    ::sched_setscheduler(0, SCHED_IDLE, &parameters);
    ::setpriority(PRIO_PROCESS, thread, 19);
    ::syscall(SYS_ioprio_set, IoprioWhoProcess, 0, IoprioClassIdle << IoprioClassShift);
}

void LowerThreadPriorityKeepingPace() noexcept {
    // A tenth of a normal thread's share under load (nice 10), where SCHED_IDLE would get none.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
}

} // namespace Platform

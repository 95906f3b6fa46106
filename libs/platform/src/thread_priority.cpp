/*
 * Lowers the calling thread's CPU and I/O priority for background work and puts them back
 * afterwards. enter_background_mode returns the earlier state, which the caller keeps and hands to
 * leave_background_mode on the same thread, since both act on whichever thread calls them.
 * Niceness is lowered only when it could be raised again later; I/O priority is set to idle either
 * way. System failures come back as the errno text.
 */
#include "platform/thread_priority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tl::platform {

namespace {

// The I/O priority interface has no glibc wrapper; these are the kernel's values.
constexpr int ioprio_who_process = 1;
// An I/O priority value holds its class above the low 13 bits, so idle with level 0 is 3 << 13 =
// 24576.
constexpr int ioprio_class_shift = 13;
constexpr int ioprio_class_idle = 3;

// On Linux, niceness belongs to a thread, and PRIO_PROCESS with a thread id affects that thread
// alone.
int thread_id() { return static_cast<int>(::syscall(SYS_gettid)); }

// Must run directly after the failed call, before something else changes errno.
std::string message() { return std::strerror(errno); }

}  // namespace

ThreadPriority current_thread_priority() {
    ThreadPriority priority;
    errno = 0;
    priority.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread_id()));
    priority.io_priority =
        static_cast<int>(::syscall(SYS_ioprio_get, ioprio_who_process, thread_id()));
    return priority;
}

// RLIMIT_NICE allows a niceness down to 20 - limit: a limit of 20 allows 0, and 40 allows -20. A
// limit of 0 gives 20, above the highest niceness of 19, so nothing can be restored. Capping at 40
// also keeps the cast in range.
bool may_restore_nice(int nice, unsigned long long nice_limit, bool privileged) {
    if (privileged) return true;
    if (nice_limit == RLIM_INFINITY) return true;
    return 20 - static_cast<long long>(std::min<unsigned long long>(nice_limit, 40)) <= nice;
}

std::expected<ThreadPriority, std::string> enter_background_mode() {
    ThreadPriority before = current_thread_priority();
    rlimit limit{};
    // If the limit can't be read it counts as 0, the strictest case.
    const unsigned long long nice_limit =
        ::getrlimit(RLIMIT_NICE, &limit) == 0 ? limit.rlim_cur : 0;
    // Root stands for CAP_SYS_NICE here; a process given the capability alone is not told apart
    // and keeps its niceness.
    if (may_restore_nice(before.nice, nice_limit, ::geteuid() == 0)) {
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id()), 19) != 0)
            return std::unexpected(message());
        before.niced = true;
    }
    if (::syscall(SYS_ioprio_set, ioprio_who_process, thread_id(),
                  ioprio_class_idle << ioprio_class_shift) != 0)
        return std::unexpected(message());
    return before;
}

std::expected<void, std::string> leave_background_mode(ThreadPriority before) {
    // A negative value means the earlier I/O priority couldn't be read, so there is nothing to put
    // back. Likewise `niced` guards the niceness, which may never have been changed.
    if (before.io_priority >= 0 &&
        ::syscall(SYS_ioprio_set, ioprio_who_process, thread_id(), before.io_priority) != 0)
        return std::unexpected(message());
    if (before.niced &&
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id()), before.nice) != 0)
        return std::unexpected(message());
    return {};
}

}  // namespace tl::platform

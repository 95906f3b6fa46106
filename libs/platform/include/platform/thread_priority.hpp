// The background processing mode of the calling thread: what Windows gives with
// THREAD_MODE_BACKGROUND_BEGIN, here the niceness 19 and the idle I/O class.
#pragma once

#include <expected>
#include <string>

namespace tl::platform {

// What the thread ran at before it entered the background mode.
struct ThreadPriority {
    int nice = 0;
    int io_priority = 0;  // the ioprio_get value
    // Whether the niceness was raised (it is left alone where it could not be put back).
    bool niced = false;
};

// Whether a thread may lower its niceness back to `nice`: with CAP_SYS_NICE (`privileged`), or
// when RLIMIT_NICE's soft limit `nice_limit` allows it (the lowest niceness it allows is
// 20 - limit).
bool may_restore_nice(int nice, unsigned long long nice_limit, bool privileged);

// The calling thread's niceness and I/O priority.
ThreadPriority current_thread_priority();
// Lowers the calling thread to the idle I/O class and, where it can be put back afterwards, to
// niceness 19; answers what it ran at. A niceness that could not be put back would stay with
// a pool thread for good, so without the privilege only the I/O class is lowered. The failure
// is the system's message.
[[nodiscard]] std::expected<ThreadPriority, std::string> enter_background_mode();
// Puts back what enter_background_mode answered; the failure is the system's message.
[[nodiscard]] std::expected<void, std::string> leave_background_mode(ThreadPriority before);

}  // namespace tl::platform

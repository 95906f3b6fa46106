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
};

// The calling thread's niceness and I/O priority.
ThreadPriority current_thread_priority();
// Lowers the calling thread to niceness 19 and the idle I/O class; answers what it ran at.
// The failure is the system's message.
std::expected<ThreadPriority, std::string> enter_background_mode();
// Puts back what enter_background_mode answered. Raising the niceness again needs the
// privilege of RLIMIT_NICE or CAP_SYS_NICE; without it the failure is the system's message.
std::expected<void, std::string> leave_background_mode(ThreadPriority before);

}  // namespace tl::platform

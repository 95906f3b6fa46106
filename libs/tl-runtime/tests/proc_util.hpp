// Facts about the calling thread as /proc tells them.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace tl::runtime::testing {

inline long current_tid() {
    return static_cast<long>(::syscall(SYS_gettid));
}

// The name /proc gives the calling thread.
inline std::string proc_thread_name() {
    std::ifstream in("/proc/self/task/" + std::to_string(current_tid()) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Bytes between the start of the mapping that holds `address` and `address`: for a local
// variable of a thread, the stack below it. The guard page below a thread's stack is a mapping
// of its own, so the neighbouring mapping cannot merge in from below.
inline std::uint64_t proc_stack_below(const void* address) {
    auto at = reinterpret_cast<std::uint64_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        fields >> range;
        auto dash = range.find('-');
        auto begin = std::stoull(range.substr(0, dash), nullptr, 16);
        auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (begin <= at && at < end) return at - begin;
    }
    return 0;
}

// The stack below the caller, measured in a frame of its own: called from a coroutine, whose
// locals the compiler may keep in the coroutine's frame on the heap.
[[gnu::noinline]] inline std::uint64_t stack_below_here() {
    volatile int local = 0;
    return proc_stack_below(const_cast<int*>(&local));
}

}  // namespace tl::runtime::testing

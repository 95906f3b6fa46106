// Time and peak memory of one run of a reader, as the format benchmarks take them.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace qm::bench {

inline std::size_t resident_bytes() {
    std::ifstream in("/proc/self/statm");
    std::size_t pages = 0, rss = 0;
    in >> pages >> rss;
    return rss * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

struct Side {
    double seconds = 0;
    double peak_mb = 0;
    Side& operator+=(const Side& o) {
        seconds += o.seconds;
        peak_mb = std::max(peak_mb, o.peak_mb);
        return *this;
    }
};

// Times `f` while a sampler thread watches the resident size every millisecond: the peak is
// what `f` added on top of what was resident before it started.
template <class F>
Side measure(F&& f) {
    const std::size_t before = resident_bytes();
    std::atomic<bool> running{true};
    std::atomic<std::size_t> peak{before};
    std::thread sampler([&] {
        while (running.load()) {
            const std::size_t now = resident_bytes();
            if (now > peak.load()) peak.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    f();
    const auto t1 = Clock::now();
    running = false;
    sampler.join();
    return {std::chrono::duration<double>(t1 - t0).count(), double(peak.load() - before) / 1e6};
}

// Runs `f` in a child process, so that no reader inherits another's freed but resident memory:
// the peak is the child's highest resident size less what it held when it started. `f` must
// not need to hand anything back.
template <class F>
Side measure_apart(F&& f) {
    malloc_trim(0);
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::size_t before = resident_bytes();
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        f();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const double result[2] = {seconds, double(before)};
        (void)!write(fds[1], result, sizeof result);
        _exit(0);
    }
    close(fds[1]);
    double result[2] = {0, 0};
    (void)!read(fds[0], result, sizeof result);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {result[0], std::max(0.0, double(usage.ru_maxrss) * 1024.0 - result[1]) / 1e6};
}

}  // namespace qm::bench

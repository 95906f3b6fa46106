// Cancelling a running Boolean: the evaluation runs on a thread, the probe waits until the
// engine reports that the wanted pairwise Boolean has started (no sleeps), cancels, and
// measures how long the evaluation takes to return, on the evaluating thread's clock reading:
// the join that follows waits for the thread's exit as well (oneTBB lets go of its arena
// there, while the workers still spin in it), which is the probe's cost, not the engine's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

#include "node.hpp"
#include "tl-solid/solid.hpp"

namespace tl::solid::test {

struct CancelOutcome {
    bool finished_first = false;  // the evaluation ended before the cancel could be issued
    Status status = Status::NoError;
    double milliseconds = 0;  // from the cancel to the return
};

// Cancels `solid`'s evaluation once `pairs` pairwise Booleans of it have started, and then
// `delay_ms` more milliseconds have passed (0: at once).
inline CancelOutcome cancel_after(const Solid& solid, std::uint64_t pairs, double delay_ms = 0) {
    ExecutionContext context;
    const Solid under = solid.with_context(context);
    const std::uint64_t before = detail::boolean_pairs_started.load();
    std::atomic<bool> returned{false};
    std::chrono::steady_clock::time_point end;
    auto done = std::async(std::launch::async, [&] {
        const Status s = under.status();
        end = std::chrono::steady_clock::now();
        returned.store(true);
        return s;
    });
    while (detail::boolean_pairs_started.load() - before < pairs && !returned.load())
        std::this_thread::yield();
    const auto started = std::chrono::steady_clock::now();
    while (delay_ms > 0 && !returned.load() &&
           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                   .count() < delay_ms)
        std::this_thread::yield();
    CancelOutcome out;
    out.finished_first = returned.load();
    const auto start = std::chrono::steady_clock::now();
    context.cancel();
    out.status = done.get();
    out.milliseconds =
        out.finished_first ? 0 : std::chrono::duration<double, std::milli>(end - start).count();
    return out;
}

}  // namespace tl::solid::test

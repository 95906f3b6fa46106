// Data-parallel loops on the process's oneTBB pool, shaped so results never depend on the
// number of threads: work is cut into blocks fixed by the size and grain alone, each block's
// result goes to its own slot, and reductions join the blocks in block order.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "tl-parallel/pool_hand_over.hpp"

namespace tl::parallel {

// A cancellation check shared by the loops of one piece of work: a flag someone else may set.
// A default one never fires.
class Cancel {
  public:
    Cancel() = default;
    explicit Cancel(const std::atomic<bool>* flag) : flag_(flag) {}
    bool operator()() const { return flag_ && flag_->load(std::memory_order_relaxed); }

  private:
    const std::atomic<bool>* flag_ = nullptr;
};

// Below this many elements a loop runs inline: the pool's overhead would dominate.
inline constexpr std::size_t kParallelThreshold = 1u << 14;

namespace detail {

// step(0) .. step(count - 1) on the pool, with a look at `cancel` before each; a stop seen on
// one thread ends the others at their next step. False when cancelled.
template <class Step, class Partitioner>
bool on_pool(std::size_t count, const Cancel& cancel, Step&& step, const Partitioner& partitioner) {
    std::atomic<bool> stopped{false};
    const PoolHandOver hand_over;
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, count, 1),
        [&](const tbb::blocked_range<std::size_t>& r) {
            const auto in_task = hand_over.task();
            for (std::size_t i = r.begin(); i != r.end(); ++i) {
                if (stopped.load(std::memory_order_relaxed)) return;
                if (cancel()) {
                    stopped.store(true, std::memory_order_relaxed);
                    return;
                }
                step(i);
            }
        },
        partitioner);
    hand_over.joined();
    return !stopped.load();
}

}  // namespace detail

// Runs body(begin, end) over [0, n) in blocks of `grain`, on the shared pool when n reaches
// `threshold` and there are two blocks or more, else in order on the calling thread. Blocks are
// fixed by n and grain alone, so per-block results are the same on any number of threads.
// Returns false when `cancel` fired (checked before every block); some blocks then never ran.
template <class Body>
bool parallel_blocks(std::size_t n, std::size_t grain, const Cancel& cancel, Body&& body,
                     std::size_t threshold = kParallelThreshold) {
    if (n == 0) return !cancel();
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t blocks = (n + grain - 1) / grain;
    if (n < threshold || blocks == 1) {
        for (std::size_t b = 0; b < blocks; ++b) {
            if (cancel()) return false;
            body(b * grain, std::min(n, (b + 1) * grain));
        }
        return true;
    }
    return detail::on_pool(
        blocks, cancel, [&](std::size_t b) { body(b * grain, std::min(n, (b + 1) * grain)); },
        tbb::auto_partitioner());
}

// parallel_blocks for loops whose elements each cost far more than the pool's overhead (a
// collider query, a face's retriangulation, a ray per triangle): on the pool whenever there are
// two blocks.
template <class Body>
bool parallel_costly_blocks(std::size_t n, std::size_t grain, const Cancel& cancel, Body&& body) {
    return parallel_blocks(n, grain, cancel, std::forward<Body>(body), 0);
}

// body(begin, end) for the blocks of `grain` of [0, n), each a task of its own on the pool,
// handed out `run` elements at a time, with ask() called on the calling thread before each run
// goes out. The next run goes out while the one before it is still being worked, so the pool
// does not drain at every ask; no more than two runs are ever out. When ask() answers true, the
// blocks not yet started are skipped and, once the started ones have finished, false is
// returned. The blocks are fixed by n and grain alone; `run` is taken down to a multiple of
// the grain (at least one block).
//
// The blocks are single tasks rather than a loop per run: a loop's first task would be the next
// one the calling thread takes while it waits for the run before, and it would not come back to
// ask until that whole loop was done.
template <class Ask, class Body>
bool parallel_runs_asking(std::size_t n, std::size_t run, std::size_t grain, Ask&& ask,
                          Body&& body) {
    grain = std::max<std::size_t>(grain, 1);
    run = std::max(run / grain, std::size_t{1}) * grain;
    std::atomic<bool> stopped{false};
    std::array<tbb::task_group, 2> out;
    std::array<std::optional<PoolHandOver>, 2> hand_over;
    for (std::size_t k = 0, begin = 0; begin < n; ++k, begin += run) {
        if (ask()) {
            stopped.store(true, std::memory_order_relaxed);
            break;
        }
        const std::size_t end = std::min(n, begin + run);
        const PoolHandOver& handed = hand_over[k % 2].emplace();
        for (std::size_t b = begin; b < end; b += grain) {
            out[k % 2].run([&, b] {
                const auto in_task = handed.task();
                if (!stopped.load(std::memory_order_relaxed)) body(b, std::min(n, b + grain));
            });
        }
        if (k > 0) out[(k - 1) % 2].wait();
    }
    for (auto& group : out) group.wait();
    // The hand-overs' destructors tell of the joins, before anything that follows.
    return !stopped.load(std::memory_order_relaxed);
}

// task(i) for every i in [0, n), each its own task on the pool (when n ≥ 2), for tasks of
// their own weight that may differ widely in cost: a part's evaluation, a layer's
// polygonisation, a region's mesh. No two indices share a task, so a slow one never holds up
// the next. Each task writes its own slot; the caller reads the slots in index order. False
// when cancelled (checked before every task).
template <class Task>
bool parallel_tasks(std::size_t n, const Cancel& cancel, Task&& task) {
    if (n < 2) {
        if (cancel()) return false;
        if (n == 1) task(std::size_t{0});
        return true;
    }
    return detail::on_pool(n, cancel, task, tbb::simple_partitioner());
}

// The same for work that is not cancelled.
template <class Task>
void parallel_tasks(std::size_t n, Task&& task) {
    parallel_tasks(n, Cancel(), std::forward<Task>(task));
}

// f(i) for every i in [0, n), in blocks of `grain` as parallel_blocks cuts them, for cheap
// elements that each write only their own outputs.
template <class F>
bool parallel_elements(std::size_t n, std::size_t grain, const Cancel& cancel, F&& f) {
    return parallel_blocks(n, grain, cancel, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) f(i);
    });
}

// The same for work that is not cancelled.
template <class F>
void parallel_elements(std::size_t n, std::size_t grain, F&& f) {
    parallel_elements(n, grain, Cancel(), std::forward<F>(f));
}

// Two pieces of work side by side, both finished on return. A loop of two tasks rather than
// oneTBB's parallel_invoke: that one keeps references to its functions where they were built,
// so a task would read them before it could be told of the hand-over; a loop's body is copied
// by the pool.
template <class F, class G>
void parallel_invoke(F&& f, G&& g) {
    parallel_tasks(2, [&](std::size_t k) {
        if (k == 0)
            f();
        else
            g();
    });
}

// The same for two pieces of work over some n elements: below kParallelThreshold, f and then g
// on the calling thread, where waking the pool would cost more than the overlap saves.
template <class F, class G>
void parallel_invoke(std::size_t n, F&& f, G&& g) {
    if (n < kParallelThreshold) {
        f();
        g();
        return;
    }
    parallel_invoke(std::forward<F>(f), std::forward<G>(g));
}

// fold(begin, end, identity) for each block of [0, n) of `grain` (as parallel_blocks cuts them),
// the block results then joined left to right from `identity` on the calling thread. For an
// associative fold and join (counts, unions of boxes, a min or max that keeps the first of
// equals) the result is that of one serial fold, on any number of threads; a floating-point sum
// is exact to the bit at a given grain, not equal to the serial one.
template <class T, class Fold, class Join>
T reduce_blocks(std::size_t n, std::size_t grain, const T& identity, Fold&& fold, Join&& join,
                std::size_t threshold = kParallelThreshold) {
    grain = std::max<std::size_t>(grain, 1);
    std::vector<std::optional<T>> partial((n + grain - 1) / grain);
    parallel_blocks(
        n, grain, Cancel(),
        [&](std::size_t b, std::size_t e) { partial[b / grain].emplace(fold(b, e, identity)); },
        threshold);
    T total = identity;
    for (auto& p : partial) total = join(std::move(total), std::move(*p));
    return total;
}

// The deterministic reduction of oneTBB over [first, last), to the bit: the range is halved
// (the left half [first, middle), middle = first + (last - first) / 2) until its pieces hold at
// most `grain`, each piece folded from `identity` and the halves joined up the tree, so the bits
// of a floating-point sum are fixed by the range and grain alone. For figures whose bits that
// tree already fixes. Written here rather than called, since oneTBB copies `identity` on the
// worker before any of our code runs there, where ThreadSanitizer cannot see it handed over.
template <class Index, class T, class Fold, class Join>
T deterministic_reduce(Index first, Index last, Index grain, const T& identity, Fold&& fold,
                       Join&& join) {
    if (!(grain < last - first)) return fold(first, last, T(identity));
    const Index middle = first + (last - first) / 2u;
    std::optional<T> left, right;
    parallel_invoke(
        [&] { left.emplace(deterministic_reduce(first, middle, grain, identity, fold, join)); },
        [&] { right.emplace(deterministic_reduce(middle, last, grain, identity, fold, join)); });
    return join(std::move(*left), std::move(*right));
}

// Sum of f(i) over [0, n), added in fixed blocks and then in block order: the same bits on any
// number of threads.
template <class F>
double deterministic_sum(std::size_t n, F&& f) {
    return reduce_blocks(
        n, 4096, 0.0,
        [&](std::size_t b, std::size_t e, double s) {
            for (std::size_t i = b; i < e; ++i) s += f(i);
            return s;
        },
        [](double a, double b) { return a + b; });
}

// A pass over n elements in a few fixed runs on the pool (up to 8, of at least `least` each,
// fixed by n and `least` alone), for passes whose runs each keep a count per key and so list
// what they find in element order on any number of threads. A pass whose elements cost more
// than a count takes a smaller `least`.
struct FixedRuns {
    std::size_t n, count, per_run;
    explicit FixedRuns(std::size_t size, std::size_t least = 16384)
        : n(size),
          count(std::clamp<std::size_t>(size / std::max<std::size_t>(least, 1), 1, 8)),
          per_run((size + count - 1) / count) {}

    // Calls body(run, element) for every element, each run in order on one thread, with a look
    // at the context every 64k elements. False when cancelled.
    template <class Body>
    bool each(const Cancel& cancel, Body&& body) const {
        std::atomic<bool> stopped{false};
        return parallel_costly_blocks(count, 1, cancel,
                                      [&](std::size_t r, std::size_t) {
                                          const std::size_t b = r * per_run,
                                                            e = std::min(n, b + per_run);
                                          for (std::size_t k = b; k < e; ++k) {
                                              if (((k - b) & 0xFFFF) == 0xFFFF && cancel()) {
                                                  stopped.store(true, std::memory_order_relaxed);
                                                  return;
                                              }
                                              body(r, k);
                                          }
                                      }) &&
               !stopped.load();
    }
};

// Where each block of a pass over [0, n) in blocks of `grain` starts in an output the blocks
// fill in order, when count(b, e) is how many elements block [b, e) puts out: the counts are
// taken on the pool, and the last entry is the total. Nothing when cancelled.
template <class Count>
std::optional<std::vector<std::size_t>> block_starts(std::size_t n, std::size_t grain,
                                                     const Cancel& cancel, Count&& count) {
    grain = std::max<std::size_t>(grain, 1);
    std::vector<std::size_t> start((n + grain - 1) / grain + 1, 0);
    if (!parallel_blocks(n, grain, cancel,
                         [&](std::size_t b, std::size_t e) { start[b / grain + 1] = count(b, e); }))
        return std::nullopt;
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    return start;
}

}  // namespace tl::parallel

// Data-parallel loops on the process's oneTBB pool, shaped so results never depend on the
// number of threads.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace tl::solid::detail {

// A cancellation check shared by the loops of one evaluation.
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

// Runs body(begin, end) over [0, n) in blocks of `grain`, on the shared pool when n is large.
// Blocks are fixed by n and grain alone, so per-block results are the same on any number of
// threads. Returns false when `cancel` fired (checked before every block).
template <class Body>
bool parallel_blocks(std::size_t n, std::size_t grain, const Cancel& cancel, Body&& body) {
    if (n == 0) return !cancel();
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t blocks = (n + grain - 1) / grain;
    if (n < kParallelThreshold || blocks == 1) {
        for (std::size_t b = 0; b < blocks; ++b) {
            if (cancel()) return false;
            body(b * grain, std::min(n, (b + 1) * grain));
        }
        return true;
    }
    std::atomic<bool> stopped{false};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t b = r.begin(); b != r.end(); ++b) {
                              if (stopped.load(std::memory_order_relaxed)) return;
                              if (cancel()) {
                                  stopped.store(true, std::memory_order_relaxed);
                                  return;
                              }
                              body(b * grain, std::min(n, (b + 1) * grain));
                          }
                      });
    return !stopped.load();
}

// Sum of f(i) over [0, n), added in fixed blocks and then in block order: the same bits on any
// number of threads.
template <class F>
double deterministic_sum(std::size_t n, F&& f) {
    constexpr std::size_t kBlock = 4096;
    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    std::vector<double> partial(blocks, 0.0);
    parallel_blocks(n, kBlock, Cancel(), [&](std::size_t begin, std::size_t end) {
        double s = 0;
        for (std::size_t i = begin; i < end; ++i) s += f(i);
        partial[begin / kBlock] = s;
    });
    double total = 0;
    for (double s : partial) total += s;
    return total;
}

}  // namespace tl::solid::detail

// A cancellable execution context for solid work.
#pragma once

#include <atomic>
#include <memory>

namespace tl::solid {

// A shared cancellation flag. Copies share one flag; `cancel` may be called from any thread at
// any time and is permanent. Work that runs under a cancelled context stops at its next check
// (every few thousand elements of any long loop) and reports `Status::Cancelled`.
class ExecutionContext {
  public:
    // A fresh context, not cancelled.
    ExecutionContext() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool is_cancelled() const { return flag_->load(std::memory_order_relaxed); }

    friend bool operator==(const ExecutionContext& a, const ExecutionContext& b) {
        return a.flag_ == b.flag_;
    }

    // The flag itself, for the engine's loops.
    const std::atomic<bool>* flag() const { return flag_.get(); }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace tl::solid

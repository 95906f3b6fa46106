// Locks and once-only cells for state shared between threads.
//
// `Mutex<T>` is the lock of every shared member: held for a short section and never across a
// wait. A holder that fails (an exception leaves the section) poisons it, and every later
// `lock()` throws `PoisonedLock`, an internal fault: the data may be half-changed and nothing
// may go on using it. The waits of this library (`sleep_for`, blocking jobs, semaphores,
// wake-ups) refuse to start while the waiting thread holds a `Mutex` guard.
//
// A `Mutex` may carry a `LockRank`, its place in the program's lock order: a thread holding a
// ranked lock takes only locks of a higher rank. Builds that run tests (QM_DEBUG_CHECKS)
// check it at every `lock()`, before the wait, and throw `LockOrderViolation` naming both
// locks, so that an order that could deadlock fails the first test that takes it.
#pragma once

#include <atomic>
#include <memory>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tl::runtime {

// Thrown by `Mutex::lock` when an earlier holder failed inside its section.
class PoisonedLock : public std::logic_error {
  public:
    PoisonedLock() : std::logic_error("a lock was left poisoned by a failure of its holder") {}
};

// Thrown by a wait that starts while the thread holds a `Mutex` guard.
class LockHeldAcrossWait : public std::logic_error {
  public:
    LockHeldAcrossWait() : std::logic_error("a lock was held across a wait") {}
};

// Thrown, in builds that check the lock order, by a `lock()` that would break it.
class LockOrderViolation : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// A lock's place in the order (higher is taken later) and its name for the violation's text.
// Rank 0 stands outside the order.
struct LockRank {
    int rank = 0;
    const char* name = "";
};

namespace detail {
// Guards of `Mutex` that the calling thread holds.
int& held_locks();
// Throws LockHeldAcrossWait when the calling thread holds a guard.
void check_no_lock_held();
#if QM_DEBUG_CHECKS
// Throws LockOrderViolation unless every ranked lock the thread holds ranks below `taken`.
void enter_rank(const LockRank& taken);
void leave_rank(const LockRank& left);
#endif
}  // namespace detail

template <class T>
class Mutex {
  public:
    class Guard {
      public:
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_)
                owner_->poisoned_.store(true, std::memory_order_relaxed);
            --detail::held_locks();
#if QM_DEBUG_CHECKS
            if (owner_->rank_.rank != 0) detail::leave_rank(owner_->rank_);
#endif
            owner_->mutex_.unlock();
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

      private:
        friend class Mutex;
        explicit Guard(Mutex* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {
            ++detail::held_locks();
        }
        Mutex* owner_;
        int exceptions_;
    };

    Mutex() = default;
    explicit Mutex(T value) : value_(std::move(value)) {}
    explicit Mutex(LockRank rank) : rank_(rank) {}
    Mutex(LockRank rank, T value) : rank_(rank), value_(std::move(value)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Blocks until the lock is free. Throws PoisonedLock when a holder failed.
    [[nodiscard]] Guard lock() {
#if QM_DEBUG_CHECKS
        if (rank_.rank != 0) detail::enter_rank(rank_);
#endif
        mutex_.lock();
        if (poisoned_.load(std::memory_order_relaxed)) {
#if QM_DEBUG_CHECKS
            if (rank_.rank != 0) detail::leave_rank(rank_);
#endif
            mutex_.unlock();
            throw PoisonedLock();
        }
        return Guard(this);
    }
    // Takes the lock only when it is free at once; null when another thread holds it. Throws
    // PoisonedLock when a holder failed.
    [[nodiscard]] std::unique_ptr<Guard> try_lock() {
        if (!mutex_.try_lock()) return nullptr;
        if (poisoned_.load(std::memory_order_relaxed)) {
            mutex_.unlock();
            throw PoisonedLock();
        }
        return std::unique_ptr<Guard>(new Guard(this));
    }
    bool poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

  private:
    LockRank rank_;
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

// A value set at most once, then read without a lock. Several threads may race to fill it:
// exactly one value is kept and the others are dropped.
template <class T>
class OnceCell {
  public:
    OnceCell() = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;

    // The value, or null while the cell is empty.
    const T* get() const { return set_.load(std::memory_order_acquire) ? &*value_ : nullptr; }
    // Fills an empty cell and answers true; answers false (dropping `value`) when it was full.
    bool set(T value) {
        std::lock_guard lock(mutex_);
        if (set_.load(std::memory_order_relaxed)) return false;
        value_.emplace(std::move(value));
        set_.store(true, std::memory_order_release);
        return true;
    }
    // The value, computing it with `make` when the cell is empty. `make` runs without a lock,
    // so concurrent first callers may each run it; the first to finish fills the cell.
    template <class F>
    const T& get_or_init(F&& make) {
        if (const T* v = get()) return *v;
        set(std::forward<F>(make)());
        return *get();
    }

  private:
    std::mutex mutex_;
    std::atomic<bool> set_{false};
    std::optional<T> value_;
};

}  // namespace tl::runtime

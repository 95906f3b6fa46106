#pragma once
// oneTBB is built without ThreadSanitizer, so the pool's hand-over of work to its threads and the
// join that returns it are invisible there: every read of the loop's inputs on a worker and of its
// results after the loop would read as a race. A PoolHandOver tells ThreadSanitizer about those two
// edges of one parallel loop and nothing more, so races between the loop's tasks stay visible.
// Outside a ThreadSanitizer build it does nothing.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TL_POOL_HAND_OVER_VISIBLE 1
#include <sanitizer/tsan_interface.h>
#endif
#endif

namespace tl {

class PoolHandOver {
  public:
    // Made before the loop: what the caller wrote so far is handed to every task.
    PoolHandOver() { release(&fork_); }
    PoolHandOver(const PoolHandOver&) = delete;
    PoolHandOver& operator=(const PoolHandOver&) = delete;
    // Also on the way out of an exception, before the results are destroyed.
    ~PoolHandOver() { joined(); }

    // Held for the whole of one task's body.
    class Task {
      public:
        explicit Task(const PoolHandOver& loop) : loop_(loop) { acquire(&loop_.fork_); }
        Task(const Task&) = delete;
        Task& operator=(const Task&) = delete;
        ~Task() { release(&loop_.join_); }

      private:
        const PoolHandOver& loop_;
    };
    Task task() const { return Task(*this); }

    // Called once the loop has returned: every task's writes are seen by the caller.
    void joined() const { acquire(&join_); }

  private:
    static void release([[maybe_unused]] const char* token) {
#ifdef TL_POOL_HAND_OVER_VISIBLE
        __tsan_release(const_cast<char*>(token));
#endif
    }
    static void acquire([[maybe_unused]] const char* token) {
#ifdef TL_POOL_HAND_OVER_VISIBLE
        __tsan_acquire(const_cast<char*>(token));
#endif
    }

    char fork_ = 0;
    char join_ = 0;
};

}  // namespace tl

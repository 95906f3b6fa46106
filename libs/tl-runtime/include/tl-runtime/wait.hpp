// What tasks wait on: a counting semaphore and a one-permit wake-up. Both suspend the task,
// never the thread, and hand out in the order the waits began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace tl::runtime {

// A semaphore of a fixed number of permits (`Desktop`'s save permit and its async locks have
// one). A released permit goes straight to the longest waiter, so `try_acquire` never takes it
// from under a waiting task.
class Semaphore {
  public:
    class Permit {
      public:
        Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { release(); }

      private:
        friend class Semaphore;
        explicit Permit(Semaphore* owner) : owner_(owner) {}
        void release() {
            if (owner_) std::exchange(owner_, nullptr)->release();
        }
        Semaphore* owner_;
    };

    explicit Semaphore(std::size_t permits) : available_(permits) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // A permit at once, or none when all are taken. Never waits.
    std::optional<Permit> try_acquire();
    // Waits for a permit; the wait cannot be cancelled. Refuses to start while the thread
    // holds a `Mutex` guard.
    boost::asio::awaitable<Permit> acquire();
    std::size_t available() const;

  private:
    struct Waiter {
        boost::asio::any_io_executor executor;
        boost::asio::any_completion_handler<void(Permit)> handler;
    };
    void release();
    void enqueue(Waiter waiter);

    mutable std::mutex mutex_;
    std::size_t available_;
    std::deque<Waiter> waiters_;
};

// A wake-up with one stored permit: `notify_one` wakes one waiting task or, when none waits,
// stores the permit so that the next `notified` returns at once. Further notifications while a
// permit is stored change nothing. A waiting `notified` can be cancelled (for instance by
// `notified() || sleep_for(...)`); a wait cancelled before it was woken consumes nothing.
class Notify {
  public:
    Notify() = default;
    Notify(const Notify&) = delete;
    Notify& operator=(const Notify&) = delete;

    void notify_one();
    // Returns when notified; throws boost::system::system_error (operation aborted) when the
    // wait was cancelled.
    boost::asio::awaitable<void> notified();

  private:
    struct Waiter {
        std::uint64_t id;
        boost::asio::any_io_executor executor;
        boost::asio::any_completion_handler<void(boost::system::error_code)> handler;
    };
    void enqueue(Waiter waiter);
    void cancel(std::uint64_t id);

    std::mutex mutex_;
    bool permit_ = false;
    std::uint64_t next_id_ = 0;
    std::deque<Waiter> waiters_;
};

}  // namespace tl::runtime

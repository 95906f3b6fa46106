// The async runtime: a pool of worker threads running tasks (C++20 coroutines on Boost.Asio),
// timers, and the blocking pool for work that blocks a thread.
//
// Tasks must not block: anything that waits on files, the kernel, rendering or a system
// service goes to `spawn_blocking`. Primitives that tasks wait on (semaphores, wake-ups,
// job handles) must not outlive the runtime whose tasks wait on them.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "tl-runtime/blocking.hpp"
#include "tl-runtime/thread.hpp"

namespace tl::runtime {

namespace asio = boost::asio;

class Runtime {
  public:
    struct Options {
        std::size_t workers = 0;  // 0: one per core, at least 2
        std::size_t worker_stack_bytes = std::size_t{2} << 20;
        std::string worker_name = "tl-async";
        BlockingPool::Options blocking;
    };

    Runtime();
    explicit Runtime(Options options);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    // Drops blocking jobs that have not started, waits for the running ones, then stops the
    // workers; tasks still suspended are destroyed without resuming.
    ~Runtime();

    asio::io_context::executor_type executor() { return io_.get_executor(); }

    // ---- tasks ---------------------------------------------------------------------------
    // Starts `task` on the workers and returns at once. A failure escaping the task is written
    // to the error stream ("Quillmere: a task failed: ...") and goes no further. Give the
    // coroutine what it uses as parameters: the captures of a lambda coroutine die with the
    // lambda, which here is before the task runs.
    void spawn(asio::awaitable<void> task);

    // Runs `task` on the workers and blocks the calling thread (never a worker) until it ends;
    // a failure escaping it is rethrown here. For the edges of the program and for tests.
    template <class T>
    T block_on(asio::awaitable<T> task) {
        check_not_worker();
        std::promise<T> done;
        auto result = done.get_future();
        asio::co_spawn(io_, std::move(task), [&done](std::exception_ptr failure, auto... value) {
            if (failure)
                done.set_exception(failure);
            else
                done.set_value(std::move(value)...);
        });
        return result.get();
    }

    // ---- blocking work -------------------------------------------------------------------
    // Hands `body` (a callable owning its inputs) to the blocking pool; see blocking.hpp.
    template <class F>
    auto spawn_blocking(F body) {
        return blocking_.submit(std::move(body));
    }
    BlockingPool& blocking_pool() { return blocking_; }

  private:
    // block_on on a worker would wait for work that only that worker could do.
    static void check_not_worker();

    Options options_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> keep_running_;
    std::vector<Thread> workers_;
    BlockingPool blocking_;
};

// Suspends the calling task for `duration` (no thread is held).
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

}  // namespace tl::runtime

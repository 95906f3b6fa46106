/*
 * Owns the io_context, the threads that run it and the pool for blocking work. The constructor
 * starts the workers, and keep_running_ holds their io_.run() open while there is nothing to do.
 * Tasks given to spawn run on these workers, and a failure that leaves one is printed to stderr.
 * Teardown has a fixed order: blocking pool, work guard, io_context, then the joins.
 */
#include "tl-runtime/runtime.hpp"

#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tl::runtime {

namespace {

// Set per thread and not per Runtime, so check_not_worker also throws on a worker of another
// Runtime.
thread_local bool on_worker = false;

std::size_t default_workers() {
    // May be 0 when the count is unknown; that and a single core both give two workers.
    auto cores = std::thread::hardware_concurrency();
    return cores < 2 ? 2 : cores;
}

}  // namespace

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options)
    : options_(std::move(options)),
      io_(),
      keep_running_(io_.get_executor()),
      blocking_(options_.blocking) {
    std::size_t count = options_.workers ? options_.workers : default_workers();
    for (std::size_t i = 0; i < count; ++i) {
        auto worker = spawn_thread(options_.worker_name, options_.worker_stack_bytes, [this] {
            on_worker = true;
            io_.run();
        });
        if (!worker) {
            // Without workers no task could run: an internal fault of the start-up.
            if (workers_.empty())
                throw std::runtime_error("could not start the async runtime: " + worker.error());
            break;
        }
        workers_.push_back(std::move(*worker));
    }
}

Runtime::~Runtime() {
    // The blocking pool first, while the workers can still deliver its results; jobs that
    // tasks submit from now on are dropped.
    blocking_.shutdown();
    keep_running_.reset();
    // Makes run() return even when tasks are still suspended; these are not finished first.
    io_.stop();
    for (auto& worker : workers_) (void)worker.join();
}

void Runtime::check_not_worker() {
    if (on_worker) throw std::logic_error("block_on was called on a worker of the runtime");
}

void Runtime::spawn(asio::awaitable<void> task) {
    asio::co_spawn(io_, std::move(task), [](std::exception_ptr failure) {
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            std::string message = current_exception_message();
            std::fputs(fmt::format("Quillmere: a task failed: {}\n",
                                   message.empty() ? "unknown failure" : message)
                           .c_str(),
                       stderr);
        }
    });
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    detail::check_no_lock_held();
    // The timer lives in the coroutine frame, so it lasts until the wait completes.
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace tl::runtime

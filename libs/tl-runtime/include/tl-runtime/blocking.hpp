// Blocking jobs: work that may block a thread (files, rendering, builds, the credential store)
// handed from a task to the runtime's blocking pool.
//
// A job owns everything it uses, runs exactly once and produces one value. Once started it runs
// to its end even when nobody awaits its handle any longer; the value is then dropped. Stopping
// early is the job's own business (a cancel check it passes on). A job that ends abnormally
// gives its awaiter a `JobError` instead of a value.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tl-runtime/sync.hpp"
#include "tl-runtime/thread.hpp"

namespace tl::runtime {

// The one-line description of a job that ended abnormally, as the page receives it:
// "task {id} was cancelled" (the runtime dropped it before it ran), "task {id} panicked"
// (a failure without a message) or "task {id} panicked with message {message}".
struct JobError {
    std::string text;
    friend bool operator==(const JobError&, const JobError&) = default;
};

template <class T>
using JobResult = std::expected<T, JobError>;

namespace detail {

std::uint64_t next_job_id();
JobError job_cancelled(std::uint64_t id);
// For use inside a catch block: the description of the failure being handled.
JobError job_failed(std::uint64_t id);

// A queued job, type-erased for the pool.
struct QueuedJob {
    virtual ~QueuedJob() = default;
    virtual void run() noexcept = 0;   // runs the job and delivers its value
    virtual void drop() noexcept = 0;  // the pool gives up on it: deliver "was cancelled"
};

// Where a job's result meets its awaiter, whichever comes first.
template <class T>
class JobSlot {
  public:
    struct Handler {
        boost::asio::any_io_executor executor;
        boost::asio::any_completion_handler<void(JobResult<T>)> handler;
    };

    void deliver(JobResult<T> result) {
        std::optional<Handler> waiting;
        {
            std::lock_guard lock(mutex_);
            if (handler_) {
                waiting.emplace(std::move(*handler_));
                handler_.reset();
            } else {
                result_.emplace(std::move(result));
                return;
            }
        }
        complete(std::move(*waiting), std::move(result));
    }

    void await(Handler handler) {
        std::optional<JobResult<T>> ready;
        {
            std::lock_guard lock(mutex_);
            if (!result_) {
                handler_.emplace(std::move(handler));
                return;
            }
            ready.emplace(std::move(*result_));
            result_.reset();
        }
        complete(std::move(handler), std::move(*ready));
    }

  private:
    static void complete(Handler waiter, JobResult<T> result) {
        boost::asio::post(waiter.executor, [handler = std::move(waiter.handler),
                                            result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
        });
    }

    std::mutex mutex_;
    std::optional<JobResult<T>> result_;
    std::optional<Handler> handler_;
};

template <class T, class F>
class TypedJob final : public QueuedJob {
  public:
    TypedJob(std::uint64_t id, F body, std::shared_ptr<JobSlot<T>> slot)
        : id_(id), body_(std::in_place, std::move(body)), slot_(std::move(slot)) {}
    // The body, and all it holds, goes before its waiter can resume: a waiter that drops the
    // last other owner of what the body captured (a Desktop and its instance lock, say) finds
    // it gone, not kept a moment longer by this thread.
    void run() noexcept override {
        JobResult<T> result = outcome();
        body_.reset();
        slot_->deliver(std::move(result));
    }
    void drop() noexcept override {
        body_.reset();
        slot_->deliver(std::unexpected(job_cancelled(id_)));
    }

  private:
    // The result is built once, in place. Assigning the body's value over a placeholder error
    // takes std::expected's destroy-then-construct path, which GCC 12 at -O3 miscompiled here:
    // it freed the body's error text while the result still held it (see
    // docs/decisions/ on the GCC 12 workaround).
    JobResult<T> outcome() noexcept {
        try {
            if constexpr (std::is_void_v<T>) {
                std::move(*body_)();
                return {};
            } else {
                return JobResult<T>(std::in_place, std::move(*body_)());
            }
        } catch (...) {
            return std::unexpected(job_failed(id_));
        }
    }

    std::uint64_t id_;
    std::optional<F> body_;
    std::shared_ptr<JobSlot<T>> slot_;
};

}  // namespace detail

// The handle of a submitted job. Dropping it leaves the job running.
template <class T>
class BlockingJob {
  public:
    std::uint64_t id() const { return id_; }

    // Waits (suspending the task, not the thread) for the job's value or its failure. Await it
    // at most once.
    template <class Token>
    auto async_result(Token&& token) {
        detail::check_no_lock_held();
        return boost::asio::async_initiate<Token, void(JobResult<T>)>(
            [slot = slot_](auto handler) {
                boost::asio::any_io_executor executor =
                    boost::asio::get_associated_executor(handler);
                slot->await({std::move(executor), std::move(handler)});
            },
            token);
    }
    boost::asio::awaitable<JobResult<T>> result() {
        return async_result(boost::asio::use_awaitable);
    }

  private:
    friend class BlockingPool;
    BlockingJob(std::uint64_t id, std::shared_ptr<detail::JobSlot<T>> slot)
        : id_(id), slot_(std::move(slot)) {}
    std::uint64_t id_;
    std::shared_ptr<detail::JobSlot<T>> slot_;
};

// Threads for blocking jobs, started on demand up to a limit and ended after they idled for a
// while. Jobs run in no fixed order, any number at once up to the limit; beyond it they queue.
class BlockingPool {
  public:
    struct Options {
        std::size_t max_threads = 64;
        std::size_t stack_bytes = std::size_t{8} << 20;
        std::chrono::milliseconds keep_alive{10'000};
        std::string thread_name = "tl-blocking";
    };

    explicit BlockingPool(Options options);
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    ~BlockingPool();  // shutdown()

    // Drops the jobs that have not started (their awaiters get "was cancelled"), waits for the
    // running ones to finish, and from then on drops every job submitted.
    void shutdown();

    // Queues `body` (a callable owning its inputs) and answers its handle at once.
    template <class F>
    auto submit(F body) -> BlockingJob<std::invoke_result_t<F&&>> {
        using T = std::invoke_result_t<F&&>;
        auto id = detail::next_job_id();
        auto slot = std::make_shared<detail::JobSlot<T>>();
        enqueue(std::make_unique<detail::TypedJob<T, F>>(id, std::move(body), slot));
        return BlockingJob<T>(id, std::move(slot));
    }

    // Threads running or idle now.
    std::size_t thread_count() const;

  private:
    void enqueue(std::unique_ptr<detail::QueuedJob> job);
    void worker(std::uint64_t number);

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable all_gone_;
    std::deque<std::unique_ptr<detail::QueuedJob>> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    // Threads that have ended, joined by the next enqueue or by the destructor.
    std::vector<Thread> finished_;
    std::vector<std::pair<std::uint64_t, Thread>> running_;
    std::uint64_t next_thread_ = 0;
};

}  // namespace tl::runtime

/*
 * Runs blocking jobs on threads that are made on demand, up to max_threads, and that end after
 * keep_alive without work. enqueue queues a job under mutex_; a worker takes it off and runs it
 * with the lock released, while a job that the pool cannot take gets drop() instead of run(). A
 * worker that ends moves its own handle from running_ to finished_, where a later enqueue or
 * shutdown picks it up and joins it.
 */
#include <fmt/format.h>

#include "tl-runtime/blocking.hpp"

namespace tl::runtime {

namespace detail {

std::uint64_t next_job_id() {
    // Relaxed order is enough: ids must only be unique, and they order no other memory.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

JobError job_cancelled(std::uint64_t id) {
    return {fmt::format("task {} was cancelled", id)};
}

JobError job_failed(std::uint64_t id) {
    // Reads the exception being handled, so this must be called from inside a catch block. One
    // without text, such as a thrown int, gives just "task 7 panicked".
    std::string message = current_exception_message();
    if (message.empty()) return {fmt::format("task {} panicked", id)};
    return {fmt::format("task {} panicked with message {}", id, message)};
}

}  // namespace detail

BlockingPool::BlockingPool(Options options) : options_(std::move(options)) {
    if (options_.max_threads == 0) options_.max_threads = 1;
}

BlockingPool::~BlockingPool() {
    shutdown();
}

void BlockingPool::shutdown() {
    std::deque<std::unique_ptr<detail::QueuedJob>> dropped;
    std::vector<Thread> ended;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        wake_.notify_all();
    }
    // Outside the lock, so a drop that leads to another enqueue does not wait for a mutex its own
    // thread holds.
    for (auto& job : dropped) job->drop();
    {
        std::unique_lock lock(mutex_);
        // Queued jobs are gone by now, but a running job is not interrupted: shutdown blocks until
        // it returns.
        all_gone_.wait(lock, [&] { return threads_ == 0; });
        ended.swap(finished_);
    }
    for (auto& thread : ended) (void)thread.join();
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

void BlockingPool::enqueue(std::unique_ptr<detail::QueuedJob> job) {
    std::vector<Thread> ended;
    {
        std::unique_lock lock(mutex_);
        if (stopping_) {
            lock.unlock();
            job->drop();
            return;
        }
        queue_.push_back(std::move(job));
        ended.swap(finished_);
        // An idle worker still counts in idle_ until it has the lock back. With one idle, a first
        // job gives 1 > 1 and makes no thread; a second one queued before that worker wakes gives
        // 2 > 1 and does.
        if (queue_.size() > idle_ && threads_ < options_.max_threads) {
            auto number = next_thread_++;
            auto thread = spawn_thread(options_.thread_name, options_.stack_bytes,
                                       [this, number] { worker(number); });
            // When no thread can be made the job waits for a running one; with none running
            // it would wait forever, so it is dropped instead.
            if (thread) {
                // The new worker first waits for mutex_, held here, so it cannot look for its
                // handle before it is stored.
                running_.emplace_back(number, std::move(*thread));
                ++threads_;
            } else if (threads_ == 0) {
                auto lost = std::move(queue_.back());
                queue_.pop_back();
                lock.unlock();
                lost->drop();
                for (auto& t : ended) (void)t.join();
                return;
            }
        }
        wake_.notify_one();
    }
    // An ending worker needs mutex_ to finish, so joining waits until the lock is released.
    for (auto& thread : ended) (void)thread.join();
}

void BlockingPool::worker(std::uint64_t number) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!queue_.empty()) {
            auto job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job->run();
            job.reset();
            lock.lock();
            continue;
        }
        if (stopping_) break;
        ++idle_;
        bool woken =
            wake_.wait_for(lock, options_.keep_alive, [&] { return !queue_.empty() || stopping_; });
        --idle_;
        // Timed out with the queue still empty. The lock stays held until threads_ is lowered, so
        // no job can slip in and count on this worker.
        if (!woken) break;
    }
    // Hand our own handle to whoever joins next; a thread cannot join itself.
    for (auto it = running_.begin(); it != running_.end(); ++it) {
        if (it->first == number) {
            finished_.push_back(std::move(it->second));
            running_.erase(it);
            break;
        }
    }
    --threads_;
    all_gone_.notify_all();
}

}  // namespace tl::runtime

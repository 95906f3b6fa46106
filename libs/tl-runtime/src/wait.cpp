/*
 * Holds the checks on held locks and two things a coroutine can wait for, Semaphore and Notify.
 * Both work alike: enqueue either grants at once or stores the handler as a Waiter, and a later
 * release or notify_one takes the oldest Waiter out under mutex_. The handler is then posted to
 * its own executor, so it does not run inside the call that woke it or under the lock. A stored
 * permit and a stored waiter do not exist at the same time, which keeps newcomers from overtaking
 * the queue.
 */
#include "tl-runtime/wait.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <vector>

#include <fmt/format.h>

#include "tl-runtime/sync.hpp"

namespace tl::runtime {

namespace asio = boost::asio;
using boost::system::error_code;

namespace detail {

int& held_locks() {
    // Counted per thread, while a suspended coroutine may resume on another one; this is why the
    // waits here insist on a count of zero.
    thread_local int held = 0;
    return held;
}

void check_no_lock_held() {
    if (held_locks() != 0) throw LockHeldAcrossWait();
}

#if QM_DEBUG_CHECKS
namespace {
std::vector<LockRank>& held_ranks() {
    thread_local std::vector<LockRank> held;
    return held;
}
}  // namespace

void enter_rank(const LockRank& taken) {
    auto& held = held_ranks();
    for (const LockRank& holding : held) {
        // Equal ranks are refused too: holding 3, a thread may take 4 but neither 3 nor 2. The
        // throw comes before the push, so the list stays as it was.
        if (holding.rank >= taken.rank) {
            throw LockOrderViolation(fmt::format("the lock `{}` was taken while `{}` was held, against the lock order",
                                                 taken.name, holding.name));
        }
    }
    held.push_back(taken);
}

void leave_rank(const LockRank& left) {
    auto& held = held_ranks();
    // Guards cannot move, so they end in reverse order; the search keeps that from mattering.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (it->rank == left.rank) {
            // A reverse iterator's base() points one past its element, so the step with next is
            // needed to erase the match itself.
            held.erase(std::next(it).base());
            return;
        }
    }
}
#endif

}  // namespace detail

// ---- Semaphore ---------------------------------------------------------------------------

std::optional<Semaphore::Permit> Semaphore::try_acquire() {
    std::lock_guard lock(mutex_);
    // A free permit means that nobody waits, since release() raises the count only when waiters_
    // is empty. This cannot jump the queue.
    if (available_ == 0) return std::nullopt;
    --available_;
    return Permit(this);
}

std::size_t Semaphore::available() const {
    std::lock_guard lock(mutex_);
    return available_;
}

asio::awaitable<Semaphore::Permit> Semaphore::acquire() {
    // acquire() is a plain function and not a coroutine, so this throws at the call, before
    // anything is awaited.
    detail::check_no_lock_held();
    // The lambda runs only when the result is awaited, and it keeps a bare this: the semaphore
    // must outlive the wait.
    return asio::async_initiate<const asio::use_awaitable_t<>, void(Permit)>(
        [this](auto handler) {
            asio::any_io_executor executor = asio::get_associated_executor(handler);
            enqueue({std::move(executor), std::move(handler)});
        },
        asio::use_awaitable);
}

void Semaphore::enqueue(Waiter waiter) {
    {
        std::lock_guard lock(mutex_);
        // Tested under the same lock that release() takes, so a permit returned meanwhile cannot
        // be missed.
        if (available_ == 0) {
            waiters_.push_back(std::move(waiter));
            return;
        }
        --available_;
    }
    asio::post(waiter.executor,
               [handler = std::move(waiter.handler), permit = Permit(this)]() mutable {
                   std::move(handler)(std::move(permit));
               });
}

void Semaphore::release() {
    std::optional<Waiter> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            ++available_;
            return;
        }
        // The permit passes straight to the oldest waiter and available_ stays at 0, so a
        // try_acquire() made before the handler runs still fails.
        next.emplace(std::move(waiters_.front()));
        waiters_.pop_front();
    }
    asio::post(next->executor,
               [handler = std::move(next->handler), permit = Permit(this)]() mutable {
                   std::move(handler)(std::move(permit));
               });
}

// ---- Notify ------------------------------------------------------------------------------

namespace {

void complete(asio::any_io_executor executor,
              asio::any_completion_handler<void(error_code)> handler, error_code result) {
    asio::post(executor, [handler = std::move(handler), result]() mutable {
        // On the handler's own executor, where its cancellation slot may be touched.
        asio::get_associated_cancellation_slot(handler).clear();
        std::move(handler)(result);
    });
}

}  // namespace

void Notify::notify_one() {
    std::optional<Waiter> woken;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            // A flag and not a count: three calls with nobody waiting let just one later
            // notified() through at once.
            permit_ = true;
            return;
        }
        woken.emplace(std::move(waiters_.front()));
        waiters_.pop_front();
    }
    complete(std::move(woken->executor), std::move(woken->handler), {});
}

asio::awaitable<void> Notify::notified() {
    detail::check_no_lock_held();
    return asio::async_initiate<const asio::use_awaitable_t<>, void(error_code)>(
        [this](auto handler) {
            asio::any_io_executor executor = asio::get_associated_executor(handler);
            // The 0 is a placeholder; enqueue sets the real id under the lock if the waiter has to
            // be stored.
            enqueue({0, std::move(executor), std::move(handler)});
        },
        asio::use_awaitable);
}

void Notify::enqueue(Waiter waiter) {
    {
        std::lock_guard lock(mutex_);
        if (!permit_) {
            waiter.id = next_id_++;
            auto slot = asio::get_associated_cancellation_slot(waiter.handler);
            if (slot.is_connected())
                slot.assign([this, id = waiter.id](asio::cancellation_type) { cancel(id); });
            waiters_.push_back(std::move(waiter));
            return;
        }
        permit_ = false;
    }
    complete(std::move(waiter.executor), std::move(waiter.handler), {});
}

void Notify::cancel(std::uint64_t id) {
    std::optional<Waiter> cancelled;
    {
        std::lock_guard lock(mutex_);
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            if (it->id == id) {
                cancelled.emplace(std::move(*it));
                waiters_.erase(it);
                break;
            }
        }
    }
    // Nothing found means notify_one took the waiter first; the wait then ends normally, and the
    // handler is still completed only once.
    if (cancelled)
        complete(std::move(cancelled->executor), std::move(cancelled->handler),
                 asio::error::operation_aborted);
}

}  // namespace tl::runtime

// Multi-producer, single-consumer channels between threads.
//
// The receiver blocks its thread (it is meant for threads that own their time: a job waiting
// on the kernel thread polls in short slices). It learns when every sender is gone, so a
// producer that ended without a word is told apart from one that is still working.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tl::runtime {

// Why a receive gave no value.
enum class ChannelState {
    Empty,         // nothing arrived in time; senders remain
    Disconnected,  // nothing is queued and every sender is gone
};

namespace detail {
template <class T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> channel();

template <class T>
class Sender {
  public:
    Sender(const Sender& other) : core_(other.core_) {
        if (core_) {
            std::lock_guard lock(core_->mutex);
            ++core_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        if (--core_->senders == 0) core_->ready.notify_all();
    }

    // Queues the value; answers false (dropping it) when the receiver is gone.
    bool send(T value) const {
        std::lock_guard lock(core_->mutex);
        if (!core_->receiver_alive) return false;
        core_->queue.push_back(std::move(value));
        core_->ready.notify_one();
        return true;
    }

  private:
    friend std::pair<Sender<T>, Receiver<T>> channel<T>();
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
  public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        core_->receiver_alive = false;
        core_->queue.clear();
    }

    // Waits for a value; Disconnected when the queue is empty and no sender remains.
    [[nodiscard]] std::expected<T, ChannelState> recv() { return wait(std::nullopt); }
    // Waits at most `timeout`; Empty when it passed with senders remaining.
    [[nodiscard]] std::expected<T, ChannelState> recv_for(std::chrono::steady_clock::duration timeout) {
        return wait(std::chrono::steady_clock::now() + timeout);
    }
    // Takes a queued value without waiting.
    [[nodiscard]] std::expected<T, ChannelState> try_recv() { return wait(std::chrono::steady_clock::now()); }

  private:
    friend std::pair<Sender<T>, Receiver<T>> channel<T>();
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

    [[nodiscard]] std::expected<T, ChannelState> wait(
        std::optional<std::chrono::steady_clock::time_point> deadline) {
        std::unique_lock lock(core_->mutex);
        auto arrived = [&] { return !core_->queue.empty() || core_->senders == 0; };
        if (deadline)
            core_->ready.wait_until(lock, *deadline, arrived);
        else
            core_->ready.wait(lock, arrived);
        if (!core_->queue.empty()) {
            T value = std::move(core_->queue.front());
            core_->queue.pop_front();
            return value;
        }
        return std::unexpected(core_->senders == 0 ? ChannelState::Disconnected
                                                   : ChannelState::Empty);
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

// A new channel: one sender (copy it for more producers) and its receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace tl::runtime

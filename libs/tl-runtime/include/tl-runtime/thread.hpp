// Threads with a name and an explicit stack size.
//
// Every thread the back end starts goes through here, so that each one shows its purpose in
// /proc, in debuggers and in crash reports, and so that deep work (the kernel, the
// configuration) gets the stack it was sized for rather than the process default.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <pthread.h>

namespace tl::runtime {

// A joinable thread. Destroying one that was not joined joins it (as std::jthread does).
class Thread {
  public:
    Thread() = default;
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    bool joinable() const { return state_ != nullptr; }
    // Waits for the body to end. A failure that escaped the body comes back as its message
    // (or "unknown failure" when it carried none) instead of ending the process.
    [[nodiscard]] std::expected<void, std::string> join();
    // Lets the thread run on its own: it frees its resources when its body ends, and nobody
    // learns how it ended. Afterwards this handle is empty. For work whose caller may leave
    // before it (a cancelled kernel run), which must report through its own channel.
    void detach();

    struct State;  // shared with the new thread

  private:
    friend std::expected<Thread, std::string> spawn_thread(std::string name,
                                                           std::size_t stack_bytes,
                                                           std::function<void()> body);
    pthread_t handle_{};
    std::shared_ptr<State> state_;
};

// Starts `body` on a new thread named `name` (cut to the 15 bytes the kernel keeps, at a
// character boundary) with a stack of `stack_bytes` (raised to the system minimum when
// smaller). The name is set on the new thread before the body runs. Fails with the system's
// text when the thread cannot be created.
[[nodiscard]] std::expected<Thread, std::string> spawn_thread(std::string name, std::size_t stack_bytes,
                                                std::function<void()> body);

// The name of the calling thread as the kernel reports it.
std::string current_thread_name();

// The message of the exception being handled: what() of a std::exception, or a thrown string;
// else empty.
// For catch blocks that turn a failure into text.
std::string current_exception_message();

}  // namespace tl::runtime

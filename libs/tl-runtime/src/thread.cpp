/*
 * Wraps POSIX threads with a name, a stack size and a report of how the body ended. spawn_thread
 * puts name and body into a State that it shares with thread_main, which runs the body and stores
 * the text of an escaping exception there; join() hands that text out once the thread has ended. A
 * Thread with a non-null state_ still has to be joined or detached, and both its destructor and
 * move assignment join, so they can block.
 */
#include "tl-runtime/thread.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <utility>

namespace tl::runtime {

struct Thread::State {
    std::string name;
    std::function<void()> body;
    bool failed = false;
    std::string failure;
};

namespace {

std::string cut_name(std::string name) {
    // The kernel keeps 15 bytes; cut before a UTF-8 continuation byte so the name stays text.
    if (name.size() <= 15) return name;
    // name[n] is the first byte cut off. With 14 ASCII bytes and then a two-byte character,
    // name[15] is a continuation byte, so n drops to 14 and the whole character goes.
    std::size_t n = 15;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    name.resize(n);
    return name;
}

void* thread_main(void* arg) {
    // The creator holds one reference until it has stored the handle; this one keeps the state
    // alive until the body has reported.
    auto state = *static_cast<std::shared_ptr<Thread::State>*>(arg);
    delete static_cast<std::shared_ptr<Thread::State>*>(arg);
    pthread_setname_np(pthread_self(), state->name.c_str());
    try {
        state->body();
    } catch (...) {
        state->failed = true;
        state->failure = current_exception_message();
        if (state->failure.empty()) state->failure = "unknown failure";
    }
    // Destroys what the body captured on this thread, before join() can return, even if the State
    // lives on.
    state->body = nullptr;
    return nullptr;
}

}  // namespace

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), state_(std::exchange(other.state_, nullptr)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // Overwriting a live handle would lose the thread it names, so that one is joined first
        // and its failure text is discarded.
        if (joinable()) (void)join();
        handle_ = other.handle_;
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

Thread::~Thread() {
    if (joinable()) (void)join();
}

std::expected<void, std::string> Thread::join() {
    // Emptying state_ first makes a second join() return an error instead of joining the same
    // handle twice.
    auto state = std::exchange(state_, nullptr);
    if (!state) return std::unexpected(std::string("the thread was already joined"));
    // Once this returns, the thread's writes to failed and failure are visible here, so they need
    // no lock.
    pthread_join(handle_, nullptr);
    if (state->failed) return std::unexpected(std::move(state->failure));
    return {};
}

void Thread::detach() {
    if (!state_) return;
    pthread_detach(handle_);
    state_ = nullptr;
}

std::expected<Thread, std::string> spawn_thread(std::string name, std::size_t stack_bytes,
                                                std::function<void()> body) {
    auto state = std::make_shared<Thread::State>();
    state->name = cut_name(std::move(name));
    state->body = std::move(body);

    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(std::strerror(rc));
    // A smaller size would be refused, so 0 ends up as the platform minimum.
    if (stack_bytes < static_cast<std::size_t>(PTHREAD_STACK_MIN)) stack_bytes = PTHREAD_STACK_MIN;
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    Thread thread;
    if (rc == 0) {
        // pthread_create passes one raw pointer, so the shared_ptr travels on the heap.
        // thread_main deletes it; if no thread was made, it is deleted here.
        auto* arg = new std::shared_ptr<Thread::State>(state);
        rc = pthread_create(&thread.handle_, &attr, thread_main, arg);
        if (rc != 0) delete arg;
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
    thread.state_ = std::move(state);
    return thread;
}

std::string current_thread_name() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

std::string current_exception_message() {
    try {
        // Rethrows the current exception to sort it by type. With none being handled, this would
        // call std::terminate.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text ? text : "";
    } catch (...) {
        return {};
    }
}

}  // namespace tl::runtime

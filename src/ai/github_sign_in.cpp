#include "ai/github_sign_in.hpp"

#include <atomic>
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "platform/random.hpp"
#include "tl-copilot/install.hpp"
#include "tl-runtime/channel.hpp"
#include "tl-runtime/process.hpp"
#include "tl-runtime/runtime.hpp"
#include "tl-runtime/wait.hpp"

extern char** environ;

namespace quillmere::ai {

namespace asio = boost::asio;
using Failed = std::unexpected<std::string>;

namespace {

// What the login's helper tasks report to the loop: each sets its flag, then wakes it. One
// wake-up may stand for several reports; the loop looks at every flag after it.
struct Signals {
    tl::runtime::Notify wake;
    std::atomic<bool> cancelled{false}, expired{false}, chunk{false}, exited{false};
    std::atomic<int> exit_status{0};
    std::atomic<int> open_pipes{2};
    void raise(std::atomic<bool>& flag) {
        flag.store(true);
        wake.notify_one();
    }
};

// The child's environment: this process's, then NO_COLOR, FORCE_COLOR and the program's own
// entries applied in order (an entry without a value removes the variable).
std::vector<std::string> login_environment(const Engine::Config& config) {
    std::vector<EnvEntry> entries{{"NO_COLOR", "1"}, {"FORCE_COLOR", "0"}};
    for (auto& e : copilot_cli_env(config)) entries.push_back(std::move(e));
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) out.emplace_back(*e);
    for (const auto& entry : entries) {
        std::erase_if(out, [&](const std::string& line) {
            return line.size() > entry.name.size() && line.compare(0, entry.name.size(), entry.name) == 0 &&
                   line[entry.name.size()] == '=';
        });
        if (entry.value) out.push_back(entry.name + "=" + *entry.value);
    }
    return out;
}

// Feeds one pipe into the channel and wakes the loop after every chunk and at the end.
asio::awaitable<void> forward_pipe(std::shared_ptr<tl::runtime::ChildProcess> child, bool error_pipe,
                                   tl::runtime::Sender<std::string> sender, std::shared_ptr<Signals> signals) {
    bool first = true;
    ByteRead read = [child, error_pipe, signals, first](char* data, std::size_t size) mutable -> asio::awaitable<std::size_t> {
        // Called again only after the last chunk went into the channel.
        if (!first) signals->raise(signals->chunk);
        first = false;
        // One co_await per statement: GCC 12 mishandles one inside a conditional expression.
        std::size_t n = 0;
        if (error_pipe)
            n = co_await child->read_error_some(data, size);
        else
            n = co_await child->read_some(data, size);
        co_return n;
    };
    co_await drain_output(std::move(read), std::move(sender));
    signals->open_pipes.fetch_sub(1);
    signals->raise(signals->chunk);
}

asio::awaitable<void> watch_exit(std::shared_ptr<tl::runtime::ChildProcess> child, std::shared_ptr<Signals> signals) {
    int status = co_await child->wait();
    signals->exit_status.store(status);
    signals->raise(signals->exited);
}

// Waits for the token, which the sign-in itself notifies once it is over, so the watcher
// always ends.
asio::awaitable<void> watch_cancel(SignInSlot::Token token, std::shared_ptr<Signals> signals) {
    co_await token->notified();
    signals->raise(signals->cancelled);
}

// The time limit; a timer still running when the sign-in is over only sets a flag nobody reads.
asio::awaitable<void> watch_time(std::chrono::milliseconds limit, std::shared_ptr<Signals> signals) {
    co_await tl::runtime::sleep_for(limit);
    signals->raise(signals->expired);
}

// Kills the child when the sign-in lets go of it while it still runs.
struct KillOnDrop {
    std::shared_ptr<tl::runtime::ChildProcess> child;
    ~KillOnDrop() {
        if (child && child->running()) child->kill();
    }
};

constexpr std::chrono::milliseconds pipes_settle{1'000};

int random_start() {
    std::array<std::byte, 1> b{};
    tl::platform::random_bytes(b);
    return static_cast<int>(std::to_integer<unsigned>(b[0]) % 4);
}

// From the program's start to its end: the exit code 0, or the failure sentence.
asio::awaitable<std::expected<void, std::string>> run_login(Engine& engine, SignInSlot::Token token,
                                                           const GitHubSignInHooks& hooks,
                                                           std::chrono::milliseconds lifetime) {
    auto program = tl::copilot::installed_program();
    if (!program) co_return Failed("The bundled Copilot command line is unavailable on this computer.");
    tl::runtime::ProcessOptions options;
    options.args = {"login", "--device-code", "--host", std::string(github_host)};
    options.environment = login_environment(engine.config());
    // The input stays open and empty until the end, so the program never sees its end.
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    // Killed with every helper it started, and with this process however it ends.
    options.own_process_group = true;
    options.kill_with_parent = true;
    // Each helper task touches its own part of the child (a pipe, the exit), so no strand is
    // needed between them.
    auto executor = co_await asio::this_coro::executor;
    auto started = tl::runtime::ChildProcess::start(executor, *program, std::move(options));
    if (!started) co_return Failed("Could not start Copilot sign-in: " + started.error());
    auto child = std::make_shared<tl::runtime::ChildProcess>(std::move(*started));
    KillOnDrop guard{child};

    auto signals = std::make_shared<Signals>();
    auto [sender, chunks] = tl::runtime::channel<std::string>();
    asio::co_spawn(executor, forward_pipe(child, false, sender, signals), asio::detached);
    asio::co_spawn(executor, forward_pipe(child, true, std::move(sender), signals), asio::detached);
    asio::co_spawn(executor, watch_exit(child, signals), asio::detached);
    asio::co_spawn(executor, watch_cancel(token, signals), asio::detached);
    asio::co_spawn(executor, watch_time(lifetime, signals), asio::detached);
    struct EndWatch {
        SignInSlot::Token token;
        ~EndWatch() { token->notify_one(); }
    } end_watch{token};

    std::string transcript;
    bool code_shown = false;
    // Ends the child and waits until it is gone.
    auto end_child = [&]() -> asio::awaitable<void> {
        child->kill();
        while (!signals->exited.load()) co_await signals->wake.notified();
    };
    for (;;) {
        co_await signals->wake.notified();
        // Several reports may stand behind one wake-up: none of them takes precedence.
        const int start = random_start();
        for (int i = 0; i < 4; ++i) {
            switch ((start + i) % 4) {
                case 0:
                    if (signals->cancelled.load()) {
                        co_await end_child();
                        co_return Failed(std::string(records::sentences::sign_in_cancelled));
                    }
                    break;
                case 1:
                    if (signals->expired.load()) {
                        co_await end_child();
                        co_return Failed("The sign-in code expired. Start again.");
                    }
                    break;
                case 2:
                    if (signals->chunk.exchange(false)) {
                        while (auto chunk = chunks.try_recv()) {
                            transcript += strip_ansi(*chunk);
                            if (!code_shown)
                                if (auto login = find_device_url(transcript)) {
                                    code_shown = true;
                                    if (hooks.show_code) hooks.show_code(*login);
                                }
                        }
                    }
                    break;
                case 3:
                    if (signals->exited.load()) {
                        // The program's last words may still be on their way from the pipes
                        // when its end is seen: give them a moment (a helper it left behind
                        // may hold a pipe open), so the failure names what it printed.
                        for (int wait = 0; wait < 20 && signals->open_pipes.load() > 0; ++wait)
                            co_await tl::runtime::sleep_for(pipes_settle / 20);
                        // What is still queued joins the transcript, but shows no code.
                        while (auto chunk = chunks.try_recv()) transcript += strip_ansi(*chunk);
                        const int status = signals->exit_status.load();
                        if (status == 0) co_return std::expected<void, std::string>();
                        std::vector<std::string_view> lines;
                        std::size_t at = 0;
                        while (auto line = output_lines_next(transcript, at)) lines.push_back(*line);
                        std::string last;
                        for (std::size_t k = lines.size() > 3 ? lines.size() - 3 : 0; k < lines.size(); ++k) {
                            if (!last.empty()) last += ' ';
                            last += lines[k];
                        }
                        if (!last.empty()) co_return Failed("GitHub sign-in did not finish: " + last);
                        co_return Failed(fmt::format("GitHub sign-in did not finish ({}).", exit_status_text(status)));
                    }
                    break;
            }
        }
    }
}

}  // namespace

std::string exit_status_text(int code) {
    const auto bits = static_cast<std::uint32_t>(code);
    if (bits & 0x80000000u) return fmt::format("exit code: {:#x}", bits);
    return fmt::format("exit code: {}", code);
}

asio::awaitable<std::expected<AuthStatus, std::string>> sign_in_github(Engine& engine, GitHubSignInHooks hooks,
                                                                       GitHubSignInLimits limits) {
    if (hooks.edit_running && hooks.edit_running())
        co_return Failed("Wait for the current edit to finish before signing in.");
    auto token = engine.sign_in_slot().begin();
    if (!token) co_return Failed(sentences::in_progress);
    struct Finish {
        SignInSlot& slot;
        ~Finish() { slot.finish(); }
    } finish{engine.sign_in_slot()};

    auto login = co_await run_login(engine, *token, hooks, limits.code_lifetime);
    if (!login) co_return Failed(std::move(login.error()));

    // The runtime that is running read the old sign-in; the next check starts a fresh one.
    co_await engine.clear_models();
    co_await engine.stop_runtime();
    AuthStatus status = co_await engine.auth_status();
    for (int tries = 1; tries < limits.confirm_tries && !status.signed_in; ++tries) {
        co_await tl::runtime::sleep_for(limits.confirm_pause);
        status = co_await engine.auth_status();
    }
    if (status.signed_in) co_return status;
    co_return Failed("GitHub accepted the sign-in, but Copilot did not confirm access: " + status.error.value_or(""));
}

}  // namespace quillmere::ai

// The AI engine: the one owner of the Copilot runtime for the whole application. It starts the
// runtime when an operation first needs it, shares that client with every later operation,
// and stops it on a sign-in, a sign-out or a lost connection, so that the next use starts a
// fresh one. There is no idle shutdown. It answers the Copilot sign-in status, with a bounded
// wait shared among callers, and the Copilot model list with its cache.
//
// Its configuration is `Engine::Config`, set once at start; the model list cache behind
// `list_models` is the engine's, and there is no second one.
//
// Locks, all taken by tasks and none held across a wait by the caller of a blocking call:
//   client lock       FIFO, one permit; held for a whole start and for the stop in a stop,
//                     never across a request
//   status lock       held for a whole sign-in check, which takes the client lock inside
//   model-list lock   held for a whole model load, which takes the client lock inside
// No operation waits for the status or model-list lock while holding the client lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/models.hpp"
#include "ai/session_hub.hpp"
#include "records/page_sentences.hpp"
#include "tl-base/json.hpp"
#include "tl-copilot/client.hpp"
#include "tl-runtime/sync.hpp"
#include "tl-runtime/wait.hpp"

namespace quillmere::ai {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every wait of the engine, in one place so that tests can shorten them; `now` is the
// monotonic clock the engine reads its instants from.
struct EngineLimits {
    milliseconds status_first{180'000};  // a sign-in check while no start has succeeded
    milliseconds status_later{40'000};   // a sign-in check once one has
    milliseconds fresh_start{1'200};     // "not signed in" this soon after a start is asked again
    milliseconds retry_pause{300};       // between two tries of a sign-in check
    milliseconds discovery{20'000};      // one MCP discovery attempt
    milliseconds stop{5'000};            // the runtime's orderly stop
    milliseconds session_open{60'000};   // creating or resuming a session
    milliseconds detach{3'000};          // `session.abort` and `session.detach` after a turn
    milliseconds send{2'400'000};        // one agent message
    milliseconds warmup_cleanup{5'000};  // the warm-up session's detach and delete
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// An environment entry for the runtime: a value sets the variable, none removes it.
struct EnvEntry {
    std::string name;
    std::optional<std::string> value;
};

// The Copilot sign-in status as the page receives it.
struct AuthStatus {
    bool signed_in = false;
    std::optional<std::string> login;
    std::optional<std::string> host;
    std::optional<std::string> error;
    bool timed_out = false;
    friend bool operator==(const AuthStatus&, const AuthStatus&) = default;
};

// One compact object: signedIn, login, host, error, timedOut, every key present.
std::string write_auth_status(const AuthStatus& status);

// Admits one sign-in at a time and lets a cancel command reach it.
class SignInSlot {
  public:
    using Token = std::shared_ptr<tl::runtime::Notify>;
    // A fresh cancellation token, kept here until `finish`; none while another sign-in runs.
    std::optional<Token> begin();
    // Forgets the registered token, so that a new sign-in may begin; cancels nothing.
    void finish();
    // Cancels the registered sign-in, if any (it stays registered until `finish`).
    void cancel();
    // Cancels the registered sign-in and, from now on, every sign-in as it begins: nobody is
    // left to enter a code (the `--ipc-stdio` host's input has ended).
    void close();

  private:
    struct State {
        std::optional<Token> token;
        bool closed = false;
    };
    tl::runtime::Mutex<State> state_;
};

// The sentences of the runtime's start, sign-in check, model list and sign-out.
namespace sentences {
inline constexpr const char* unavailable = "The bundled Copilot runtime is unavailable on this computer.";
inline constexpr std::string_view sign_in = records::sentences::copilot_signed_out;
inline constexpr std::string_view slow_start = records::sentences::copilot_slow_start;
inline constexpr const char* in_progress = "A sign-in is already in progress.";
}  // namespace sentences

class Engine {
  public:
    struct Config {
        std::string app_id = "quillmere";
        std::string app_name = "Quillmere";
        std::vector<EnvEntry> environment;
        std::optional<std::string> log_switch = "QUILLMERE_COPILOT_LOG";
        std::optional<std::filesystem::path> copilot_home;
        // Handed to the runtime client as its `use_logged_in_user` start option when set; the
        // application leaves it unset.
        std::optional<bool> runtime_flag;
    };
    using ClientHandle = std::shared_ptr<tl::copilot::Client>;

    Engine();
    explicit Engine(Config config, EngineLimits limits = {});
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const Config& config() const { return config_; }
    const EngineLimits& limits() const { return limits_; }

    // ---- the runtime ------------------------------------------------------------------------
    // The running client, starting it first when none runs (under the client lock, FIFO).
    // Fails with "The bundled Copilot runtime is unavailable on this computer." or "Could not
    // start the Copilot runtime: {}". No time limit of its own; a caller that stops waiting
    // stores nothing.
    boost::asio::awaitable<std::expected<ClientHandle, std::string>> start_copilot_runtime();
    // Advances the generation, clears started-at, then takes the client out under the client
    // lock and stops it within the stop limit. Cannot fail.
    boost::asio::awaitable<void> stop_runtime();
    // The same, only when `error` is a lost connection; any other error leaves it running.
    boost::asio::awaitable<void> stop_runtime_if_lost(const tl::copilot::RpcError& error);
    // Before a status check or a model query: waits for a start or stop in progress (the
    // client lock) and stops a runtime whose connection is gone, as a stop does, so that the
    // query meets a running one rather than a dead handle.
    boost::asio::awaitable<void> acquire();

    std::uint64_t generation() const { return generation_.load(); }
    std::optional<Clock::time_point> started_at();

    // ---- sign-in status -----------------------------------------------------------------------
    // One check: start, `auth.getStatus`, `models.list` to confirm access, with its retries.
    // Never fails; `timed_out` is always false here.
    boost::asio::awaitable<AuthStatus> check_copilot_access();
    // The shared, bounded check (180 s before the first successful start, 40 s after; up to
    // three checks while the generation changes under it).
    boost::asio::awaitable<AuthStatus> auth_status();

    // ---- models -------------------------------------------------------------------------------
    // The Copilot model list, from the cache unless `refresh` (or nothing is cached yet).
    // Fails with the start's sentence or "Could not list Copilot models: {}".
    boost::asio::awaitable<std::expected<std::vector<ModelInfo>, std::string>> list_models(bool refresh);
    // Empties the model-list cache (a sign-in or sign-out succeeded).
    boost::asio::awaitable<void> clear_models();

    // ---- sessions -----------------------------------------------------------------------------
    // Where the events and requests of each session go; shared by every runtime it starts.
    SessionHub& sessions() { return *hub_; }
    // Deletes the runtime's session of this id with all it keeps on disk (`session.delete`,
    // within the cleanup limit), starting the runtime first when `start` and none runs; with
    // `start` false a runtime that is not running is left alone. Answers and errors are ignored.
    boost::asio::awaitable<void> delete_session(std::string id, bool start);
    // How many runtimes this engine has started (a restart after a lost connection counts).
    std::uint64_t starts() const { return starts_.load(); }

    // ---- sign-in ------------------------------------------------------------------------------
    SignInSlot& sign_in_slot() { return sign_in_; }
    void cancel_sign_in() { sign_in_.cancel(); }

  private:
    boost::asio::awaitable<std::expected<AuthStatus, std::string>> access_attempt();
    // Takes the client out of its slot and stops it within the stop limit; the caller holds
    // the client lock.
    boost::asio::awaitable<void> stop_held_client();

    Config config_;
    EngineLimits limits_;
    tl::runtime::Semaphore client_lock_{1};
    ClientHandle client_;  // only under client_lock_
    tl::runtime::Mutex<std::optional<Clock::time_point>> started_at_;
    std::atomic<std::uint64_t> generation_{0};

    struct StatusEntry {
        AuthStatus status;
        Clock::time_point at;
        std::uint64_t generation;
    };
    tl::runtime::Semaphore status_lock_{1};
    std::optional<StatusEntry> status_;  // only under status_lock_

    tl::runtime::Semaphore models_lock_{1};
    std::optional<std::vector<ModelInfo>> models_;  // only under models_lock_

    SignInSlot sign_in_;
    std::shared_ptr<SessionHub> hub_ = std::make_shared<SessionHub>();
    std::atomic<std::uint64_t> starts_{0};
};

// The runtime's whole environment when some entries have a value: this process's variables
// whose names no such entry has (exact comparison), in the system's order, then those entries.
std::vector<std::string> collect_environment(const std::vector<EnvEntry>& with_values);
// The environment entries for the GitHub sign-in's child process: the configured ones, then
// COPILOT_HOME when a home folder is configured.
std::vector<EnvEntry> copilot_cli_env(const Engine::Config& config);
// Whether the log switch variable asks for debug logging: exactly "debug".
bool wants_debug_log(const Engine::Config& config);

}  // namespace quillmere::ai

/*
 * Owns the one Copilot runtime client that all sessions share, and answers questions about sign-in
 * and models through it. start_copilot_runtime starts the client on demand and keeps it under
 * client_lock_; stop_runtime and acquire let it go again and raise the generation count.
 * auth_status compares that count to notice that the runtime changed during a check. Status and
 * model list have locks of their own, which are taken before the client's. SignInSlot is separate
 * and allows one sign-in at a time.
 */
#include "ai/engine.hpp"

#include <cstdlib>

#include <boost/asio/this_coro.hpp>
#include <fmt/core.h>

#include "tl-copilot/install.hpp"
#include "tl-runtime/race.hpp"
#include "tl-runtime/runtime.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace quillmere::ai {

namespace asio = boost::asio;
namespace json = tl::json;
using tl::copilot::RpcError;

namespace {
// A missing text becomes JSON null, so write_auth_status writes the same five members every time.
json::Value optional_text(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(); }

// A value that is not an object, a missing key and a member that is not a string all give nullopt.
std::optional<std::string> text_of(const json::Value& v, std::string_view key) {
    const json::Value* at = v.is_object() ? v.find(key) : nullptr;
    return at && at->is_string() ? std::optional<std::string>(at->as_string()) : std::nullopt;
}
}  // namespace

std::string write_auth_status(const AuthStatus& s) {
    json::Value v = json::Value::object();
    v.add("signedIn", s.signed_in);
    v.add("login", optional_text(s.login));
    v.add("host", optional_text(s.host));
    v.add("error", optional_text(s.error));
    v.add("timedOut", s.timed_out);
    return json::write(v);
}

// ---- the sign-in slot ---------------------------------------------------------------------------

std::optional<SignInSlot::Token> SignInSlot::begin() {
    // Holding a token means that a sign-in is running, so a second one gets nullopt until finish()
    // has emptied the slot.
    auto slot = state_.lock();
    if (slot->token) return std::nullopt;
    slot->token = std::make_shared<tl::runtime::Notify>();
    // The notification waits for the sign-in's first look at its token.
    if (slot->closed) (*slot->token)->notify_one();
    return slot->token;
}

// Frees the slot only. A sign-in that still holds its shared token keeps the notification alive.
void SignInSlot::finish() { state_.lock()->token.reset(); }

void SignInSlot::cancel() {
    auto slot = state_.lock();
    // Signals the running sign-in but leaves the token in place; the slot is free again only after
    // finish().
    if (slot->token) (*slot->token)->notify_one();
}

void SignInSlot::close() {
    auto slot = state_.lock();
    // Nothing here resets this, so a sign-in begun later is notified as soon as it starts.
    slot->closed = true;
    if (slot->token) (*slot->token)->notify_one();
}

// ---- environment ----------------------------------------------------------------------------------

std::vector<std::string> collect_environment(const std::vector<EnvEntry>& with_values) {
    // Builds a complete environment with overrides applied. With HOME=/a and PATH=/b in the
    // process and PATH=/c in with_values, the result is HOME=/a, PATH=/c. Dropping the old entry
    // first avoids having the name twice.
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string_view entry = *e;
        // For an entry without "=", find returns npos and the whole entry serves as the name.
        std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& w : with_values) replaced = replaced || w.name == name;
        if (!replaced) out.emplace_back(entry);
    }
    for (const auto& w : with_values) out.push_back(w.name + "=" + w.value.value_or(""));
    return out;
}

std::vector<EnvEntry> copilot_cli_env(const Engine::Config& config) {
    auto out = config.environment;
    if (config.copilot_home) out.push_back({"COPILOT_HOME", config.copilot_home->string()});
    return out;
}

// The configuration names an environment variable, and only the exact value "debug" in this
// process turns the log on. An unset variable or switch means no.
bool wants_debug_log(const Engine::Config& config) {
    if (!config.log_switch) return false;
    const char* value = std::getenv(config.log_switch->c_str());
    return value && std::string_view(value) == "debug";
}

// ---- the runtime ----------------------------------------------------------------------------------

Engine::Engine() : Engine(Config{}, EngineLimits{}) {}

Engine::Engine(Config config, EngineLimits limits) : config_(std::move(config)), limits_(std::move(limits)) {}

std::optional<Clock::time_point> Engine::started_at() { return *started_at_.lock(); }

asio::awaitable<std::expected<Engine::ClientHandle, std::string>> Engine::start_copilot_runtime() {
    // Held through the whole start, so callers that arrive meanwhile wait and then get the same
    // client instead of starting another.
    auto permit = co_await client_lock_.acquire();
    // Returned without asking whether it is still connected; acquire() is what clears out a dead
    // one.
    if (client_) co_return client_;
    auto program = tl::copilot::installed_program();
    if (!program) co_return std::unexpected(std::string(sentences::unavailable));

    tl::copilot::StartOptions options;
    options.program = *program;
    std::vector<EnvEntry> with_values;
    // An entry with a value overrides or adds a variable, and an entry without one names a
    // variable to remove.
    for (const auto& e : config_.environment) {
        if (e.value)
            with_values.push_back(e);
        else
            options.remove_names.push_back(e.name);
    }
    if (!with_values.empty()) options.environment = collect_environment(with_values);
    options.copilot_home = config_.copilot_home;
    if (wants_debug_log(config_)) options.log_level = "debug";
    options.use_logged_in_user = config_.runtime_flag;
    options.handlers = hub_->handlers();

    auto client = co_await tl::copilot::Client::start(co_await asio::this_coro::executor, std::move(options));
    // A failed start leaves client_ empty, so the next call tries again.
    if (!client) co_return std::unexpected(fmt::format("Could not start the Copilot runtime: {}", client.error()));
    *started_at_.lock() = limits_.now();
    starts_.fetch_add(1);
    client_ = *client;
    co_return client_;
}

// Both callers hold client_lock_, and so must any new one. The handle is taken out of client_
// before the wait, so the member is already empty while the client stops.
asio::awaitable<void> Engine::stop_held_client() {
    ClientHandle client = std::move(client_);
    client_.reset();
    if (client) co_await client->stop(limits_.stop);
}

asio::awaitable<void> Engine::stop_runtime() {
    // Raised before queueing for the lock, so a status check in progress can see the change
    // without waiting for the client to stop.
    generation_.fetch_add(1);
    started_at_.lock()->reset();
    auto permit = co_await client_lock_.acquire();
    co_await stop_held_client();
}

// Removes a client that has lost its connection and leaves a working one alone; it starts nothing.
// The steps of stop_runtime are repeated because that function would ask for the permit already
// held here.
asio::awaitable<void> Engine::acquire() {
    auto permit = co_await client_lock_.acquire();
    if (!client_ || client_->connected()) co_return;
    generation_.fetch_add(1);
    started_at_.lock()->reset();
    co_await stop_held_client();
}

asio::awaitable<void> Engine::stop_runtime_if_lost(const RpcError& error) {
    if (error.lost_connection()) co_await stop_runtime();
}

asio::awaitable<void> Engine::delete_session(std::string id, bool start) {
    ClientHandle client;
    // With start false, only a runtime that is already held gets the request; none is started just
    // for a deletion. The permit covers copying the handle, not the request.
    if (start) {
        auto started = co_await start_copilot_runtime();
        if (!started) co_return;
        client = std::move(*started);
    } else {
        auto permit = co_await client_lock_.acquire();
        client = client_;
    }
    if (!client || !client->connected()) co_return;
    json::Value params = json::Value::object();
    params.add("sessionId", std::move(id));
    (void)co_await client->request_within("session.delete", params, limits_.warmup_cleanup);
}

// ---- sign-in status -------------------------------------------------------------------------------

asio::awaitable<std::expected<AuthStatus, std::string>> Engine::access_attempt() {
    // Signed in means two things here: the status says so, and the model list can be fetched. A
    // connection lost in either request stops the runtime, so that the next attempt starts afresh.
    auto client = co_await start_copilot_runtime();
    if (!client) co_return std::unexpected(client.error());
    auto status = co_await (*client)->request("auth.getStatus");
    if (!status) {
        co_await stop_runtime_if_lost(status.error());
        co_return std::unexpected("Could not check the Copilot sign-in: " + status.error().text());
    }
    const json::Value* authenticated = status->is_object() ? status->find("isAuthenticated") : nullptr;
    // A missing or non-boolean member counts as not signed in. check_copilot_access recognises
    // this case by comparing the sentence itself.
    if (!authenticated || !authenticated->is_bool() || !authenticated->as_bool())
        co_return std::unexpected(std::string(sentences::sign_in));
    auto login = text_of(*status, "login");
    auto models = co_await (*client)->request("models.list");
    if (!models) {
        co_await stop_runtime_if_lost(models.error());
        co_return std::unexpected(fmt::format("Copilot did not confirm access for {}: {}",
                                              login.value_or("this account"), models.error().text()));
    }
    co_return AuthStatus{true, login, text_of(*status, "host"), std::nullopt, false};
}

asio::awaitable<AuthStatus> Engine::check_copilot_access() {
    int attempt = 1;
    for (;;) {
        auto result = co_await access_attempt();
        if (result) co_return *result;
        bool again = false;
        // A "not signed in" answer is doubted while the runtime is young, and is asked again until
        // fresh_start has passed. If that were 5 s, an answer at 4.9 s is retried and one at 5 s
        // is final. Other errors get a single retry, counted by `attempt`.
        if (result.error() == sentences::sign_in) {
            auto stamp = started_at();
            again = stamp && limits_.now() - *stamp < limits_.fresh_start;
        } else if (attempt < 2) {
            ++attempt;
            again = true;
        }
        if (!again) co_return AuthStatus{false, std::nullopt, std::nullopt, result.error(), false};
        co_await tl::runtime::sleep_for(limits_.retry_pause);
    }
}

asio::awaitable<AuthStatus> Engine::auth_status() {
    // Noted before waiting for the lock, so that callers can share a check. If one check runs from
    // second 0 to 3, a caller who asked at 1 takes its result, while one who asks at 4 finds it
    // too old and checks again.
    const auto began = limits_.now();
    auto permit = co_await status_lock_.acquire();
    if (status_ && status_->generation == generation() && status_->at >= began) co_return status_->status;
    AuthStatus result;
    std::uint64_t noted = 0;
    for (int tries = 0;;) {
        noted = generation();
        // A runtime that is already started and one that must start first have separate limits.
        auto limit = started_at() ? limits_.status_later : limits_.status_first;
        // The loser of the race is cancelled: an abandoned start stores nothing.
        auto raced = co_await tl::runtime::first_of(check_copilot_access(), tl::runtime::sleep_for(limit));
        if (raced.index() == 0)
            result = std::get<0>(raced);
        else
            result = AuthStatus{false, std::nullopt, std::nullopt, std::string(sentences::slow_start), true};
        ++tries;
        // A result counts if the runtime stayed the same during the check. Otherwise it is
        // repeated, up to three tries in all.
        if (generation() == noted || tries == 3) break;
    }
    // Stored with the generation seen before the check. If the runtime kept changing, the numbers
    // differ and the next caller won't reuse the entry.
    status_ = StatusEntry{result, limits_.now(), noted};
    co_return result;
}

// ---- models ---------------------------------------------------------------------------------------

asio::awaitable<std::expected<std::vector<ModelInfo>, std::string>> Engine::list_models(bool refresh) {
    auto permit = co_await models_lock_.acquire();
    if (models_ && !refresh) co_return *models_;
    // Needed before the start, which would otherwise hand back a held client that is no longer
    // connected.
    co_await acquire();
    auto client = co_await start_copilot_runtime();
    if (!client) co_return std::unexpected(client.error());
    auto answer = co_await (*client)->request("models.list");
    if (!answer) {
        co_await stop_runtime_if_lost(answer.error());
        co_return std::unexpected("Could not list Copilot models: " + answer.error().text());
    }
    // Replaced only after an answer, so a failed refresh keeps the earlier list.
    models_ = convert_models(*answer);
    co_return *models_;
}

asio::awaitable<void> Engine::clear_models() {
    // Waits for a listing in progress, whose result is then cleared as well.
    auto permit = co_await models_lock_.acquire();
    models_.reset();
}

}  // namespace quillmere::ai

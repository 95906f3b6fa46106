/*
 * Opens a runtime session, new or resumed, and prepares it for a turn. open_copilot_session goes
 * through sign-in, runtime start, MCP discovery, removal of a leftover session, opening within a
 * time limit, and then plugin and model settings. The order matters: discovery needs the running
 * runtime, and its result goes into the settings the session is created with. A required step that
 * fails ends the opening with a TurnFailure. Once the session is open, such a failure first
 * detaches it.
 */
#include "ai/open_session.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "records/page_sentences.hpp"
#include "tl-runtime/race.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::ai {

namespace asio = boost::asio;
namespace json = tl::json;
using tl::copilot::RpcError;

namespace {

// Starts from other_failure and replaces only the reason, so the other fields keep what that
// function sets.
TurnFailure plain(FailureReason reason, std::string message) {
    TurnFailure f = other_failure(std::move(message));
    f.failure.reason = reason;
    return f;
}

json::Value with_session(const std::string& id) {
    json::Value v = json::Value::object();
    v.add("sessionId", id);
    return v;
}

// Absent when the answer is not an object, lacks the key or holds something other than text there;
// callers cannot tell these cases apart.
std::optional<std::string> text_of(const json::Value& answer, std::string_view key) {
    const json::Value* v = answer.is_object() ? answer.find(key) : nullptr;
    if (v && v->is_string()) return v->as_string();
    return std::nullopt;
}

// The sorted, distinct server names of an `mcp.discover` answer.
std::vector<std::string> server_names(const json::Value& answer) {
    std::vector<std::string> names;
    const json::Value* servers = answer.is_object() ? answer.find("servers") : nullptr;
    if (servers && servers->is_array())
        for (const auto& s : servers->as_array())
            if (auto name = text_of(s, "name")) names.push_back(*name);
    // unique removes only neighbouring duplicates, so the sort has to come first: b, a, b becomes
    // a, b, b and then a, b.
    std::stable_sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::string open_timed_out_sentence(EngineKind kind) {
    switch (kind) {
        case EngineKind::Byok: return "Opening the session with your AI provider timed out.";
        case EngineKind::Local: return "Opening the local model's session timed out.";
        default: return fmt::format("Opening the {} session timed out.", engine_name(kind));
    }
}

}  // namespace

std::string mcp_discovery_failure_text(const Engine::Config& config) {
    return fmt::format(
        "{} couldn't check which MCP servers your Copilot setup would start, so it didn't open the "
        "session: its sessions run without any. Try again.",
        config.app_name);
}

// An empty list means that discovery worked and found no servers; nullopt means that the runtime
// did not start or both attempts failed. Callers must keep these apart, as open_copilot_session
// goes on with the first and stops at the second.
asio::awaitable<std::optional<std::vector<std::string>>> discover_mcp_servers(Engine& engine,
                                                                              const std::filesystem::path& folder) {
    auto client = co_await engine.start_copilot_runtime();
    if (!client) co_return std::nullopt;
    json::Value discover = json::Value::object();
    discover.add("workingDirectory", folder.string());
    // Any error gets one retry. Each attempt has the full discovery limit, so the two together can
    // take twice that long.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto answer = co_await (*client)->request_within("mcp.discover", discover, engine.limits().discovery);
        if (answer) co_return server_names(*answer);
    }
    co_return std::nullopt;
}

// The answer is ignored, so a failed detach is not reported to the caller. The limit bounds how
// long it can hold up the caller.
asio::awaitable<void> detach_session(Engine& engine, tl::copilot::Client& client, const std::string& session_id) {
    (void)co_await client.request_within("session.detach", with_session(session_id), engine.limits().detach);
}

// settings comes by value because the steps below fill in client_name and mcp_servers. engine and
// setup are references used across suspensions, so both must outlive the coroutine.
asio::awaitable<std::expected<OpenSession, TurnFailure>> open_copilot_session(
    Engine& engine, SessionSettings settings, const ProviderSetup& setup, bool resume) {
    const EngineKind kind = setup.kind;

    // 1. The Copilot sign-in.
    if (kind == EngineKind::Copilot) {
        AuthStatus status = co_await engine.auth_status();
        if (!status.signed_in) {
            // No error text, or the plain sign-in sentence, means that the user is simply signed
            // out, and only this case sets signed_out. Any other text means that the check itself
            // ran into trouble.
            if (!status.error || *status.error == sentences::sign_in) {
                TurnFailure failure = plain(FailureReason::SignIn, std::string(sentences::sign_in));
                failure.signed_out = true;
                co_return std::unexpected(std::move(failure));
            }
            // A timed-out check says nothing about the account, so its text is passed on without
            // being classified.
            if (status.timed_out) co_return std::unexpected(other_failure(*status.error));
            co_return std::unexpected(classify_failure_text(EngineKind::Copilot, *status.error));
        }
    }

    // 2. The runtime.
    auto client = co_await engine.start_copilot_runtime();
    if (!client) co_return std::unexpected(other_failure(client.error()));
    if (settings.client_name.empty()) settings.client_name = engine.config().app_id;

    // 4. The MCP servers the user's setup would start, so that the session runs without them.
    auto servers = co_await discover_mcp_servers(engine, settings.working_directory);
    // Without the list it is unknown which servers to keep out of the session, so nothing is
    // opened.
    if (!servers) co_return std::unexpected(other_failure(mcp_discovery_failure_text(engine.config())));
    settings.mcp_servers = std::move(*servers);

    // A fresh conversation replaces whatever the runtime still keeps under the design's id (a
    // turn that stored no line: cancelled, or cut short): that session goes first, with its
    // files.
    if (!resume) co_await engine.delete_session(settings.session_id, false);

    // 5. Create or resume, within its limit.
    auto raced = co_await tl::runtime::first_of(
        create_session(**client, settings, setup, resume, kind != EngineKind::Copilot),
        tl::runtime::sleep_for(engine.limits().session_open));
    // Index 1 means that the timer finished first. The std::get<0> below is valid only after this
    // test.
    if (raced.index() == 1)
        co_return std::unexpected(
            plain(FailureReason::Network, open_timed_out_sentence(kind)));
    auto opened = std::get<0>(std::move(raced));
    if (!opened) {
        co_await engine.stop_runtime_if_lost(opened.error());
        co_return std::unexpected(classify_rpc_error(kind, "Could not open the session", opened.error()));
    }
    OpenSession session{*client, opened->session_id, opened->created};

    // From here on the runtime holds an open session, so a failing exit has to go through fail,
    // which detaches it before returning. The lambda is a coroutine that captures by reference, so
    // it must be awaited while this frame is alive, as the calls below do.
    auto fail = [&](TurnFailure failure) -> asio::awaitable<std::expected<OpenSession, TurnFailure>> {
        co_await detach_session(engine, *session.client, session.session_id);
        co_return std::unexpected(std::move(failure));
    };

    // 6. No plugins.
    json::Value options = with_session(session.session_id);
    options.add("plugins", json::Value::object()).add("installed", json::Value::array());
    if (auto updated = co_await session.client->request("session.options.update", options); !updated)
        co_return co_await fail(classify_rpc_error(kind, "Could not prepare the session", updated.error()));

    // 7. The model, for a Copilot session its first attempt opened.
    if (!opened->fresh) {
        // Stays false when the current model cannot be read, so the switch is then made anyway.
        bool keep = false;
        if (auto current = co_await session.client->request("session.model.getCurrent", with_session(session.session_id))) {
            auto model = text_of(*current, "modelId");
            auto effort = text_of(*current, "reasoningEffort");
            // For the automatic model only the id has to match, since no effort is sent for it
            // below. Otherwise the effort must match too, and absent on both sides counts as a
            // match.
            keep = model == setup.model && (is_auto_model(setup.model) || effort == setup.effort);
        }
        if (!keep) {
            json::Value sw = with_session(session.session_id);
            sw.add("modelId", setup.model);
            // For a named model the effort key is sent in either case, with null when none is
            // wanted, so the request states the absence openly. The automatic model gets no such
            // key.
            if (!is_auto_model(setup.model)) {
                if (setup.effort) sw.add("reasoningEffort", *setup.effort);
                else sw.add("reasoningEffort", nullptr);
            }
            auto switched = co_await session.client->request("session.model.switchTo", sw);
            if (!switched) {
                // A lost connection says nothing about the model, so it is classified as an RPC
                // error. Any other refusal is reported as an unusable model, with the runtime's
                // own text alongside.
                if (switched.error().lost_connection())
                    co_return co_await fail(classify_rpc_error(kind, "Could not switch the model", switched.error()));
                co_return co_await fail(build_failure(
                    FailureReason::Model,
                    fmt::format(records::sentences::model_unusable, setup.model),
                    switched.error().text()));
            }
        }
    }
    co_return session;
}

}  // namespace quillmere::ai

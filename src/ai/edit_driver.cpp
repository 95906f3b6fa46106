/*
 * Drives one edit turn of an AI session from start to release. drive_edit subscribes to the
 * session's events, opens the session, and races the agent's send against cancellation and a
 * deadline. Meanwhile the listener from listen_to_session answers the runtime's tool calls,
 * permission requests and token requests, each in a task of its own where it has to wait. Bearer
 * tokens given out along the way are remembered in HandedTokens, so that failures can be stripped
 * of them before they are returned. The TurnContext carries the cancellation that the waits poll.
 */
#include "ai/edit_driver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "platform/credentials.hpp"
#include "records/page_sentences.hpp"
#include "tl-runtime/race.hpp"
#include "vintrel/errors.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::ai {

namespace asio = boost::asio;
namespace json = tl::json;

namespace {

// Returns nothing when the turn may go on: there are no pictures, or the model can read them.
// Otherwise the failure is blamed on the model, with a fixed sentence for the Vintrel engine and
// the model's name for the others.
std::optional<TurnFailure> picture_refusal(const ProviderSetup& setup, std::size_t pictures) {
    if (pictures == 0 || setup.vision) return std::nullopt;
    TurnFailure f;
    f.failure.reason = FailureReason::Model;
    if (setup.kind == EngineKind::Vintrel) {
        f.message = records::sentences::tier_without_pictures;
    } else {
        // Only the part after the last slash is shown: "maker/family/model-x" becomes "model-x",
        // and a name without a slash is shown whole.
        auto slash = setup.model.rfind('/');
        std::string_view name = slash == std::string::npos ? std::string_view(setup.model)
                                                           : std::string_view(setup.model).substr(slash + 1);
        f.message = fmt::format(records::sentences::model_without_pictures, name);
    }
    return f;
}

enum class Stop : std::uint8_t { Cancelled, TimedOut };

// Waits for the cancellation or the deadline, asking the cancellation first.
asio::awaitable<Stop> watch(const TurnContext& turn, const EngineLimits& limits, Clock::time_point deadline) {
    for (;;) {
        if (turn.is_cancelled()) co_return Stop::Cancelled;
        if (limits.now() >= deadline) co_return Stop::TimedOut;
        // The cast cuts off fractions, so 0.4 ms left becomes 0 and is raised to 1 ms, which
        // avoids a sleep of no length. With 7 ms left the sleep is 7 ms, and with 5 s left it is
        // 20 ms, so a cancellation is noticed soon.
        auto left = std::chrono::duration_cast<milliseconds>(deadline - limits.now());
        // Set when the other side of the race has won. The loop must end then, since neither the
        // turn nor the deadline would stop it soon.
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
            co_return Stop::Cancelled;
        co_await tl::runtime::sleep_for(std::clamp(left, milliseconds(1), milliseconds(20)));
    }
}

// The bearer tokens handed to the runtime during one turn, kept so that no failure quotes one;
// cleared when the turn lets them go.
struct HandedTokens {
    // Guards the list, which token requests extend and without_secrets reads.
    std::mutex mutex;
    std::vector<std::string> tokens;
    ~HandedTokens() {
        for (auto& token : tokens) tl::platform::zero_memory(token.data(), token.size());
    }
};

// Passes the provider's answer on unchanged, failures included. The lock is taken only after the
// wait, so it is never held across a suspension, and a token handed out repeatedly is stored once.
asio::awaitable<std::expected<std::string, std::string>> noted_token(BearerTokenProvider bearer,
                                                                      std::shared_ptr<HandedTokens> handed) {
    auto token = co_await bearer();
    if (token) {
        std::lock_guard lock(handed->mutex);
        if (std::find(handed->tokens.begin(), handed->tokens.end(), *token) == handed->tokens.end())
            handed->tokens.push_back(*token);
    }
    co_return token;
}

// `bearer`, noting every token it hands out.
BearerTokenProvider noting(BearerTokenProvider bearer, std::shared_ptr<HandedTokens> handed) {
    // noted_token takes both arguments by value, so a started request keeps its own copies even if
    // this function object is gone by then.
    return [bearer = std::move(bearer), handed = std::move(handed)] { return noted_token(bearer, handed); };
}

// The answer to one `providerToken.getToken`: the token as the provider finds it now.
asio::awaitable<tl::copilot::Reply> token_reply(BearerTokenProvider bearer) {
    auto token = co_await bearer();
    // -32603 is JSON-RPC's code for an internal error.
    if (!token) co_return tl::copilot::Reply::fail(-32603, token.error());
    json::Value answer = json::Value::object();
    answer.add("token", *token);
    co_return tl::copilot::Reply::ok(std::move(answer));
}

// A provider's error may quote the key or a token it refused: none reaches a sentence.
TurnFailure without_secrets(TurnFailure failure, const ProviderSetup& setup, HandedTokens& handed) {
    // Runs the text through one redaction per secret: first the providers' fixed keys, then the
    // tokens noted so far. Both the message and the optional detail pass through it.
    auto hide = [&](std::string text) {
        for (const auto& p : setup.providers)
            if (p.api_key) text = vintrel::redact(std::move(text), {*p.api_key});
        std::lock_guard lock(handed.mutex);
        for (const auto& token : handed.tokens) text = vintrel::redact(std::move(text), {token});
        return text;
    };
    failure.message = hide(std::move(failure.message));
    if (failure.failure.detail) failure.failure.detail = hide(std::move(*failure.failure.detail));
    return failure;
}

}  // namespace

// Serves both a cancellation while opening and the starting value of the result in drive_edit.
TurnFailure cancelled_failure() { return other_failure("Edit cancelled."); }

// The same sentence goes into the text and the error member, and the type "failure" tells the
// runtime that no tool ran.
json::Value unknown_tool_result(std::string_view name) {
    std::string text = fmt::format("The tool `{}` is not available in this session.", name);
    json::Value result = json::Value::object();
    result.add("textResultForLlm", text);
    result.add("resultType", "failure");
    result.add("error", text);
    return result;
}

// Connects one session to this program. Events come through listener.event and need an answer sent
// back as a new request, while listener.request must return its reply directly. The engine is
// captured by reference and must outlive the subscription and the tasks spawned from it.
SessionHub::Subscription listen_to_session(Engine& engine, const std::string& session_id,
                                           std::vector<std::string> tools, BearerTokenProvider bearer,
                                           std::shared_ptr<AutoModeSlot> auto_mode,
                                           std::function<void(const json::Value&)> on_event,
                                           asio::any_io_executor executor, ToolCaller call_tool) {
    SessionHub::Listener listener;
    listener.event = [&engine, session_id, tools = std::move(tools), on_event = std::move(on_event),
                      executor, call_tool = std::move(call_tool)](const json::Value& event) {
        // Events have no fixed shape, so every member is looked up with a check. A missing or
        // oddly typed one just fails the conditions below.
        const json::Value* type = event.is_object() ? event.find("type") : nullptr;
        const json::Value* data = event.is_object() ? event.find("data") : nullptr;
        if (type && type->is_string() && type->as_string() == "external_tool.requested" && data && data->is_object()) {
            const json::Value* id = data->find("requestId");
            const json::Value* name = data->find("toolName");
            const json::Value* arguments = data->find("arguments");
            std::string tool = name && name->is_string() ? name->as_string() : std::string();
            // A tool is ours only if it was offered to this session and there is something to
            // call. The comparison is by exact name.
            bool ours = call_tool && std::find(tools.begin(), tools.end(), tool) != tools.end();
            // The call runs as a task of its own: the runtime's thread only hands it over.
            asio::co_spawn(
                executor,
                [&engine, session_id, id = id ? *id : json::Value(), tool = std::move(tool), ours, call_tool,
                 arguments = arguments ? *arguments : json::Value::object()]() mutable -> asio::awaitable<void> {
                    // Apart from any larger expression: GCC 12 mishandles temporaries around a co_await.
                    json::Value result = unknown_tool_result(tool);
                    // Otherwise the prepared failure stands and is sent, so the runtime gets an
                    // answer for unknown tools too.
                    if (ours) {
                        auto call = call_tool(tool, std::move(arguments));
                        result = co_await std::move(call);
                    }
                    json::Value answer = json::Value::object();
                    answer.add("sessionId", session_id);
                    answer.add("requestId", std::move(id));
                    answer.add("result", std::move(result));
                    // Gives the running client, or starts one if none is held. If that fails, or
                    // the request does, the answer is dropped: no one here waits for it.
                    auto client = co_await engine.start_copilot_runtime();
                    if (client) (void)co_await (*client)->request("session.tools.handlePendingToolCall", answer);
                },
                asio::detached);
        }
        if (type && type->is_string() && type->as_string() == "permission.requested" && data && data->is_object()) {
            const json::Value* id = data->find("requestId");
            const json::Value* request = data->find("permissionRequest");
            json::Value answer = json::Value::object();
            answer.add("sessionId", session_id);
            answer.add("requestId", id ? *id : json::Value());
            // Decided at once, from the request and the names of the offered tools. A missing
            // request is passed as null.
            answer.add("result", permission_answer(request ? *request : json::Value(), tools));
            // The turn waits for this answer; it goes out on the session's executor.
            asio::co_spawn(
                executor,
                [&engine, answer = std::move(answer)]() -> asio::awaitable<void> {
                    auto client = co_await engine.start_copilot_runtime();
                    if (client)
                        (void)co_await (*client)->request("session.permissions.handlePendingPermissionRequest", answer);
                },
                asio::detached);
        }
        // The caller's handler sees every event, including the two kinds answered above.
        if (on_event) on_event(event);
    };
    listener.request = [bearer = std::move(bearer), auto_mode](const std::string& method,
                                                               const json::Value& params) -> tl::copilot::Reply {
        // Getting a token means waiting, which this handler can't do, so the reply is deferred to
        // a coroutine. Without a bearer the request falls through to "method not found".
        if (method == "providerToken.getToken" && bearer)
            return tl::copilot::Reply::deferred([bearer] { return token_reply(bearer); });
        if (method == "autoModeSwitch.request" && auto_mode) return tl::copilot::Reply::ok(auto_mode->handle(params));
        return tl::copilot::Reply::fail(-32601, "method not found");
    };
    return engine.sessions().listen(session_id, std::move(listener));
}

asio::awaitable<void> until_cancelled(const TurnContext& turn, std::chrono::milliseconds poll) {
    // A race that this wait lost may have signalled before the sleep could hear it; the
    // coroutine's own cancellation state keeps that signal.
    auto state = co_await asio::this_coro::cancellation_state;
    // Ends for either reason without saying which; the caller sees from the race's index whether
    // this wait won.
    while (!turn.is_cancelled() && state.cancelled() == asio::cancellation_type::none)
        co_await tl::runtime::sleep_for(poll);
}

// Engine, setup, turn and progress are references held across many suspensions, so the caller must
// keep them alive until the result is in. Failures before the session opens return directly; once
// it is open, every path runs through the release at the end.
asio::awaitable<std::expected<EditResult, TurnFailure>> drive_edit(
    Engine& engine, const ProviderSetup& setup, EditInput input, AgentTurn agent,
    const TurnContext& turn, const ProgressSink& progress) {
    // 1. Pictures the model cannot read.
    if (auto refusal = picture_refusal(setup, input.pictures)) co_return std::unexpected(std::move(*refusal));

    // 2. What the message needs of the design before the session opens.
    if (agent.prepare) co_await agent.prepare();

    // 3. The session's settings.
    SessionSettings settings;
    settings.session_id = input.session_id;
    settings.working_directory = input.working_directory;
    settings.system_prompt = std::move(agent.system_prompt);
    settings.tools = std::move(agent.tools);
    settings.available_tools = std::move(agent.tool_names);

    // The bearer of a provider that asks for one before every model request (Vintrel AI).
    auto handed = std::make_shared<HandedTokens>();
    BearerTokenProvider bearer;
    // If several providers have a bearer, the last one in the list is used.
    for (const auto& p : setup.providers)
        if (p.bearer) bearer = noting(p.bearer, handed);
    // Apart from the call: GCC 12 mishandles temporaries around a co_await in one expression.
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    std::shared_ptr<AutoModeSlot> auto_mode = agent.auto_mode ? agent.auto_mode : std::make_shared<AutoModeSlot>();
    // Subscribed before the session opens, so that events from its very start are heard; this
    // works because the id comes with the input. It also has to come before the settings, whose
    // tool names it copies, are moved away.
    auto subscription = listen_to_session(engine, input.session_id, settings.available_tools, bearer,
                                          std::move(auto_mode), agent.on_event, executor, agent.call_tool);

    // 4, 5. Open, unless the edit is cancelled first.
    if (progress) progress(turn, "status", fmt::format("Starting {}\u2026", engine_name(setup.kind)));
    // Index 0 is the cancellation, index 1 the opened session or its failure.
    auto raced = co_await tl::runtime::first_of(until_cancelled(turn),
                                                open_copilot_session(engine, std::move(settings), setup, input.resume));
    if (raced.index() == 0) co_return std::unexpected(cancelled_failure());
    auto opened = std::get<1>(std::move(raced));
    if (!opened) co_return std::unexpected(without_secrets(std::move(opened.error()), setup, *handed));
    const OpenSession& session = *opened;

    // 6. Send, under the cancellation and the limit (asked in that order).
    const auto deadline = engine.limits().now() + engine.limits().send;
    // Cancelled is the default; the branches below replace it only when they can show a finished
    // answer or a timeout.
    std::expected<EditResult, TurnFailure> result = std::unexpected(cancelled_failure());
    if (!turn.is_cancelled()) {
        auto sent = co_await tl::runtime::first_of(watch(turn, engine.limits(), deadline), agent.send(session));
        // Winning the race is not enough: an answer that arrives as the turn is cancelled, or at
        // or after the deadline, is discarded. For a deadline of 60 s, one that is in at 59.9 s
        // counts, and one at 60 s is reported as too slow.
        if (sent.index() == 1 && !turn.is_cancelled() && engine.limits().now() < deadline) {
            result = std::get<1>(std::move(sent));
        } else if (!turn.is_cancelled() && (sent.index() == 0 ? std::get<0>(sent) == Stop::TimedOut
                                                               : engine.limits().now() >= deadline)) {
            TurnFailure slow =
                other_failure(fmt::format(records::sentences::too_slow, engine_start_name(setup.kind)));
            slow.failure.reason = FailureReason::Slow;
            result = std::unexpected(std::move(slow));
        }
    }

    // 7. Release the session.
    json::Value id = json::Value::object();
    id.add("sessionId", session.session_id);
    if (!result) {
        // Any failure cancels the turn, so whatever still polls it stops as well. The abort then
        // tells the runtime to drop work in progress, with a time limit so that a silent runtime
        // can't hold up the release.
        turn.cancel();
        auto aborted = co_await session.client->request_within("session.abort", id, engine.limits().detach);
        // The runtime is gone (killed, crashed): the next turn starts a fresh one.
        if (!aborted && aborted.error().kind == tl::copilot::RpcError::Kind::Lost)
            co_await engine.stop_runtime_if_lost(aborted.error());
    }
    // Done after success and failure alike.
    co_await detach_session(engine, *session.client, session.session_id);
    // Cleaned last, while the noted tokens are still held, so that tokens handed out late in the
    // turn are covered too.
    if (!result) result = std::unexpected(without_secrets(std::move(result.error()), setup, *handed));
    co_return result;
}

}  // namespace quillmere::ai

#include "ai/edit_driver.hpp"

#include <fmt/format.h>

#include "tl-runtime/race.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::ai {

namespace asio = boost::asio;
namespace json = tl::json;

namespace {

std::optional<TurnFailure> picture_refusal(const ProviderSetup& setup, std::size_t pictures) {
    if (pictures == 0 || setup.vision) return std::nullopt;
    TurnFailure f;
    f.failure.reason = FailureReason::Model;
    if (setup.kind == EngineKind::Vintrel) {
        f.message = "This Vintrel AI tier doesn't read pictures. Choose another tier, or send the message without them.";
    } else {
        auto slash = setup.model.rfind('/');
        std::string_view name = slash == std::string::npos ? std::string_view(setup.model)
                                                           : std::string_view(setup.model).substr(slash + 1);
        f.message = fmt::format(
            "The AI model `{}` doesn't read pictures. Choose one that does, or send the message without them.", name);
    }
    return f;
}

enum class Stop : std::uint8_t { Cancelled, TimedOut };

// Waits for the cancellation or the deadline, asking the cancellation first.
asio::awaitable<Stop> watch(const TurnContext& turn, const EngineLimits& limits, Clock::time_point deadline) {
    for (;;) {
        if (turn.is_cancelled()) co_return Stop::Cancelled;
        if (limits.now() >= deadline) co_return Stop::TimedOut;
        auto left = std::chrono::duration_cast<milliseconds>(deadline - limits.now());
        co_await tl::runtime::sleep_for(std::clamp(left, milliseconds(1), milliseconds(20)));
    }
}

}  // namespace

TurnFailure cancelled_failure() { return other_failure("Edit cancelled."); }

asio::awaitable<void> until_cancelled(const TurnContext& turn, std::chrono::milliseconds poll) {
    while (!turn.is_cancelled()) co_await tl::runtime::sleep_for(poll);
}

asio::awaitable<std::expected<EditResult, TurnFailure>> drive_edit(
    Engine& engine, const ProviderSetup& setup, EditInput input, AgentTurn agent,
    const TurnContext& turn, const ProgressSink& progress) {
    // 1. Pictures the model cannot read.
    if (auto refusal = picture_refusal(setup, input.pictures)) co_return std::unexpected(std::move(*refusal));

    // 3. The session's settings.
    SessionSettings settings;
    settings.session_id = input.session_id;
    settings.working_directory = input.working_directory;
    settings.system_prompt = std::move(agent.system_prompt);
    settings.tools = std::move(agent.tools);
    settings.available_tools = std::move(agent.tool_names);

    // 4, 5. Open, unless the edit is cancelled first.
    if (progress) progress(turn, "status", fmt::format("Starting {}\u2026", engine_name(setup.kind)));
    auto raced = co_await tl::runtime::first_of(until_cancelled(turn),
                                                open_copilot_session(engine, std::move(settings), setup, input.resume));
    if (raced.index() == 0) co_return std::unexpected(cancelled_failure());
    auto opened = std::get<1>(std::move(raced));
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    const OpenSession& session = *opened;

    // 6. Send, under the cancellation and the limit (asked in that order).
    const auto deadline = engine.limits().now() + engine.limits().send;
    std::expected<EditResult, TurnFailure> result = std::unexpected(cancelled_failure());
    if (!turn.is_cancelled()) {
        auto sent = co_await tl::runtime::first_of(watch(turn, engine.limits(), deadline), agent.send(session));
        if (sent.index() == 1 && !turn.is_cancelled() && engine.limits().now() < deadline) {
            result = std::get<1>(std::move(sent));
        } else if (!turn.is_cancelled() && (sent.index() == 0 ? std::get<0>(sent) == Stop::TimedOut
                                                               : engine.limits().now() >= deadline)) {
            TurnFailure slow = other_failure(fmt::format("{} took longer than 40 minutes; the saved model was kept.",
                                                         engine_start_name(setup.kind)));
            slow.failure.reason = FailureReason::Slow;
            result = std::unexpected(std::move(slow));
        }
    }

    // 7. Release the session.
    json::Value id = json::Value::object();
    id.add("sessionId", session.session_id);
    if (!result) {
        turn.cancel();
        (void)co_await session.client->request_within("session.abort", id, engine.limits().detach);
    }
    co_await detach_session(engine, *session.client, session.session_id);
    co_return result;
}

}  // namespace quillmere::ai

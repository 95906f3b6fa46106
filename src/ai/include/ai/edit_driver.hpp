// One chat turn's agent conversation on an engine the turn flow has chosen: the picture
// refusal, "Starting {}…", the session opened under the edit's cancellation, the message sent
// under cancellation and the 40-minute limit, and the session always released (`session.abort`
// after a send that did not finish, `session.detach` whenever a session was opened).
//
// The agent's side of the turn (its system prompt, tools, the selection note and the message
// sender) comes in as `AgentTurn`, so the driver is the same for every engine kind and for
// any sender that keeps the contract: it sends on the open session, forwards progress through
// the sink, and answers the finished turn or a `TurnFailure`.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/engine.hpp"
#include "ai/failures.hpp"
#include "ai/open_session.hpp"
#include "ai/session_config.hpp"
#include "ai/session_events.hpp"

namespace quillmere::ai {

// The design and turn a line of progress belongs to, and the edit's cancellation.
struct TurnContext {
    std::string project_id;
    std::string turn_id;
    std::function<bool()> is_cancelled = [] { return false; };
    std::function<void()> cancel = [] {};
};

// Called with (turn, kind, text); becomes the page's `model-progress`.
using ProgressSink = std::function<void(const TurnContext&, std::string_view kind, std::string_view text)>;

// The agent's finished turn as its sender gives it; passed through unchanged.
struct EditResult {
    std::string reply;
    std::optional<std::string> recipe;  // the last successful build, when the agent changed the design
};

// One tool call of the runtime (tool name, arguments), answering the tool's result envelope.
using ToolCaller = std::function<boost::asio::awaitable<tl::json::Value>(std::string name, tl::json::Value arguments)>;

struct AgentTurn {
    std::optional<std::string> system_prompt;
    std::vector<ToolDefinition> tools;
    std::vector<std::string> tool_names;
    // Runs once the pictures have passed, before "Starting {}…" and the session's opening:
    // what the message needs of the design before the session exists (the selection note).
    std::function<boost::asio::awaitable<void>()> prepare;
    // Sends the message on the open session and follows it to its end.
    std::function<boost::asio::awaitable<std::expected<EditResult, TurnFailure>>(const OpenSession&)> send;
    // Each event {type, data, ...} of the session, on the runtime client's thread; must not block.
    std::function<void(const tl::json::Value& event)> on_event;
    // Runs one call of one of `tools` with its arguments and answers the result envelope
    // {textResultForLlm, resultType, ...}; none answers every call as a failed one.
    ToolCaller call_tool;
    // Where the session's auto-mode-switch answers keep the retry time; none: a slot of the
    // driver's own.
    std::shared_ptr<AutoModeSlot> auto_mode;
};

struct EditInput {
    std::string session_id;           // the design's agent session
    bool resume = false;              // the design already holds chat lines
    std::filesystem::path working_directory;
    std::size_t pictures = 0;         // how many pictures are attached
};

// While a turn's session is open: permission requests answered (this turn's tools approved
// once, everything else rejected), the tool calls the runtime hands us run through
// `call_tool` and answered with `session.tools.handlePendingToolCall` (a tool that is not
// one of `tools` gets a failed result), each `providerToken.getToken` answered with a token
// that `bearer` finds at that moment (refreshed when due), the auto-mode switch stored in
// `auto_mode`, and every event passed on to `on_event`.
SessionHub::Subscription listen_to_session(Engine& engine, const std::string& session_id,
                                           std::vector<std::string> tools, BearerTokenProvider bearer,
                                           std::shared_ptr<AutoModeSlot> auto_mode,
                                           std::function<void(const tl::json::Value&)> on_event,
                                           boost::asio::any_io_executor executor, ToolCaller call_tool = {});

// The result envelope of a call the turn cannot run.
tl::json::Value unknown_tool_result(std::string_view name);

// "Edit cancelled.", reason other.
TurnFailure cancelled_failure();

boost::asio::awaitable<std::expected<EditResult, TurnFailure>> drive_edit(
    Engine& engine, const ProviderSetup& setup, EditInput input, AgentTurn agent,
    const TurnContext& turn, const ProgressSink& progress);

// Returns once `is_cancelled` answers true (it is asked every `poll`).
boost::asio::awaitable<void> until_cancelled(const TurnContext& turn,
                                             std::chrono::milliseconds poll = std::chrono::milliseconds(20));

}  // namespace quillmere::ai

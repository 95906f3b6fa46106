// The session events of a turn reduced to what the turn reads: progress for the page, the
// final message, token usage, errors and the end of the turn. Texts are borrowed from the
// event, which must outlive the result. Also the answers the session gives the runtime's own
// requests: permission for this turn's tools only, and the auto-mode-switch slot.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "tl-base/json.hpp"
#include "tl-runtime/wait.hpp"

namespace quillmere::ai {

namespace session_event {
struct TurnStart {};
struct ReasoningDelta { std::string_view text; };
struct StreamingDelta { std::int64_t total_bytes = 0; };
struct ToolCallDelta { std::size_t bytes = 0; };
struct ToolStart {};
struct Usage { std::int64_t output_tokens = 0; };
struct TurnEnd {};
struct MessageDelta {
    std::optional<std::string_view> message_id;
    std::string_view text;
};
struct Message {
    std::optional<std::string_view> content;  // only when it holds more than white space
    bool tool_requests = false;
};
struct ModelCallError {};
struct Error { const tl::json::Value* data = nullptr; };
struct Idle {};
struct Other {};
}  // namespace session_event

using SessionEventKind =
    std::variant<session_event::TurnStart, session_event::ReasoningDelta, session_event::StreamingDelta,
                 session_event::ToolCallDelta, session_event::ToolStart, session_event::Usage,
                 session_event::TurnEnd, session_event::MessageDelta, session_event::Message,
                 session_event::ModelCallError, session_event::Error, session_event::Idle,
                 session_event::Other>;

// One event {type, data}; a required field missing or of the wrong kind makes it Other.
SessionEventKind classify_session_event(const tl::json::Value& event);

struct TurnStats {
    std::int64_t output_tokens = 0;  // the largest count seen in the turn
    void note_output_tokens(std::int64_t tokens) {
        if (tokens > output_tokens) output_tokens = tokens;
    }
};

// The answer to a `permission.requested` event's `permissionRequest`: {kind "approve-once"}
// only for a custom-tool request naming one of `tools`, {kind "reject"} for anything else.
tl::json::Value permission_answer(const tl::json::Value& request, std::span<const std::string> tools);

// The slot the auto-mode-switch handler fills: the latest retry-after seconds the runtime
// gave, and a wake-up for the task that waits on it.
struct AutoModeSlot {
    std::mutex mutex;
    std::optional<double> retry_after_seconds;
    tl::runtime::Notify changed;
    // Stores the request's `retryAfterSeconds` (none when absent), wakes the waiter, and
    // answers the runtime the same fixed result every time.
    tl::json::Value handle(const tl::json::Value& params);
};

}  // namespace quillmere::ai

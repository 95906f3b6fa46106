// The kinds of `session.event` notification that a turn reads, by their `type` text; every
// other type is `Other`, so a newer runtime's events pass through unread.
#pragma once

#include <cstdint>
#include <string_view>

#include "tl-base/json.hpp"

namespace tl::copilot {

#define QM_SESSION_EVENTS(X)                                                   \
    X(TurnStart, "assistant.turn_start")                                       \
    X(ReasoningDelta, "assistant.reasoning_delta")                             \
    X(StreamingDelta, "assistant.streaming_delta")                             \
    X(ToolCallDelta, "assistant.tool_call_delta")                              \
    X(ToolExecutionStart, "tool.execution_start")                              \
    X(Usage, "assistant.usage")                                                \
    X(UsageRecord, "session.usage_record")                                     \
    X(TurnEnd, "assistant.turn_end")                                           \
    X(MessageDelta, "assistant.message_delta")                                 \
    X(Message, "assistant.message")                                            \
    X(Error, "session.error")                                                  \
    X(Idle, "session.idle")

enum class EventKind : std::uint8_t {
#define QM_EVENT_ENUM(name, text) name,
    QM_SESSION_EVENTS(QM_EVENT_ENUM)
#undef QM_EVENT_ENUM
        Other,
};

EventKind event_kind(std::string_view type);
// The kind of a `session.event`'s parameters ({type, data, ...}); `Other` without a text type.
EventKind event_kind_of(const tl::json::Value& params);

}  // namespace tl::copilot

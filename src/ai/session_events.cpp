/*
 * Reads the runtime's JSON messages: it sorts session events into typed kinds, answers permission
 * requests, and records the wait time given in an auto mode request. The field readers treat a
 * missing value, a wrong type and a parent that is no object alike, so a malformed event ends as
 * Other or with a default and not as a failure. Classified events hold views and pointers into the
 * event's JSON and must not outlive it.
 */
#include "ai/session_events.hpp"

#include <limits>

#include "tl-base/text.hpp"

namespace quillmere::ai {

namespace json = tl::json;
namespace ev = session_event;

namespace {

// Accepts null and returns null for it, so lookups can be nested without checks between them, as
// the usage record does with "usage" and then "outputTokens".
const json::Value* field(const json::Value* data, std::string_view key) {
    return data && data->is_object() ? data->find(key) : nullptr;
}

std::optional<std::string_view> text_field(const json::Value* data, std::string_view key) {
    const json::Value* v = field(data, key);
    if (v && v->is_string()) return std::string_view(v->as_string());
    return std::nullopt;
}

// An integer within the signed 64-bit range.
std::optional<std::int64_t> signed_field(const json::Value* data, std::string_view key) {
    const json::Value* v = field(data, key);
    if (!v) return std::nullopt;
    if (v->kind() == json::Kind::Int) return v->as_int();
    // An unsigned value up to 9223372036854775807 fits and is converted; one more would turn
    // negative in the cast, so it counts as missing.
    if (v->kind() == json::Kind::UInt && v->as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(v->as_uint());
    return std::nullopt;
}

// Text that isn't valid UTF-8 is never trimmed: if it has even one byte it counts as content.
bool has_non_white(std::string_view text) {
    if (!tl::text::is_utf8(text)) return !text.empty();
    return !tl::text::trim(text).empty();
}

}  // namespace

SessionEventKind classify_session_event(const json::Value& event) {
    auto type = text_field(&event, "type");
    if (!type) return ev::Other{};
    const json::Value* data = field(&event, "data");
    if (*type == "session.idle") return ev::Idle{};
    if (*type == "assistant.turn_start") return ev::TurnStart{};
    if (*type == "assistant.turn_end") return ev::TurnEnd{};
    if (*type == "tool.execution_start") return ev::ToolStart{};
    if (*type == "session.error") {
        // An unset optional never equals the literal, so an error without "errorType" falls
        // through to Error, whose `data` may itself be null.
        if (text_field(data, "errorType") == "model_call") return ev::ModelCallError{};
        return ev::Error{data};
    }
    if (*type == "assistant.usage") return ev::Usage{signed_field(data, "outputTokens").value_or(0)};
    if (*type == "session.usage_record")
        return ev::Usage{signed_field(field(data, "usage"), "outputTokens").value_or(0)};
    if (*type == "assistant.message") {
        ev::Message m;
        // Blank content leaves `m.content` unset, yet the message is still reported, because it
        // may carry tool requests.
        if (auto content = text_field(data, "content"); content && has_non_white(*content)) m.content = content;
        const json::Value* requests = field(data, "toolRequests");
        m.tool_requests = requests && requests->is_array() && !requests->as_array().empty();
        return m;
    }
    if (*type == "assistant.message_delta") {
        auto text = text_field(data, "deltaContent");
        // A delta without its text becomes Other, so a MessageDelta always has text, though its
        // message id may be unset.
        if (!text) return ev::Other{};
        return ev::MessageDelta{text_field(data, "messageId"), *text};
    }
    if (*type == "assistant.reasoning_delta") {
        auto text = text_field(data, "deltaContent");
        if (!text) return ev::Other{};
        return ev::ReasoningDelta{*text};
    }
    if (*type == "assistant.streaming_delta") {
        auto total = signed_field(data, "totalResponseSizeBytes");
        if (!total) return ev::Other{};
        return ev::StreamingDelta{*total};
    }
    if (*type == "assistant.tool_call_delta")
        return ev::ToolCallDelta{text_field(data, "inputDelta").value_or("").size()};
    return ev::Other{};
}

// Rejects unless the request is for a custom tool whose name equals one in `tools` exactly, case
// included. An empty list or a missing name therefore rejects.
json::Value permission_answer(const json::Value& request, std::span<const std::string> tools) {
    json::Value answer = json::Value::object();
    bool approve = false;
    if (text_field(&request, "kind") == "custom-tool")
        if (auto name = text_field(&request, "toolName"))
            for (const auto& tool : tools) approve = approve || tool == *name;
    answer.add("kind", approve ? "approve-once" : "reject");
    return answer;
}

json::Value AutoModeSlot::handle(const json::Value& params) {
    const json::Value* seconds = field(&params, "retryAfterSeconds");
    {
        std::lock_guard lock(mutex);
        // Cleared first, so a request without a numeric wait doesn't leave the previous request's
        // value behind.
        retry_after_seconds.reset();
        if (seconds && seconds->is_number()) retry_after_seconds = seconds->as_number();
    }
    // Called after the lock is released, so the woken thread doesn't at once block on the same
    // mutex. It wakes one waiter only.
    changed.notify_one();
    return json::Value::object();
}

}  // namespace quillmere::ai

/*
 * Checks how the runtime's JSON events and requests are reduced to what a turn needs. Event text
 * is parsed and classified into a variant, first by which alternative is chosen and then by the
 * fields it carries; malformed input must land in a harmless alternative or a default value and
 * not fail. The remaining tests cover the answers to requests: a permission is granted by kind and
 * tool name together, and the automatic mode switch remembers a retry time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/session_events.hpp"

namespace quillmere::ai {
namespace {

namespace json = tl::json;
namespace ev = session_event;

SessionEventKind classify(const json::Value& v) { return classify_session_event(v); }

// Uses EXPECT because ASSERT can't be used in a function that returns a value. Bad text marks the
// test as failed and yields a default value, so the caller never dereferences an empty result.
json::Value parse(const char* text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

TEST(SessionEvents, ReduceToWhatTheTurnReads) {
    struct Row {
        const char* event;
        // The position of the expected alternative in SessionEventKind, so reordering the
        // variant's types means renumbering this table.
        std::size_t variant;
    };
    // Index 12 collects whatever the turn doesn't read: unknown or missing types, a name in the
    // wrong case, a value that is no object, and deltas whose field is absent or of the wrong
    // type, such as a size of 1.5. An error is split by errorType: "model_call" gives 9, and
    // another type or no data at all gives 10.
    const Row rows[] = {
        {R"({"type":"session.idle","data":{}})", 11},
        {R"({"type":"Session.Idle","data":{}})", 12},
        {R"({"type":"assistant.turn_start"})", 0},
        {R"({"type":"assistant.turn_end","data":{}})", 6},
        {R"({"type":"tool.execution_start","data":{"toolName":"build_model"}})", 4},
        {R"({"type":"assistant.streaming_delta","data":{}})", 12},
        {R"({"type":"assistant.streaming_delta","data":{"totalResponseSizeBytes":1.5}})", 12},
        {R"({"type":"assistant.reasoning_delta","data":{"deltaContent":7}})", 12},
        {R"({"type":"assistant.message_delta","data":{}})", 12},
        {R"({"type":"session.error","data":{"errorType":"model_call"}})", 9},
        {R"({"type":"session.error","data":{"errorType":"quota"}})", 10},
        {R"({"type":"session.error"})", 10},
        {R"({"type":"session.shutdown","data":{}})", 12},
        {R"({"data":{}})", 12},
        {R"([1])", 12},
    };
    for (const auto& row : rows) EXPECT_EQ(classify(parse(row.event)).index(), row.variant) << row.event;
}

TEST(SessionEvents, CarryTheirFields) {
    // Returns -999 when the event is no Usage. No line below expects that number, so the
    // comparison fails too, without std::get throwing.
    auto usage = [](const char* text) {
        auto v = parse(text);
        auto k = classify(v);
        EXPECT_TRUE(std::holds_alternative<ev::Usage>(k)) << text;
        return std::holds_alternative<ev::Usage>(k) ? std::get<ev::Usage>(k).output_tokens : -999;
    };
    EXPECT_EQ(usage(R"({"type":"assistant.usage","data":{"outputTokens":42}})"), 42);
    // A count must be an integer that fits the signed field. 12.0 is written as a fraction and
    // 18446744073709551615 is 2^64 - 1, so both read as 0.
    EXPECT_EQ(usage(R"({"type":"assistant.usage","data":{"outputTokens":12.0}})"), 0);
    EXPECT_EQ(usage(R"({"type":"assistant.usage","data":{"outputTokens":18446744073709551615}})"), 0);
    EXPECT_EQ(usage(R"({"type":"assistant.usage","data":{"outputTokens":-5}})"), -5);
    // This event nests the count one level deeper, under "usage". If that is no object, the event
    // is still a Usage, with 0.
    EXPECT_EQ(usage(R"({"type":"session.usage_record","data":{"usage":{"outputTokens":9}}})"), 9);
    EXPECT_EQ(usage(R"({"type":"session.usage_record","data":{"usage":3}})"), 0);

    // Content made of blanks counts as no content, and an empty toolRequests array as no requests.
    // Real content keeps its outer blanks, as " Done. " shows below.
    auto blank = parse(R"({"type":"assistant.message","data":{"content":" \n ","toolRequests":[]}})");
    auto m = std::get<ev::Message>(classify(blank));
    EXPECT_EQ(m.content, std::nullopt);
    EXPECT_FALSE(m.tool_requests);
    auto full = parse(R"({"type":"assistant.message","data":{"content":" Done. ","toolRequests":[{}]}})");
    m = std::get<ev::Message>(classify(full));
    EXPECT_EQ(m.content, " Done. ");
    EXPECT_TRUE(m.tool_requests);

    auto delta = parse(R"({"type":"assistant.message_delta","data":{"deltaContent":"Hel"}})");
    auto d = std::get<ev::MessageDelta>(classify(delta));
    EXPECT_EQ(d.message_id, std::nullopt);
    EXPECT_EQ(d.text, "Hel");
    // The size is counted after the JSON escapes are decoded, in UTF-8: a brace, a quote and "a"
    // take one byte each and é takes two, which makes 5.
    auto tool = parse(R"({"type":"assistant.tool_call_delta","data":{"inputDelta":"{\"a\u00e9"}})");
    EXPECT_EQ(std::get<ev::ToolCallDelta>(classify(tool)).bytes, 5u);
    auto stream = parse(R"({"type":"assistant.streaming_delta","data":{"totalResponseSizeBytes":2048}})");
    EXPECT_EQ(std::get<ev::StreamingDelta>(classify(stream)).total_bytes, 2048);
    auto error = parse(R"({"type":"session.error","data":{"statusCode":429}})");
    auto e = std::get<ev::Error>(classify(error));
    ASSERT_NE(e.data, nullptr);
    EXPECT_EQ(json::write(*e.data), R"({"statusCode":429})");

    TurnStats stats;
    stats.note_output_tokens(100);
    // Classification lets a negative count through, so the sum has to ignore it: the total stays
    // 100 and doesn't drop to 95.
    stats.note_output_tokens(-5);
    EXPECT_EQ(stats.output_tokens, 100);
}

// Approval needs both the kind "custom-tool" and a name from this list. A listed name under the
// kind "shell" is rejected, and so is a custom tool with no name.
TEST(SessionRequests, PermissionOnlyForThisTurnsTools) {
    const std::vector<std::string> tools = {"get_model", "build_model", "render_view"};
    struct Row {
        const char* request;
        const char* answer;
    };
    const Row rows[] = {
        {R"({"kind":"custom-tool","toolName":"get_model"})", R"({"kind":"approve-once"})"},
        {R"({"kind":"custom-tool","toolName":"build_model"})", R"({"kind":"approve-once"})"},
        {R"({"kind":"custom-tool","toolName":"render_view"})", R"({"kind":"approve-once"})"},
        {R"({"kind":"custom-tool","toolName":"shell"})", R"({"kind":"reject"})"},
        {R"({"kind":"shell","toolName":"get_model"})", R"({"kind":"reject"})"},
        {R"({"kind":"custom-tool"})", R"({"kind":"reject"})"},
        {R"({"kind":"write","fileName":"/etc/passwd"})", R"({"kind":"reject"})"},
    };
    for (const auto& row : rows) EXPECT_EQ(json::write(permission_answer(parse(row.request), tools)), row.answer) << row.request;
}

TEST(SessionRequests, AutoModeSwitchKeepsTheLatestRetryTime) {
    AutoModeSlot slot;
    EXPECT_EQ(json::write(slot.handle(parse(R"({"errorCode":"rate_limited","retryAfterSeconds":30})"))), "{}");
    EXPECT_EQ(slot.retry_after_seconds, 30.0);
    // A request without a time clears the 30 seconds stored before, so an old wait is never shown
    // for a newer limit.
    slot.handle(parse(R"({"errorCode":"rate_limited"})"));
    EXPECT_EQ(slot.retry_after_seconds, std::nullopt);
}

}  // namespace
}  // namespace quillmere::ai

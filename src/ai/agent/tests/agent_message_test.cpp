// The agent message against the scripted fake runtime: the session's events as tables, each
// row with the page's progress and the outcome it must give; and the message's composition.
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "ai/agent/agent_message.hpp"
#include "fake_script.hpp"
#include "support.hpp"
#include "tl-copilot/client.hpp"

namespace quillmere::agent {
namespace {

namespace json = tl::json;
using namespace std::chrono_literals;
using testing::parse;

// One scenario for MessageEvents. The test body turns `events`, `ask` and `opening` into the
// script of the fake runtime, runs a real send against it, and compares what comes back with
// `progress` and `outcome`. The two build flags act earlier, through real tool calls on the turn.
struct Row {
    std::string name;
    std::string events;  // a JSON array of session events, sent after the send's answer
    std::vector<std::string> progress;  // "kind: text" after the reading announcement
    // "reply: …", "change: …" or "failure: {reason}[ retry {n}]: …"; one that ends in ": "
    // is compared as a prefix
    std::string outcome;
    // Set by a real build_model call before the message is sent; with both flags the successful
    // build runs first, so the failed one is the later of the two.
    bool built_before = false;  // the tool state holds a successful build
    bool failed_build = false;  // … and a failed one
    // Only "copilot" selects the Copilot engine; any other text runs the row as the local model.
    // The choice shows in the status and failure texts a row expects.
    std::string engine = "local";
    std::string ask = {};  // a request of the runtime before the send's answer
    // When empty, the test neither scripts nor sends the session.options.update request that
    // carries this event.
    std::string opening = {};  // an event the session sent while it opened, before the send
};
// Long texts as the table writes them: the first 100 bytes, "…" and the length.
std::string shortened(std::string line) {
    // The size is read before the assignment, so the number is the full length. "delta: " with
    // 31,999 letters is 32,006 bytes and becomes "delta: ", 93 letters, "…" and 32006. The result
    // is far below 200 bytes, so shortening it again changes nothing, and the table may hold lines
    // that are already cut.
    if (line.size() > 200) line = line.substr(0, 100) + "\u2026" + std::to_string(line.size());
    return line;
}
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// `data` is pasted in unescaped, so it must already be valid JSON. The doubled braces are fmt's
// escape for single ones: ev("session.idle") gives {"type":"session.idle","data":{}}.
std::string ev(std::string_view type, std::string_view data = "{}") {
    return fmt::format(R"({{"type":"{}","data":{}}})", type, data);
}

// The parentheses matter: with braces the compiler would choose the initializer-list constructor
// instead of the count and character.
std::string repeated(char c, std::size_t n) { return std::string(n, c); }

// One byte short of the 32,000 limit, so that the next delta is the one that crosses it. It must
// stay above events_stream_cap, because constants of one source file are initialized in the order
// they are written.
const std::string long_reply = repeated('a', 31'999);
// The limit is tested before a delta is added, and a delta is not split: "bc" arrives at 31,999
// bytes and is kept whole, which makes 32,001, and "dropped" then finds the reply full. The
// expected line counts "reply: " as well, hence 32008.
const std::string events_stream_cap = "[" + ev("assistant.message_delta", R"({"messageId":"m1","deltaContent":")" + long_reply + "\"}") + "," +
                                      ev("assistant.message_delta", R"({"messageId":"m1","deltaContent":"bc"})") + "," +
                                      ev("assistant.message_delta", R"({"messageId":"m1","deltaContent":"dropped"})") + "," +
                                      ev("session.idle") + "]";

// Holds no state of its own; each row gets a new fake, client and turn inside the test body, so
// rows cannot affect one another through them.
class MessageEvents : public ::testing::TestWithParam<Row> {};

// The order of steps is part of the test: script, client, earlier builds, clearing the progress,
// the opening event, then the send. The outcome is compared before the progress, and both with
// EXPECT, so a failing row shows both differences.
TEST_P(MessageEvents, FollowTheSessionToItsOutcome) {
    const Row& row = GetParam();
    // The scripted answer to session.send is put together as text: the result, then the
    // notifications to send after it, then the optional request.
    std::string send = R"({"result": {"messageId": "m1"}, "after": [)";
    // The events are parsed and written out again one at a time because each needs its own
    // session.event notification around it.
    auto events = parse(row.events);
    bool first = true;
    for (const auto& e : events.as_array()) {
        // The comma goes before every element but the first, so the array stays valid JSON for one
        // event or many.
        if (!first) send += ",";
        first = false;
        send += R"({"method": "session.event", "params": {"sessionId": "s-1", "event": )" + json::write(e) + "}}";
    }
    send += "]";
    // The request stands beside "after", not in it: the runtime asks before it answers the send,
    // so the retry time is already known to the slot when a rate-limit event arrives.
    if (!row.ask.empty()) send += fmt::format(R"(, "ask": {})", row.ask);
    send += "}";
    // The session's opening, as a request whose answer follows the event sent meanwhile.
    const std::string opening =
        row.opening.empty() ? std::string()
                            : R"("session.options.update": [{"result": {}, "burst": {"count": 1, "method": "session.event",
                                  "params": {"sessionId": "s-1", "event": )" + row.opening + "}}}], ";
    // `opening` is either empty or ends in a comma and a space, so it can stand directly before
    // the "session.send" key.
    tl::copilot::testing::FakeScript fake(R"([{"methods": {)" + opening + R"("session.send": [)" + send + "]}}]");

    testing::Turn turn;
    // One feed is shared by the client's notification handler and the message request. It exists
    // before the client starts, so events sent while the session opens land in the same feed as
    // those of the turn; that is what the two "WhileTheSessionOpened" rows depend on.
    auto feed = std::make_shared<SessionEventFeed>();
    // Shared in the same way: the request handler fills it when the runtime asks, and the message
    // reads it through retry_state.
    auto retry = std::make_shared<ai::AutoModeSlot>();
    tl::copilot::StartOptions options;
    options.program = QM_COPILOT_FAKE;
    options.environment = fake.environment();
    // The lambda captures the shared pointer by value, so the feed lives as long as the handler
    // does. Notifications of other methods are dropped.
    options.handlers.notification = [feed](const std::string& method, const json::Value& params) {
        if (method == "session.event") feed->push(*params.find("event"));
    };
    // The only request of the runtime that gets a real answer here; the rest get -32601, the
    // JSON-RPC code for an unknown method.
    options.handlers.request = [retry](const std::string& method, const json::Value& params) {
        if (method == "autoModeSwitch.request") return tl::copilot::Reply::ok(retry->handle(params));
        return tl::copilot::Reply::fail(-32601, "method not found");
    };
    auto client = turn.runtime.block_on(tl::copilot::Client::start(turn.runtime.executor(), options));
    // A fatal check, since the client is dereferenced from here on.
    ASSERT_TRUE(client) << client.error();

    // The build goes through the same tool call the model would make, so the tool state under test
    // is real and not set by hand.
    if (row.built_before) {
        auto built = turn.call(ToolKind::build_model, R"({"changes":{"features":[{"id":"plate","name":"Plate","op":"add","at":[1,0,2],"shape":{"kind":"box","size":[40,30,4]}}]}})");
        ASSERT_EQ(built.find("resultType")->as_string(), "success") << json::write(built);
    }
    if (row.failed_build) {
        // The negative width is what makes this build fail; everything else matches the plate
        // above.
        auto failed = turn.call(ToolKind::build_model, R"({"changes":{"features":[{"id":"plate","name":"Plate","op":"add","at":[1,0,2],"shape":{"kind":"box","size":[-1,1,1]}}]}})");
        ASSERT_EQ(failed.find("resultType")->as_string(), "failure") << json::write(failed);
    }
    {
        // Progress is guarded by the turn's lock. Whatever was recorded so far is dropped, so that
        // the first entry afterwards is the announcement of the message itself.
        std::lock_guard guard(turn.lock);
        turn.progress.clear();
    }
    // The fake sends the event before it answers this request, so waiting for the answer puts the
    // event ahead of the send.
    if (!row.opening.empty()) {
        ASSERT_TRUE(turn.runtime.block_on((*client)->request("session.options.update")));
    }

    MessageRequest request;
    request.prompt = "Make a box.";
    request.engine_kind = row.engine == "copilot" ? ai::EngineKind::Copilot : ai::EngineKind::Local;
    request.retry_state = retry;
    request.tool_context = turn.context;
    request.events = feed;
    // Every throttled event is 100 ms after the one before it.
    auto clock = std::make_shared<MessageClock::time_point>();
    // Time moves only when it is read: the first call gives 100 ms, the second 200 ms. The shared
    // pointer keeps a single clock however often the function is copied, and the throttling rows
    // do not depend on the speed of the machine.
    request.now = [clock] { return *clock += 100ms; };
    request.auto_switch_wait = 50ms;
    auto result = turn.runtime.block_on(send_chat_message(ai::OpenSession{*client, "s-1", true}, std::move(request)));

    std::string outcome;
    if (!result) {
        const auto& failure = result.error().failure;
        // The retry part appears only when there is a time: 12.2 seconds with an eligible error
        // reads "failure: rate-limit retry 13: …", rounded up, and the same error without
        // eligibility reads "failure: rate-limit: …".
        outcome = fmt::format("failure: {}{}: {}", records::word_of(failure.reason),
                              failure.retryAfter ? fmt::format(" retry {}", *failure.retryAfter) : "",
                              result.error().message);
    } else {
        // A result that carries a change is labelled "change: " even when its reply is empty.
        outcome = (result->change ? "change: " : "reply: ") + result->reply;
    }
    outcome = shortened(outcome);
    // Prefix rows cover texts the table does not pin, such as the reason of a failed build:
    // "failure: sign-in: " accepts whatever message follows. An outcome shorter than the prefix
    // still fails, because substr then returns just what there is.
    if (row.outcome.ends_with(": "))
        EXPECT_EQ(outcome.substr(0, row.outcome.size()), row.outcome) << outcome;
    else
        EXPECT_EQ(outcome, shortened(row.outcome));

    std::vector<std::string> seen;
    {
        std::lock_guard guard(turn.lock);
        // The same "kind: text" form and the same shortening as in the table, so both sides can be
        // compared as plain strings.
        for (const auto& [kind, text] : turn.progress) seen.push_back(shortened(kind + ": " + text));
    }
    // Fatal, because front() and erase() below need at least one entry.
    ASSERT_FALSE(seen.empty());
    const std::string engine_start = request.engine_kind == ai::EngineKind::Copilot ? "Copilot" : "The local model";
    // The announcement is checked here for each row and then removed, which is why no row lists
    // it.
    EXPECT_EQ(seen.front(), "status: " + engine_start + " is reading your request\u2026");
    seen.erase(seen.begin());
    // The whole list is compared, so a missing, extra or reordered entry fails the row.
    EXPECT_EQ(seen, row.progress);
    turn.runtime.block_on((*client)->stop(2s));
}

// A step that spends many output tokens but yields no message or tool activity. The first one
// warns, and a second in a row ends the message.
const std::string stall = ev("assistant.turn_start") + "," + ev("assistant.usage", R"({"outputTokens":20000})") + "," +
                          ev("assistant.turn_end");
// Also silent, but with 15,999 output tokens it does not count as a stall: after a stall it
// neither warns again nor ends the message.
const std::string quiet_step = ev("assistant.turn_start") + "," + ev("assistant.usage", R"({"outputTokens":15999})") +
                               "," + ev("assistant.turn_end");
// The text between start and end clears the count, so the stall that follows it is a first one
// again and only warns.
const std::string text_step = ev("assistant.turn_start") + "," +
                              ev("assistant.message", R"({"messageId":"m9","content":"thinking aloud"})") + "," +
                              ev("assistant.turn_end");
// Each delta adds a single letter, so the length of a reported text tells how many deltas had
// arrived by then.
const std::string thinking = ev("assistant.reasoning_delta", R"({"deltaContent":"a"})");

// Some expected values follow from the limits. A message of 8,005 letters is cut to 8,000; with
// "message: " that is 8009 bytes, with "reply: " 8007. In the row past 350 ms, thinking is
// reported at 100 ms, held back at 200, 300 and 400, and sent at 500, when 400 ms have passed; the
// text is everything so far, "aaaaa", not just the new part. Row names become test names, so they
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageEvents,
    ::testing::Values(
        Row{"AReplyStreamsAndArrivesWhole",
            R"([{"type":"assistant.turn_start","data":{}},
                {"type":"assistant.message_delta","data":{"messageId":"m1","deltaContent":"Hel"}},
                {"type":"assistant.message_delta","data":{"messageId":"m1","deltaContent":"lo"}},
                {"type":"assistant.message","data":{"messageId":"m1","content":" Hello "}},
                {"type":"session.idle","data":{}}])",
            {"step: 1", "restart: ", "delta: Hel", "delta: lo", "message:  Hello "}, "reply:  Hello "},
        Row{"ASecondMessageRestartsTheReply",
            R"([{"type":"assistant.message_delta","data":{"messageId":"m1","deltaContent":"One"}},
                {"type":"assistant.message_delta","data":{"deltaContent":" more"}},
                {"type":"assistant.message_delta","data":{"messageId":"m2","deltaContent":"Two"}},
                {"type":"session.idle","data":{}}])",
            {"restart: ", "delta: One", "delta:  more", "restart: ", "delta: Two"}, "reply: Two"},
        Row{"TheStreamStopsGrowingAt32000Bytes", events_stream_cap,
            {"restart: ", "delta: " + repeated('a', 93) + "\u202632006", "delta: bc"},
            "reply: " + repeated('a', 93) + "\u202632008"},
        Row{"AWholeMessageIsCutTo8000Characters",
            ("[" + ev("assistant.message", "{\"messageId\":\"m1\",\"content\":\"" + repeated('x', 8'005) + "\"}") + "," +
             ev("session.idle") + "]"),
            {"message: " + repeated('x', 91) + "\u20268009"}, "reply: " + repeated('x', 93) + "\u20268007"},
        Row{"ThinkingAndBytesAndWritingAreThrottledPerKind",
            ("[" + thinking + "," + thinking + "," + thinking + "," + thinking + "," +
             ev("assistant.streaming_delta", R"({"totalResponseSizeBytes":5})") + "," +
             ev("assistant.tool_call_delta", R"({"inputDelta":"abc"})") + "," +
             ev("assistant.tool_call_delta", R"({"inputDelta":"de"})") + "," + ev("session.idle") + "]")
                ,
            // Thinking at 100 ms, dropped at 200, 300 and 400 (not more than 350 ms), then bytes
            // and writing each for the first time; the second writing 100 ms later is dropped.
            {"thinking: a", "bytes: 5", "writing: 3"}, "failure: other: The local model finished without a reply or a build."},
        Row{"ThinkingPast350msIsSentAgain",
            ("[" + thinking + "," + thinking + "," + thinking + "," + thinking + "," + thinking + "," + ev("session.idle") + "]"),
            {"thinking: a", "thinking: aaaaa"}, "failure: other: The local model finished without a reply or a build."},
        Row{"OneStallWarnsAndTheSecondInARowEndsTheMessage", ("[" + stall + "," + stall + "," + ev("session.idle") + "]"),
            {"step: 1", "status: Copilot ran out of room in one step and is trying again\u2026", "step: 2"},
            "failure: other: Copilot used its whole output allowance twice in a row without producing a design, usually "
            "because a high reasoning effort spends it all on thinking. The saved model is unchanged. Ask for the model "
            "in stages, for example the main shapes first and details next, or choose a lower effort (High works well).",
            false, false, "copilot"},
        Row{"AStepWithTextResetsTheStallsAndAQuietStepChangesNothing",
            ("[" + stall + "," + text_step + "," + stall + "," + quiet_step + "," + ev("session.idle") + "]"),
            {"step: 1", "status: The local model ran out of room in one step and is trying again\u2026", "step: 2",
             "message: thinking aloud", "step: 3",
             "status: The local model ran out of room in one step and is trying again\u2026", "step: 4"},
            "reply: thinking aloud"},
        Row{"AModelCallErrorIsOnlyAStatus",
            R"([{"type":"session.error","data":{"errorType":"model_call","message":"try"}},
                {"type":"assistant.message","data":{"messageId":"m1","content":"ok"}},{"type":"session.idle","data":{}}])",
            {"status: The local model is retrying\u2026", "message: ok"}, "reply: ok"},
        Row{"ASuccessfulBuildWinsOverALaterFailedOne", R"([{"type":"session.idle","data":{}}])", {}, "change: ", true, true},
        Row{"AFailedBuildAloneIsTheOutcome", R"([{"type":"session.idle","data":{}}])", {},
            "failure: build: Model unchanged. The last build failed: ", false, true},
        Row{"ASessionErrorWinsOverASuccessfulBuild",
            R"([{"type":"session.error","data":{"errorType":"authentication","message":"bad key","statusCode":401}}])", {},
            "failure: sign-in: ", true},
        Row{"WhiteSpaceOnlyIsNoReply",
            R"([{"type":"assistant.message_delta","data":{"messageId":"m1","deltaContent":"  "}},{"type":"session.idle","data":{}}])",
            {"restart: ", "delta:   "}, "failure: other: The local model finished without a reply or a build."},
        Row{"ANestedAgentsEventsAreSkipped",
            R"([{"type":"assistant.message","agentId":"sub-1","data":{"messageId":"m1","content":"inner"}},
                {"type":"assistant.message","agentId":"","data":{"messageId":"m2","content":"outer"}},
                {"type":"session.idle","data":{}}])",
            {"message: outer"}, "reply: outer"},
        Row{"ARateLimitEligibleForAutoSwitchWaitsForTheRetryTime",
            R"([{"type":"session.error","data":{"errorType":"rate_limit","message":"Rate limited","statusCode":429,"eligibleForAutoSwitch":true}}])",
            {}, "failure: rate-limit retry 13: ", false, false, "local",
            R"({"method": "autoModeSwitch.request", "params": {"sessionId": "s-1", "retryAfterSeconds": 12.2}})"},
        Row{.name = "AnIdleWhileTheSessionOpenedDoesNotEndTheTurn",
            .events = "[" + ev("assistant.message", R"({"messageId":"m1","content":"Hi"})") + "," + ev("session.idle") + "]",
            .progress = {"message: Hi"},
            .outcome = "reply: Hi",
            .opening = ev("session.idle")},
        Row{.name = "AnErrorWhileTheSessionOpenedIsNotTheTurns",
            .events = "[" + ev("assistant.message", R"({"messageId":"m1","content":"Hi"})") + "," + ev("session.idle") + "]",
            .progress = {"message: Hi"},
            .outcome = "reply: Hi",
            .opening = ev("session.error", R"({"errorType":"authentication","message":"bad key","statusCode":401})")},
        Row{"ARateLimitNotEligibleHasNoRetryTime",
            R"([{"type":"session.error","data":{"errorType":"rate_limit","message":"Rate limited","statusCode":429,"eligibleForAutoSwitch":false}}])",
            {}, "failure: rate-limit: ", false, false, "local",
            R"({"method": "autoModeSwitch.request", "params": {"sessionId": "s-1", "retryAfterSeconds": 12.2}})"}),
    [](const auto& info) { return info.param.name; });

// The selection note is made before the session opens: a turn whose session cannot open has
// its placements evaluated (in the shared solid cache) all the same.
TEST(AgentTurn, TheSelectionIsDescribedBeforeTheSessionOpens) {
#ifndef QM_AUTOMATION
    // The macro returns from the test, so nothing below it runs in such a build, though it must
    // still compile.
    GTEST_SKIP() << "the fake runtime is read only by test builds (QM_AUTOMATION=ON)";
#endif
    // Discovery answers with an error, which ends the turn before a session can open.
    tl::copilot::testing::FakeScript fake(R"([{"methods": {"mcp.discover": [{"error": {"code": -32603, "message": "busy"}}]}}])");
    // The fake in the real runtime's place for this test only: the tables above give the fake
    // its script through the environment they start it with.
    struct FakeInPlace {
        // The variables belong to the whole process, so they must be set before the engine starts
        // its runtime. The final 1 replaces a value that is already there.
        FakeInPlace(const tl::copilot::testing::FakeScript& fake) {
            ::setenv("QM_TEST_COPILOT_PROGRAM", QM_COPILOT_FAKE, 1);
            ::setenv("QM_FAKE_COPILOT_SCRIPT", fake.script().c_str(), 1);
            ::setenv("QM_FAKE_COPILOT_LOG", fake.log().c_str(), 1);
        }
        // Runs also when a fatal check leaves the test early, so later tests in this process do
        // not start the fake by accident.
        ~FakeInPlace() {
            for (const char* name : {"QM_TEST_COPILOT_PROGRAM", "QM_FAKE_COPILOT_SCRIPT", "QM_FAKE_COPILOT_LOG"})
                ::unsetenv(name);
        }
    } in_place(fake);
    testing::Turn turn;
    // Gives the selection note a part whose placement has to be evaluated; the cache check at the
    // end relies on it.
    turn.context->selection = {"plate"};
    auto input = std::make_shared<AgentInput>();
    input->prompt = "Make the plate thicker.";
    input->tool_context = turn.context;
    records::LocalConnection local;
    local.server = records::LocalServer::Custom;
    local.baseUrl = "http://127.0.0.1:9/v1";
    local.model = "m";
    const auto setup = ai::local_setup(local);
    ai::EngineLimits limits;
    limits.discovery = 2s;
    limits.stop = 1s;
    ai::Engine engine(ai::Engine::Config{}, limits);
    ai::EditInput edit;
    edit.session_id = "s-1";
    edit.working_directory = "/data/agent-work";
    // The empty cache is the baseline: what it holds afterwards can only come from this turn.
    ASSERT_EQ(turn.context->engine_cache->usage().tools, 0u);
    auto outcome = std::make_shared<std::optional<MessageOutcome>>();
    auto result = turn.runtime.block_on(
        ai::drive_edit(engine, setup, edit, make_agent_turn(input, setup, outcome), ai::TurnContext{}, nullptr));
    ASSERT_FALSE(result);
    // Comparing the text shows that the turn failed at discovery and not at a later step, which
    // would prove nothing about the order.
    EXPECT_EQ(result.error().message, ai::mcp_discovery_failure_text(engine.config()));
    // The proof of the order: solids were cached although no session was opened.
    EXPECT_GT(turn.context->engine_cache->usage().tools, 0u);
    turn.runtime.block_on(engine.stop_runtime());
}

}  // namespace
}  // namespace quillmere::agent

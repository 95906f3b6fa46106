/*
 * Drives whole edit turns through drive_edit against a scripted fake runtime and checks how they
 * end: finished, cancelled, timed out, refused or cut off. A test scripts the runtime's answers,
 * builds an Engine with short limits, and hands the driver a sender that plays the agent. The
 * evidence is the returned result or failure, the progress lines, the engine's counters and the
 * fake's log of calls. Turns built by the fixture share one cancellation flag, so a test that runs
 * several turns has to lower it between them.
 */
#include "runtime_preamble.hpp"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "ai/edit_driver.hpp"
#include "scripted_runtime.hpp"

namespace quillmere::ai {
namespace {

namespace asio = boost::asio;
namespace json = tl::json;
using namespace std::chrono_literals;

// A fragment of the scripted method table, left without its outer braces so that a test can append
// more methods after a comma. It covers a turn up to the send; a test adds the detach or abort
// answers it needs.
constexpr const char* opens = R"("mcp.discover": [{"result": {"servers": []}}],
    "session.create": [{"result": {"sessionId": "s-1"}}], "session.options.update": [{"result": {}}],
    "session.send": [{"result": {"messageId": "m1"}}])";

// Only `vision` varies between callers, so a picture check that turns out differently can be put
// down to that flag or to a field the test changes afterwards.
ProviderSetup local_model(bool vision) {
    records::LocalConnection c;
    c.server = records::LocalServer::Custom;
    c.baseUrl = "http://127.0.0.1:1/v1";
    c.model = "m";
    c.vision = vision;
    return local_setup(c);
}

struct DriverTest : testing::ScriptedRuntimeTest {
    // Shared ownership lets the callbacks of a TurnContext keep the flag alive on their own. The
    // driver may raise it too, as the time limit test shows, so it isn't purely an input.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex;
    std::vector<std::string> lines;  // progress as "kind: text"

    // Limits short enough for answers that hang: an abort or detach that is never answered costs
    // about a second or less. The send limit is left at its default, and a test that needs it to
    // expire sets it.
    static EngineLimits quick() {
        EngineLimits l;
        l.stop = 1s;
        l.discovery = 2s;
        l.session_open = 5s;
        l.detach = 300ms;
        return l;
    }
    // Both callbacks act on the same flag: what `cancel` stores is what `is_cancelled` reads next.
    // Two contexts made by this method are therefore cancelled together.
    TurnContext turn() {
        TurnContext t;
        t.project_id = "p";
        t.turn_id = "t";
        t.is_cancelled = [flag = cancelled] { return flag->load(); };
        t.cancel = [flag = cancelled] { flag->store(true); };
        return t;
    }
    // The callback holds a plain pointer to the fixture, so it must not be called after the test
    // ends. The text is copied into a string because a string_view may not outlive the call.
    ProgressSink sink() {
        return [this](const TurnContext&, std::string_view kind, std::string_view text) {
            std::lock_guard lock(mutex);
            lines.push_back(std::string(kind) + ": " + std::string(text));
        };
    }
    // A stand-in sender: `session.send`, then `then` decides.
    AgentTurn agent(std::function<asio::awaitable<std::expected<EditResult, TurnFailure>>()> then) {
        // The coroutine reads `then` through the closure stored in `a.send`, not from its own
        // frame, so the AgentTurn has to stay alive until the send has finished.
        AgentTurn a;
        a.system_prompt = "You design.";
        a.tool_names = {"get_model"};
        // The answer to the request is dropped on purpose: a lost or failed send doesn't show
        // here, and `then` alone sets the outcome. A test that cares about the send's error
        // replaces `send`.
        a.send = [then](const OpenSession& s) -> asio::awaitable<std::expected<EditResult, TurnFailure>> {
            json::Value send = json::Value::object();
            send.add("sessionId", s.session_id);
            send.add("prompt", "Make a box.");
            (void)co_await s.client->request("session.send", send);
            co_return co_await then();
        };
        return a;
    }
    // Blocks until the turn is over, so the checks that follow it see the final result. The
    // AgentTurn is taken by value, which lets a test pass the same one to two turns.
    std::expected<EditResult, TurnFailure> drive(Engine& engine, const ProviderSetup& setup, AgentTurn a,
                                                 std::size_t pictures = 0) {
        EditInput input;
        input.session_id = "s-1";
        input.working_directory = "/data/agent-work";
        input.pictures = pictures;
        return rt.block_on(drive_edit(engine, setup, input, std::move(a), turn(), sink()));
    }
    std::size_t calls(std::string_view method) const { return calls_of(method).size(); }
};

asio::awaitable<std::expected<EditResult, TurnFailure>> finished() { co_return EditResult{"Done.", std::nullopt}; }

TEST_F(DriverTest, RefusesPicturesTheModelCannotRead) {
    struct Row {
        ProviderSetup setup;
        const char* sentence;
    };
    // A local setup with just its kind changed, which shows that the kind picks the sentence: the
    // hosted tier is named in place of a model.
    auto hosted = local_model(false);
    hosted.kind = EngineKind::Vintrel;
    auto bare = local_model(false);
    bare.model = "plain";
    auto trailing = local_model(false);
    // The sentence shows what follows the slash. For `p/` that is nothing, so the expected text
    // has an empty pair of backquotes.
    trailing.model = "p/";
    const Row rows[] = {
        {local_model(false), "The AI model `m` doesn't read pictures. Choose one that does, or send the message without them."},
        {bare, "The AI model `plain` doesn't read pictures. Choose one that does, or send the message without them."},
        {trailing, "The AI model `` doesn't read pictures. Choose one that does, or send the message without them."},
        {hosted, "This Vintrel AI tier doesn't read pictures. Choose another tier, or send the message without them."},
    };
    Engine engine(Engine::Config{}, quick());
    for (const auto& row : rows) {
        // Two pictures against a setup without vision. No script is needed, because the refusal
        // has to come before a runtime is started.
        auto r = drive(engine, row.setup, agent(finished), 2);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, row.sentence);
        EXPECT_EQ(r.error().failure.reason, FailureReason::Model);
    }
    // No progress line and no start: the refusal comes ahead of the "Starting" status as well as
    // the runtime itself.
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(engine.starts(), 0u);
}

TEST_F(DriverTest, AFinishedTurnIsDetachedNotAborted) {
    script(std::string(opens) + R"(, "session.detach": [{"result": {}}])");
    Engine engine(Engine::Config{}, quick());
    // One picture with a model that has vision, so this also covers the accepting side of the
    // picture check.
    auto r = drive(engine, local_model(true), agent(finished), 1);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->reply, "Done.");
    // Compared before the second turn, which reports to the same vector. The call counts below
    // depend on the same order, since the log keeps growing.
    EXPECT_EQ(lines, std::vector<std::string>{"status: Starting the local model\u2026"});
    EXPECT_EQ(calls("session.abort"), 0u);
    EXPECT_EQ(calls("session.detach"), 1u);
    EXPECT_FALSE(cancelled->load());
    // A second turn on the same engine starts no new runtime.
    ASSERT_TRUE(drive(engine, local_model(true), agent(finished)));
    EXPECT_EQ(engine.starts(), 1u);
    EXPECT_EQ(fake->count("spawn"), 1u);
}

TEST_F(DriverTest, CancellationAndTheTimeLimitAbortThenDetach) {
    // The runtime never answers the abort or the detach: each gives up after its limit.
    script(std::string(opens) + R"(, "session.abort": [{"hang": true}], "session.detach": [{"hang": true}])");
    Engine engine(Engine::Config{}, quick());
    // The hour of sleep stands for an agent that ignores the cancellation. The turn can end in
    // time only if the driver stops waiting for the sender.
    auto cancel_then_wait = [this]() -> asio::awaitable<std::expected<EditResult, TurnFailure>> {
        cancelled->store(true);
        co_await tl::runtime::sleep_for(1h);
        co_return EditResult{};
    };
    // The runtime leaves both closing requests unanswered, so with these limits they cost at most
    // about 1s and 300ms. The cancellation is still what the caller is told.
    auto r = drive(engine, local_model(true), agent(cancel_then_wait));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Edit cancelled.");
    EXPECT_EQ(r.error().failure.reason, FailureReason::Other);
    EXPECT_EQ(calls("session.abort"), 1u);
    EXPECT_EQ(calls("session.detach"), 1u);

    // A sender that finishes as the edit is cancelled loses: the cancellation is asked first.
    cancelled->store(false);
    // The flag is raised and the result returned with no wait between them, so the driver finds
    // both at once. The reply "late" must not win.
    auto cancel_and_finish = [this]() -> asio::awaitable<std::expected<EditResult, TurnFailure>> {
        cancelled->store(true);
        co_return EditResult{"late", std::nullopt};
    };
    r = drive(engine, local_model(true), agent(cancel_and_finish));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Edit cancelled.");

    cancelled->store(false);
    EngineLimits shrunk = quick();
    // The limit really used is 200ms, while the expected sentence says 40 minutes: the wording is
    // fixed and isn't worked out from the limit.
    shrunk.send = 200ms;
    Engine slow_engine(Engine::Config{}, shrunk);
    auto never = []() -> asio::awaitable<std::expected<EditResult, TurnFailure>> {
        co_await tl::runtime::sleep_for(1h);
        co_return EditResult{};
    };
    r = drive(slow_engine, local_model(true), agent(never));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "The local model took longer than 40 minutes; the saved model was kept.");
    EXPECT_EQ(r.error().failure.reason, FailureReason::Slow);
    // The driver cancelled the edit's token itself, so the tools stop.
    EXPECT_TRUE(cancelled->load());
    // One abort for each of the three turns above: the cancelled one, the one that finished while
    // being cancelled, and the slow one. The second engine writes to the same log, so its call is
    // counted too.
    EXPECT_EQ(calls("session.abort"), 3u);
}

TEST_F(DriverTest, PermissionRequestsOfAnotherKindAreRejected) {
    // Doubled braces are literal ones for fmt; the single `{}` near the end takes the request's
    // JSON. The event names session s-1, the one the script creates.
    auto asking = [](const char* request) {
        return fmt::format(R"({{"method": "session.event", "count": 1, "params": {{"sessionId": "s-1",
            "event": {{"type": "permission.requested", "data": {{"requestId": "r1", "permissionRequest": {}}}}}}}}})",
                           request);
    };
    struct Row {
        const char* request;
        const char* answer;
    };
    // The sender offers just `get_model`. The shell request fails on its kind, `render_view` is a
    // custom tool but isn't on that list, and the third row matches on both counts.
    const Row rows[] = {
        {R"({"kind": "shell", "fullCommandText": "rm -rf /"})", R"({"sessionId":"s-1","requestId":"r1","result":{"kind":"reject"}})"},
        {R"({"kind": "custom-tool", "toolName": "render_view"})", R"({"sessionId":"s-1","requestId":"r1","result":{"kind":"reject"}})"},
        {R"({"kind": "custom-tool", "toolName": "get_model"})", R"({"sessionId":"s-1","requestId":"r1","result":{"kind":"approve-once"}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        script(std::string(R"("mcp.discover": [{"result": {"servers": []}}],
            "session.create": [{"result": {"sessionId": "s-1"}}], "session.options.update": [{"result": {}}],
            "session.permissions.handlePendingPermissionRequest": [{"result": {"success": true}}],
            "session.detach": [{"result": {}}], "session.send": [{"result": {}, "burst": )") + asking(row.request) + "}]");
        Engine engine(Engine::Config{}, quick());
        // Keeps the turn open until the answer is in the log. A sender that returned at once could
        // end the turn before the permission event had been handled.
        auto wait_for_answer = [this]() -> asio::awaitable<std::expected<EditResult, TurnFailure>> {
            while (calls("session.permissions.handlePendingPermissionRequest") == 0)
                co_await tl::runtime::sleep_for(10ms);
            co_return EditResult{};
        };
        ASSERT_TRUE(drive(engine, local_model(true), agent(wait_for_answer)));
        std::vector<std::string> answers;
        for (const auto& line : fake->log_lines())
            if (line.rfind("call session.permissions.handlePendingPermissionRequest ", 0) == 0)
                answers.push_back(line.substr(line.find(' ', 5) + 1));
        EXPECT_EQ(answers, std::vector<std::string>{row.answer});
    }
}

TEST_F(DriverTest, ARuntimeThatCannotStartFailsTheTurnAtOnce) {
    ::setenv("QM_TEST_COPILOT_PROGRAM", "/nonexistent/copilot", 1);
    // The program path doesn't exist, so the failure comes from the start itself, before a session
    // or a send.
    Engine engine(Engine::Config{}, quick());
    auto r = drive(engine, local_model(true), agent(finished));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "The bundled Copilot runtime is unavailable on this computer.");
    EXPECT_EQ(r.error().failure.reason, FailureReason::Other);
}

TEST_F(DriverTest, AKeyTheProviderQuotesNeverReachesTheFailure) {
    // The provider's refusal repeats the key given to byok_setup below. The driver has to mask it
    // before the text is put into the failure's detail.
    script(R"("mcp.discover": [{"result": {"servers": []}}],
              "session.create": [{"error": {"code": -32603, "message": "Incorrect API key provided: sk-secret-9"}}])");
    Engine engine(Engine::Config{}, quick());
    records::ByokConnection own;
    own.name = "work";
    own.baseUrl = "https://api.example/v1";
    own.model = "gpt";
    auto r = drive(engine, byok_setup(own, std::string_view("sk-secret-9")), agent(finished));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure.reason, FailureReason::SignIn);
    // The rest of the provider's words are kept, so the reason can still be read; just the key is
    // replaced.
    EXPECT_EQ(r.error().failure.detail, "Could not open the session: Incorrect API key provided: [hidden]");
    EXPECT_EQ(r.error().message.find("sk-secret-9"), std::string::npos);
}

TEST_F(DriverTest, ARuntimeLostMidTurnIsReplacedForTheNextTurn) {
    // The first runtime dies on the send; the second one answers it.
    const std::string table = R"("mcp.discover": [{"result": {"servers": []}}],
        "session.create": [{"result": {"sessionId": "s-1"}}], "session.options.update": [{"result": {}}],
        "session.detach": [{"result": {}}], "session.send": )";
    // The string closes the first runtime's entry and opens a second one, so the fixture's own
    // wrapping ends up around a list of two. The first spawn drops the connection on the send, and
    // the next one answers it.
    script(table + R"([{"drop": true}]}}, {"methods": {)" + table + R"([{"result": {}}])");
    Engine engine(Engine::Config{}, quick());
    AgentTurn a = agent(finished);
    a.send = [](const OpenSession& s) -> asio::awaitable<std::expected<EditResult, TurnFailure>> {
        json::Value send = json::Value::object();
        send.add("sessionId", s.session_id);
        auto sent = co_await s.client->request("session.send", send);
        // A lost connection is the one error turned into a failure here. Other send errors would
        // fall through to "Done.".
        if (!sent && sent.error().lost_connection()) co_return std::unexpected(connection_lost(EngineKind::Local, sent.error().text()));
        co_return EditResult{"Done.", std::nullopt};
    };
    auto r = drive(engine, local_model(true), a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "The connection to the local model was lost before it finished.");
    EXPECT_EQ(r.error().failure.reason, FailureReason::Network);
    // The loss has already advanced the generation once, before another turn asks for a runtime.
    // The start count then reaches 2 with the second turn.
    EXPECT_EQ(engine.generation(), 1u);
    cancelled->store(false);  // a new turn, a new token
    auto again = drive(engine, local_model(true), a);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(engine.starts(), 2u);
}

TEST_F(DriverTest, CancellationWhileOpeningSendsNothingMore) {
    script(R"("mcp.discover": [{"result": {"servers": []}}], "session.create": [{"hang": true}])");
    Engine engine(Engine::Config{}, quick());
    TurnContext t = turn();
    // The edit is cancelled once the runtime has the creation request.
    t.is_cancelled = [this] { return calls("session.create") > 0; };
    EditInput input;
    input.session_id = "s-1";
    // Calls drive_edit directly because `drive` makes its own TurnContext and would lose the
    // replaced callback.
    auto r = rt.block_on(drive_edit(engine, local_model(true), input, agent(finished), t, sink()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Edit cancelled.");
    // With no session opened there is nothing to abort or detach, so neither request may be sent.
    EXPECT_EQ(calls("session.abort"), 0u);
    EXPECT_EQ(calls("session.detach"), 0u);
}

}  // namespace
}  // namespace quillmere::ai

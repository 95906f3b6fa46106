/*
 * Runs whole hosted turns through run_ai_turn, with a scripted HTTP server as the service and the
 * scripted fake as the runtime. The fixture sets up both before a test makes its Engine, turn()
 * fills in a request and blocks until the reply, and the tests then compare the reply, the emitted
 * events, the runtime's log and the requests the service received. The common thread is the
 * bracket around an edit: once a hosted turn has opened, it must be closed with the right outcome
 * and its cost reported, and if it can't open, no runtime may start.
 */
#include "runtime_preamble.hpp"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "ai/turn_flow.hpp"
#include "hosted_service.hpp"
#include "scripted_runtime.hpp"
#include "tl-http/testing/fake_server.hpp"

namespace quillmere::ai {
namespace {

namespace asio = boost::asio;
namespace json = tl::json;
using namespace std::chrono_literals;
using tl::http::testing::FakeServer;
using tl::http::testing::Reply;

// The body of the "methods" object, to which script() adds the outer braces. On each send the fake
// asks back for the provider's bearer token, which puts an "answer" line in its log. The single
// entry serves repeated sends too, as the test with two requests relies on.
constexpr const char* runtime_table = R"("mcp.discover": [{"result": {"servers": []}}],
    "session.create": [{"result": {"sessionId": "s-1"}}], "session.options.update": [{"result": {}}],
    "session.detach": [{"result": {}}], "session.abort": [{"result": {}}],
    "session.send": [{"result": {}, "ask": {"method": "providerToken.getToken",
                                            "params": {"providerName": "vintrel", "sessionId": "s-1"}}}])";

// A Vintrel AI turn: the hosted service is a scripted HTTP server, the runtime the scripted fake.
struct HostedTurnTest : testing::ScriptedRuntimeTest {
    FakeServer service;
    testing::HostedService hosted;
    // References into hosted and not copies, so turn() uses whatever they hold after a test has
    // called hosted.open again.
    std::shared_ptr<tl::platform::CredentialStore>& store = hosted.store;
    std::shared_ptr<vintrel::AccountClient>& account = hosted.account;
    // Guards events inside emit. The tests read the list without it, after the turn has returned.
    std::mutex mutex;
    std::vector<std::string> events;

    void SetUp() override {
        ScriptedRuntimeTest::SetUp();
        // A skip in the base SetUp only leaves that function, so it has to be checked again here
        // before the fake is scripted.
        if (IsSkipped()) return;
        script(runtime_table);
        hosted.open(service);
    }
    // GoogleTest calls this after a skipped SetUp as well. The server stops first, then up to five
    // seconds are given for open transfers to end before the members are destroyed.
    void TearDown() override {
        std::this_thread::sleep_for(20ms);
        service.stop();
        tl::http::wait_for_no_transfers(std::chrono::seconds(5));
    }

    using Sender = std::function<asio::awaitable<std::expected<EditResult, TurnFailure>>(const OpenSession&)>;
    // Sends one prompt and ignores the reply: the result is a fixed "Done.", so what the tests
    // observe is the traffic around it.
    static asio::awaitable<std::expected<EditResult, TurnFailure>> make_a_box(const OpenSession& s) {
        json::Value send = json::Value::object();
        send.add("sessionId", s.session_id);
        send.add("prompt", "Make a box.");
        (void)co_await s.client->request("session.send", send);
        co_return EditResult{"Done.", std::nullopt};
    }

    // Runs one turn to its end on the calling thread. With vision_tiers false the service offers a
    // "smart" tier that reads no pictures; with true no tier list is scripted here and the
    // built-in tiers apply.
    TurnReply turn(Engine& engine, std::size_t pictures, bool vision_tiers, Sender send = make_a_box,
                   TurnContext context = {}) {
        if (!vision_tiers) {
            service.script("GET /v1/tiers", {Reply::json(200, R"({"default":"smart","tiers":[{"id":"smart","name":"Smart",
                "description":"d","model":"m","reasoningEffort":"high","vision":false,"minStartMicros":1,
                "maxPromptTokens":1000,"maxOutputTokens":100}]})")});
        }
        TurnRequest r;
        r.provider = records::AiProvider{records::VintrelProvider{"smart"}};
        r.engine = &engine;
        r.account = account;
        // The caller's context goes in first, so its cancel hooks are kept while the ids set next
        // replace any it had.
        r.turn = std::move(context);
        r.turn.project_id = "p-1";
        r.turn.turn_id = "turn-1";
        r.edit.session_id = "s-1";
        r.edit.pictures = pictures;
        r.emit = [this](std::string_view name, const json::Value& payload) {
            std::lock_guard lock(mutex);
            events.push_back(std::string(name) + " " + json::write(payload));
        };
        // Copies send into the AgentTurn and keeps its own, so the factory can be called more than
        // once.
        r.agent = [send = std::move(send)](bool) {
            AgentTurn a;
            a.send = send;
            return a;
        };
        return rt.block_on(run_ai_turn(std::move(r)));
    }
};

TEST_F(HostedTurnTest, BracketsTheEditAndReportsTheCharge) {
    EngineLimits limits;
    limits.stop = 1s;
    Engine engine(Engine::Config{}, limits);
    auto reply = turn(engine, 0, true);
    ASSERT_TRUE(reply.result) << reply.result.error().message;
    ASSERT_TRUE(reply.cost);
    EXPECT_EQ(reply.cost->chargedMicros, 4);
    EXPECT_EQ(reply.cost->balanceMicros, 6);
    // Compares the whole list, so a second event or a different order of keys would fail as well.
    EXPECT_EQ(events, std::vector<std::string>{R"(vintrel-turn {"projectId":"p-1","chargedMicros":4,"balanceMicros":6})"});
    // The built-in tiers stood in for the failed tier list; the end says how the edit went.
    EXPECT_EQ(testing::HostedService::end_body(service), R"({"outcome":"completed"})");

    // The session names its hosted turn and asks us for the bearer, which is the ID token.
    std::string create, answer;
    for (const auto& line : fake->log_lines()) {
        if (line.rfind("call session.create ", 0) == 0) create = line;
        if (line.rfind("answer ", 0) == 0) answer = line;
    }
    // The header carries the hosted turn's "t 1", not the "turn-1" that turn() puts in the
    // request.
    EXPECT_NE(create.find(R"("X-Vintrel-Turn":"t 1")"), std::string::npos) << create;
    EXPECT_NE(create.find(R"("X-Vintrel-Product":"quillmere")"), std::string::npos) << create;
    EXPECT_NE(create.find(R"("hasBearerTokenProvider":true)"), std::string::npos) << create;
    EXPECT_NE(create.find(R"("model":"vintrel/smart")"), std::string::npos) << create;
    // The token goes out only when the runtime asks for it, in this answer.
    EXPECT_NE(answer.find(R"("token":"ID1")"), std::string::npos) << answer;
    // The ID token never travels in the session parameters.
    EXPECT_EQ(create.find("ID1"), std::string::npos);
}

TEST_F(HostedTurnTest, ARefusedEditEndsTheTurnAsFailed) {
    EngineLimits limits;
    limits.stop = 1s;
    Engine engine(Engine::Config{}, limits);
    // One picture meets a tier without vision. The refusal comes after the hosted turn has opened,
    // so the end must still be reported as failed and the reply still has a cost.
    auto reply = turn(engine, 1, false);
    ASSERT_FALSE(reply.result);
    EXPECT_EQ(reply.result.error().message,
              "This Vintrel AI tier doesn't read pictures. Choose another tier, or send the message without them.");
    EXPECT_EQ(testing::HostedService::end_body(service), R"({"outcome":"failed"})");
    EXPECT_TRUE(reply.cost);
}

TEST_F(HostedTurnTest, TheUsersCancelEndsTheTurnAsCancelled) {
    EngineLimits limits;
    limits.stop = 1s;
    Engine engine(Engine::Config{}, limits);
    // Shared by the two hooks and the coroutine, hence the shared pointer; atomic, as they needn't
    // run on one thread.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    TurnContext context;
    context.is_cancelled = [cancelled] { return cancelled->load(); };
    context.cancel = [cancelled] { cancelled->store(true); };
    // The user stops the edit while the model is still at work.
    auto cancel_then_wait = [cancelled](const OpenSession& s) -> asio::awaitable<std::expected<EditResult, TurnFailure>> {
        (void)co_await make_a_box(s);
        // Set only after the send has completed, so there is a running session to abort.
        cancelled->store(true);
        // Stands for a model that doesn't finish. The turn can end in time only if it notices
        // is_cancelled and gives up this coroutine, so the empty result below is never reached.
        co_await tl::runtime::sleep_for(1h);
        co_return EditResult{};
    };
    auto reply = turn(engine, 0, true, cancel_then_wait, std::move(context));
    ASSERT_FALSE(reply.result);
    EXPECT_EQ(reply.result.error().message, "Edit cancelled.");
    // Exactly one abort: cancelling must reach the runtime, and must not be repeated.
    EXPECT_EQ(calls_of("session.abort").size(), 1u);
    EXPECT_EQ(testing::HostedService::end_body(service), R"({"outcome":"cancelled"})");
    // The service still charged what the turn used, and the page hears of it.
    ASSERT_TRUE(reply.cost);
    EXPECT_EQ(events, std::vector<std::string>{R"(vintrel-turn {"projectId":"p-1","chargedMicros":4,"balanceMicros":6})"});
}

TEST_F(HostedTurnTest, EachModelRequestAsksForACurrentToken) {
    // Two different tokens in order, so the answers show which fetch each of them came from.
    service.script("POST /token/v1/token",
                   {Reply::json(200, R"({"id_token":"ID1","refresh_token":"R1","expires_in":"3600"})"),
                    Reply::json(200, R"({"id_token":"ID2","refresh_token":"R1","expires_in":"3600"})")});
    EngineLimits limits;
    limits.stop = 1s;
    Engine engine(Engine::Config{}, limits);
    // Two model requests, the token running out between them (200 s of it left).
    auto clock = hosted.clock_ahead;
    // The captured clock lives in the closure and not in the coroutine's frame, so the Sender
    // holding this lambda must outlive the run.
    auto two_requests = [clock](const OpenSession& s) -> asio::awaitable<std::expected<EditResult, TurnFailure>> {
        (void)co_await make_a_box(s);
        // Of the 3600 seconds 200 are left, so the token hasn't expired yet. It must be renewed
        // all the same, which shows that renewal starts before the end.
        clock->store(3400);
        co_return co_await make_a_box(s);
    };
    auto reply = turn(engine, 0, true, two_requests);
    ASSERT_TRUE(reply.result) << reply.result.error().message;
    std::vector<std::string> answers;
    for (const auto& line : fake->log_lines())
        if (line.rfind("answer ", 0) == 0) answers.push_back(line);
    // An ASSERT, since the lines below index both answers.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_NE(answers[0].find(R"("token":"ID1")"), std::string::npos) << answers[0];
    EXPECT_NE(answers[1].find(R"("token":"ID2")"), std::string::npos) << answers[1];
    // One fetch for ID1 and one after the clock has moved; a fetch per use would give more.
    EXPECT_EQ(service.count("POST /token/v1/token"), 2u);
}

TEST_F(HostedTurnTest, TheHostedStartsOwnFailuresSpeak) {
    struct Row {
        const char* name;
        // Runs after the fixture has been reset, and changes just what its row is about.
        std::function<void()> arrange;
        const char* sentence;
        FailureReason reason;
    };
    // The order of the checks shows in the rows: with both the account and the API key gone, the
    // answer is to sign in, and the missing key is named only when there is an account. A keyring
    // that can't be read gives Other, so the user isn't told to sign in again.
    const Row rows[] = {
        {"a keyring that can't be read is no sign-out", [this] { hosted.vault->fail_with("the keyring is locked"); },
         "Quillmere couldn't read \"Vintrel/Account\" from the keyring: the keyring is locked", FailureReason::Other},
        {"no API key and no account: signed out first",
         [this] {
             hosted.open(service, std::nullopt);
             // An ASSERT here leaves only the lambda; the checks of the row still run.
             ASSERT_TRUE(store->remove("Vintrel/Account"));
         },
         "Sign in to Vintrel to use Vintrel AI.", FailureReason::SignIn},
        {"no API key with an account", [this] { hosted.open(service, std::nullopt); },
         "This build can't sign in to Vintrel: it has no Firebase API key.", FailureReason::Other},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the failure an earlier row may have set before the service is opened again, so
        // each row starts with a readable keyring and an account.
        hosted.vault->fail_with(std::nullopt);
        hosted.open(service);
        row.arrange();
        Engine engine;
        auto reply = turn(engine, 0, true);
        ASSERT_FALSE(reply.result);
        EXPECT_EQ(reply.result.error().message, row.sentence);
        EXPECT_EQ(reply.result.error().failure.reason, row.reason);
        // No hosted turn was opened, so there is nothing to charge, and the counts below confirm
        // that neither the service nor the runtime was started.
        EXPECT_FALSE(reply.cost);
        EXPECT_EQ(service.count("POST /v1/turns"), 0u);
        EXPECT_EQ(engine.starts(), 0u);
    }
}

// Here the API key is present and just the account is gone, unlike the row above that lacks both;
// the sentence and the reason must be the same.
TEST_F(HostedTurnTest, SignedOutNoHostedTurnStarts) {
    ASSERT_TRUE(store->remove("Vintrel/Account"));
    Engine engine;
    auto reply = turn(engine, 0, true);
    ASSERT_FALSE(reply.result);
    EXPECT_EQ(reply.result.error().message, "Sign in to Vintrel to use Vintrel AI.");
    EXPECT_EQ(reply.result.error().failure.reason, FailureReason::SignIn);
    EXPECT_FALSE(reply.cost);
    EXPECT_EQ(service.count("POST /v1/turns"), 0u);
    EXPECT_EQ(engine.starts(), 0u);
}

}  // namespace
}  // namespace quillmere::ai

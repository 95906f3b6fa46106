/*
 * Drives the opening of a chat session, and the warm-up that runs ahead of it, against a scripted
 * runtime. A test first scripts the replies per method, then builds an engine with short limits,
 * opens a session and checks both the outcome and the requests the runtime received. Those
 * requests matter as much as the result: they show which steps were skipped, repeated or undone.
 * The warm-up tests reuse the same fixture and add a data folder that is removed afterwards.
 */
#include "runtime_preamble.hpp"

#include "ai/open_session.hpp"
#include "ai/warm_up.hpp"
#include "scripted_runtime.hpp"

namespace quillmere::ai {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Each constant is a list of replies for one method, one entry per call in order, ready to be
// pasted behind the method's name in a script.
constexpr const char* signed_in = R"([{"result": {"isAuthenticated": true, "login": "octo", "host": "https://github.com"}}])";
constexpr const char* signed_out = R"([{"result": {"isAuthenticated": false}}])";
constexpr const char* models = R"([{"result": {"models": [{"id": "gpt-5", "name": "GPT-5"}]}}])";
constexpr const char* ok = R"([{"result": {}}])";

// The session opening against the scripted runtime, one table per test.
struct OpenTest : testing::ScriptedRuntimeTest {
    // Short enough that a test with a hanging reply ends within seconds, yet long enough for
    // replies that come at once.
    static EngineLimits quick() {
        EngineLimits l;
        l.status_first = 3s;
        l.status_later = 3s;
        l.retry_pause = 10ms;
        l.stop = 1s;
        l.discovery = 2s;
        l.session_open = 2s;
        l.detach = 1s;
        return l;
    }
    static SessionSettings settings() {
        SessionSettings s;
        s.session_id = "s-1";
        // Left empty on purpose: a test below checks which name is sent in its place.
        s.client_name = "";
        s.working_directory = "/data/agent-work";
        return s;
    }
    // A session that opened is detached at once, so scripts for a successful opening also need a
    // reply to session.detach. After a failure nothing is detached here; a detach seen then was
    // sent by the opening itself.
    std::expected<OpenSession, TurnFailure> open(Engine& engine, const ProviderSetup& setup, bool resume) {
        auto result = rt.block_on(open_copilot_session(engine, settings(), setup, resume));
        if (result) rt.block_on(detach_session(engine, *result->client, result->session_id));
        return result;
    }
    std::vector<std::string> calls(std::string_view method) { return calls_of(method); }
};

// Goes through local_setup instead of filling the fields by hand, so the tests run on what that
// function makes of a connection.
ProviderSetup local() {
    records::LocalConnection c;
    c.server = records::LocalServer::Custom;
    c.baseUrl = "http://127.0.0.1:1234/v1";
    c.model = "m";
    return local_setup(c);
}

// No model means "auto", while a missing effort stays missing; the switch rules below depend on
// that difference.
ProviderSetup copilot(std::optional<std::string> model, std::optional<std::string> effort) {
    ProviderSetup s;
    s.model = model.value_or("auto");
    s.effort = std::move(effort);
    s.kind = EngineKind::Copilot;
    return s;
}

TEST_F(OpenTest, OtherKindsSkipTheSignInAndTheModelRequests) {
    // No replies are scripted for sign-in or models, as this kind of provider must not ask for
    // them. The server names come unsorted and with "b" twice.
    script(R"("mcp.discover": [{"result": {"servers": [{"name": "b"}, {"name": "a"}, {"name": "b"}]}}],
              "session.create": [{"result": {"sessionId": "s-1"}}], "session.options.update": )" + std::string(ok) +
           R"(, "session.detach": )" + ok);
    Engine engine(Engine::Config{}, quick());
    auto opened = open(engine, local(), false);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_TRUE(opened->created);
    EXPECT_EQ(calls("auth.getStatus").size(), 0u);
    EXPECT_EQ(calls("mcp.discover"), std::vector<std::string>{R"({"workingDirectory":"/data/agent-work"})"});
    auto created = calls("session.create");
    ASSERT_EQ(created.size(), 1u);
    // The empty client name became the engine's own; the servers found stay off.
    EXPECT_NE(created[0].find(R"("clientName":"quillmere")"), std::string::npos) << created[0];
    // From b, a, b the request carries a, b: sorted and each name once.
    EXPECT_NE(created[0].find(R"("disabledMcpServers":["a","b"])"), std::string::npos) << created[0];
    // Sent in addition to session.create, with an empty list of installed plugins.
    EXPECT_EQ(calls("session.options.update"), std::vector<std::string>{R"({"sessionId":"s-1","plugins":{"installed":[]}})"});
    EXPECT_EQ(calls("session.model.getCurrent").size(), 0u);
    EXPECT_EQ(calls("session.model.switchTo").size(), 0u);
}

TEST_F(OpenTest, ACopilotUserSignedOutGetsTheSignInSentenceAndNothingIsOpened) {
    // The sign-in status is the one reply scripted, because the opening has to stop right after
    // it.
    script(std::string(R"("auth.getStatus": )") + signed_out);
    Engine engine(Engine::Config{}, quick());
    auto opened = open(engine, copilot(std::nullopt, std::nullopt), false);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "Sign in to GitHub Copilot to design with chat.");
    EXPECT_EQ(opened.error().failure.reason, FailureReason::SignIn);
    EXPECT_TRUE(opened.error().signed_out);
    // Discovery comes before creating or resuming, so its absence shows that the opening ended
    // earlier still.
    EXPECT_EQ(calls("mcp.discover").size(), 0u);
}

TEST_F(OpenTest, ModelSwitchRules) {
    // One row gives the configured model and effort, what the runtime reports as current, and the
    // switch that should follow.
    struct Row {
        const char* name;
        std::optional<std::string> model, effort;
        const char* current;                   // the answer to session.model.getCurrent
        std::optional<std::string> switch_to;  // the switch's parameters, none: no switch
    };
    // A switch is sent when model or effort differs. For "Auto" the effort does not count: high
    // against low sends nothing, but "Auto" against "auto" does, without an effort field. For a
    // named model a missing effort is sent as null, which replaces the current "low". If the
    // current model cannot be read, the switch is sent anyway.
    const Row rows[] = {
        {"same model and effort", "gpt-5", "high", R"({"result": {"modelId": "gpt-5", "reasoningEffort": "high"}})", std::nullopt},
        {"auto ignores efforts", "Auto", "high", R"({"result": {"modelId": "Auto", "reasoningEffort": "low"}})", std::nullopt},
        {"auto compared byte for byte", "Auto", std::nullopt, R"({"result": {"modelId": "auto"}})",
         R"({"sessionId":"s-1","modelId":"Auto"})"},
        {"no effort configured", "gpt-5", std::nullopt, R"({"result": {"modelId": "gpt-5", "reasoningEffort": "low"}})",
         R"({"sessionId":"s-1","modelId":"gpt-5","reasoningEffort":null})"},
        {"an unreadable current model", "gpt-5", "low", R"({"error": {"code": -32603, "message": "no"}})",
         R"({"sessionId":"s-1","modelId":"gpt-5","reasoningEffort":"low"})"},
    };
    // The same rules for the design's earlier session resumed and for a new one created.
    for (bool resume : {true, false})
        for (const auto& row : rows) {
            // The trace names the row and the way of opening, since the checks below run for ten
            // combinations.
            SCOPED_TRACE(std::string(row.name) + (resume ? ", resumed" : ", created"));
            // Both session.resume and session.create are scripted, so that the count below can
            // show which of them was used.
            script(std::string(R"("auth.getStatus": )") + signed_in + R"(, "models.list": )" + models +
                   R"(, "mcp.discover": [{"result": {"servers": []}}], "session.resume": [{"result": {"sessionId": "s-1"}}],
                      "session.create": [{"result": {"sessionId": "s-1"}}],
                      "session.options.update": )" + ok + R"(, "session.model.getCurrent": [)" + row.current +
                   R"(], "session.model.switchTo": )" + ok + R"(, "session.detach": )" + ok);
            // Each pass has its own script and engine, so the counts below are those of a single
            // opening.
            Engine engine(Engine::Config{}, quick());
            auto opened = open(engine, copilot(row.model, row.effort), resume);
            ASSERT_TRUE(opened) << opened.error().message;
            EXPECT_EQ(opened->created, !resume);
            EXPECT_EQ(calls(resume ? "session.resume" : "session.create").size(), 1u);
            // The current model is asked for once even where no switch follows, because the answer
            // decides that.
            EXPECT_EQ(calls("session.model.getCurrent").size(), 1u);
            auto switched = calls("session.model.switchTo");
            if (row.switch_to) {
                EXPECT_EQ(switched, std::vector<std::string>{*row.switch_to});
            } else {
                EXPECT_TRUE(switched.empty());
            }
        }
}

TEST_F(OpenTest, FailuresAndTheirSentences) {
    {
        SCOPED_TRACE("a refused switch detaches the session");
        // The current model comes back without an id, so it differs from gpt-9 and a switch is
        // tried. The model list names gpt-5 alone, yet the failure checked below is the runtime's
        // refusal of that switch.
        script(std::string(R"("auth.getStatus": )") + signed_in + R"(, "models.list": )" + models +
               R"(, "mcp.discover": [{"result": {"servers": []}}], "session.resume": [{"result": {}}],
                  "session.options.update": )" + ok + R"(, "session.model.getCurrent": [{"result": {}}],
                  "session.model.switchTo": [{"error": {"code": -32603, "message": "unknown model"}}], "session.detach": )" + ok);
        Engine engine(Engine::Config{}, quick());
        auto opened = open(engine, copilot("gpt-9", std::nullopt), true);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, "Could not use the model `gpt-9`. Choose another model.");
        EXPECT_EQ(opened.error().failure.reason, FailureReason::Model);
        EXPECT_EQ(opened.error().failure.detail, "unknown model");
        // The helper detaches only after success, so this detach comes from the opening, which
        // does not leave a half-configured session attached.
        EXPECT_EQ(calls("session.detach"), std::vector<std::string>{R"({"sessionId":"s-1"})"});
    }
    {
        SCOPED_TRACE("discovery fails twice");
        // The two attempts fail in different ways: the first is refused, the second is never
        // answered and runs into a time limit.
        script(R"("mcp.discover": [{"error": {"code": -32603, "message": "x"}}, {"hang": true}])");
        Engine engine(Engine::Config{}, quick());
        auto opened = open(engine, local(), false);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, mcp_discovery_failure_text(engine.config()));
        EXPECT_EQ(calls("mcp.discover").size(), 2u);
        // Without a discovery answer the servers to turn off are unknown, and no session is
        // created.
        EXPECT_EQ(calls("session.create").size(), 0u);
    }
    {
        SCOPED_TRACE("a lost connection while creating restarts the runtime next time");
        // The drop cuts the connection in the middle of the request, unlike an error reply, which
        // leaves it usable.
        script(R"("mcp.discover": [{"result": {"servers": []}}], "session.create": [{"drop": true}])");
        Engine engine(Engine::Config{}, quick());
        auto opened = open(engine, local(), false);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, "The connection to the local model was lost before it finished.");
        EXPECT_EQ(opened.error().failure.reason, FailureReason::Network);
        // The generation moves from 0 to 1 when the connection is lost. A mere timeout, in the
        // next block, leaves it at 0.
        EXPECT_EQ(engine.generation(), 1u);
        (void)open(engine, local(), false);
        // One start for the failed opening and one for the opening after it. The result of the
        // second does not matter, hence the cast to void.
        EXPECT_EQ(engine.starts(), 2u);
    }
    {
        SCOPED_TRACE("creating takes too long");
        // The runtime accepts the request and never answers; the limit in quick() ends the wait.
        script(R"("mcp.discover": [{"result": {"servers": []}}], "session.create": [{"hang": true}])");
        Engine engine(Engine::Config{}, quick());
        auto opened = open(engine, local(), false);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, "Opening the local model's session timed out.");
        EXPECT_EQ(opened.error().failure.reason, FailureReason::Network);
        // The reason is Network as for a lost connection, but the runtime is kept: slowness alone
        // does not replace it.
        EXPECT_EQ(engine.generation(), 0u);
    }
}

TEST_F(OpenTest, ResumeFallsBackToCreatingOrRegisteringAgain) {
    {
        SCOPED_TRACE("a missing session is created anew");
        // The capitals in "NOT FOUND" show that the message is matched without regard to case.
        script(R"("mcp.discover": [{"result": {"servers": []}}],
                  "session.resume": [{"error": {"code": -32603, "message": "Session s-1 NOT FOUND"}}],
                  "session.create": [{"result": {"sessionId": "s-1"}}], "session.options.update": )" + std::string(ok) +
               R"(, "session.detach": )" + ok);
        Engine engine(Engine::Config{}, quick());
        auto opened = open(engine, local(), true);
        ASSERT_TRUE(opened) << opened.error().message;
        // A resume was asked for, so `created` tells the caller that the earlier conversation is
        // not there.
        EXPECT_TRUE(opened->created);
        EXPECT_EQ(calls("session.create").size(), 1u);
    }
    {
        SCOPED_TRACE("a Copilot session created in place of a missing one asks no model");
        // "does not exist" is a second wording that counts as a missing session.
        script(std::string(R"("auth.getStatus": )") + signed_in + R"(, "models.list": )" + models +
               R"(, "mcp.discover": [{"result": {"servers": []}}],
                  "session.resume": [{"error": {"code": -32603, "message": "Session s-1 does not exist"}}],
                  "session.create": [{"result": {"sessionId": "s-1"}}], "session.options.update": )" + ok +
               R"(, "session.detach": )" + ok);
        Engine engine(Engine::Config{}, quick());
        auto opened = open(engine, copilot("gpt-5", std::nullopt), true);
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_TRUE(opened->created);
        // An ordinary creation does ask for the current model, as ModelSwitchRules shows; a
        // creation that stands in for a missing session does not.
        EXPECT_EQ(calls("session.model.getCurrent").size(), 0u);
    }
    {
        SCOPED_TRACE("a tool no longer registered resumes once more with the model");
        // Two replies to session.resume: the first refuses because of a tool, the second accepts.
        // No session.create is scripted, because the session still exists.
        script(std::string(R"("auth.getStatus": )") + signed_in + R"(, "models.list": )" + models +
               R"(, "mcp.discover": [{"result": {"servers": []}}],
                  "session.resume": [{"error": {"code": -32603, "message": "Tool get_model is no longer registered"}}, {"result": {}}],
                  "session.options.update": )" + ok + R"(, "session.detach": )" + ok);
        Engine engine(Engine::Config{}, quick());
        auto opened = open(engine, copilot("gpt-5", std::nullopt), true);
        ASSERT_TRUE(opened) << opened.error().message;
        auto resumes = calls("session.resume");
        ASSERT_EQ(resumes.size(), 2u);
        // The first resume leaves the model out; the second names it, and so needs no switch
        // afterwards.
        EXPECT_EQ(resumes[0].find(R"("model":)"), std::string::npos) << resumes[0];
        EXPECT_NE(resumes[1].find(R"("model":"gpt-5")"), std::string::npos) << resumes[1];
        // The re-registering resume counts as fresh: no model requests follow.
        EXPECT_EQ(calls("session.model.getCurrent").size(), 0u);
    }
    {
        SCOPED_TRACE("another refusal is answered as it is");
        // Only a missing session or an unregistered tool leads to a second attempt. Any other
        // message ends the opening, and its text decides the reason, here Quota.
        script(R"("mcp.discover": [{"result": {"servers": []}}],
                  "session.resume": [{"error": {"code": -32603, "message": "quota exceeded"}}])");
        Engine engine(Engine::Config{}, quick());
        auto opened = open(engine, local(), true);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().failure.reason, FailureReason::Quota);
        EXPECT_EQ(opened.error().failure.detail, "Could not open the session: quota exceeded");
    }
}

// ---- the start-up task ---------------------------------------------------------------------

struct WarmUpTest : OpenTest {
    // The process id keeps parallel test processes out of each other's folder.
    std::filesystem::path data = std::filesystem::temp_directory_path() / ("qm-warm-up-" + std::to_string(::getpid()));
    void TearDown() override {
        // The overload taking an error code does not throw, so trouble while cleaning up cannot
        // fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(data, ignored);
    }
};

TEST_F(WarmUpTest, WarmsTheRuntimeSoTheFirstTurnStartsNone) {
    // The first discovery reply is an error, so the warm-up succeeds only if it asks again.
    script(R"("mcp.discover": [{"error": {"code": -32603, "message": "busy"}}, {"result": {"servers": []}}],
              "session.create": [{"result": {"sessionId": "w"}}], "session.detach": [{"result": {}}],
              "session.delete": [{"result": {}}], "session.options.update": [{"result": {}}])");
    Engine engine(Engine::Config{}, quick());
    rt.block_on(warm_up_engine(engine, records::AiProvider{records::LocalConnection{}}, nullptr, data));
    EXPECT_TRUE(std::filesystem::is_directory(data / "agent-work"));
    // A failed first discovery is tried again; the warm-up session is detached and deleted.
    EXPECT_EQ(calls("mcp.discover").size(), 2u);
    auto created = calls("session.create");
    ASSERT_EQ(created.size(), 1u);
    // The connection handed in is default-built, so this address does not come from the test.
    EXPECT_NE(created[0].find(R"("baseUrl":"http://127.0.0.1:9/v1")"), std::string::npos) << created[0];
    EXPECT_EQ(calls("session.detach").size(), 1u);
    EXPECT_EQ(calls("session.delete").size(), 1u);
    // The first turn after it reuses that runtime.
    ASSERT_TRUE(open(engine, local(), false));
    // Counted over the warm-up and the opening together: one start means that the opening found
    // the runtime already running. The spawn count below confirms it from the fake's side.
    EXPECT_EQ(engine.starts(), 1u);
    EXPECT_EQ(fake->count("spawn"), 1u);
}

TEST_F(WarmUpTest, DoesNothingForAProviderThatCannotBeUsedYet) {
    script(std::string(R"("auth.getStatus": )") + signed_out);
    Engine engine(Engine::Config{}, quick());
    rt.block_on(warm_up_engine(engine, records::AiProvider{records::CopilotProvider{}}, nullptr, data));
    // The folder is not created either: the sign-in check comes before any preparation.
    EXPECT_FALSE(std::filesystem::exists(data / "agent-work"));
    EXPECT_EQ(calls("mcp.discover").size(), 0u);

    Engine hosted(Engine::Config{}, quick());
    rt.block_on(warm_up_engine(hosted, records::AiProvider{records::VintrelProvider{"balanced"}}, nullptr, data));
    // For this provider no runtime is started at all, so there is nothing to script.
    EXPECT_EQ(hosted.starts(), 0u);
}

TEST_F(WarmUpTest, ASlowCreationIsStillDeleted) {
    // No reply to session.detach is scripted; the creation never answers, so there is no open
    // session to detach.
    script(R"("mcp.discover": [{"result": {"servers": []}}], "session.create": [{"hang": true}],
              "session.delete": [{"result": {}}])");
    Engine engine(Engine::Config{}, quick());
    rt.block_on(warm_up_engine(engine, records::AiProvider{records::LocalConnection{}}, nullptr, data));
    EXPECT_EQ(calls("session.detach").size(), 0u);
    // The delete is sent without waiting for a successful creation, since a request that timed out
    // may still have left a session behind.
    EXPECT_EQ(calls("session.delete").size(), 1u);
}

}  // namespace
}  // namespace quillmere::ai

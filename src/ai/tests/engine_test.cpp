/*
 * Checks how an Engine starts, shares, loses and replaces its Copilot runtime, with a scripted
 * fake program in the real one's place. A test writes a script of spawns and answers, points the
 * environment at it, runs the engine's calls to completion, and then compares results with the
 * fake's log. Two counters carry much of the proof: logged spawns show when a process was started,
 * and the generation shows when one was stopped. The last two tests need no runtime and cover the
 * sign-in slot and the collected environment.
 */
#include "runtime_preamble.hpp"
#include "test-support/missing.hpp"

#include <signal.h>

#include <cstdlib>
#include <thread>

#include "ai/engine.hpp"
#include "fake_script.hpp"

namespace quillmere::ai {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using tl::copilot::testing::FakeScript;

constexpr const char* signed_in_status =
    R"({"result": {"isAuthenticated": true, "authType": "user", "login": "octo", "host": "https://github.com"}})";
// One entry for each rule of the list: an enabled model is kept, a disabled one is dropped, and
// `AUTO` comes last here so that a test can see it moved to the front with a lower-case id.
constexpr const char* models_answer = R"({"result": {"models": [
    {"id": "gpt-5", "name": "GPT-5", "vendor": "OpenAI", "policy": {"state": "enabled"}},
    {"id": "secret", "name": "Secret", "policy": {"state": "disabled"}},
    {"id": "AUTO", "name": "Auto pick"}]}})";

// The engine with the fake runtime put in the real one's place.
struct EngineTest : ::testing::Test {
    tl::runtime::Runtime rt;
    std::optional<FakeScript> fake;

    void SetUp() override {
#ifndef QM_AUTOMATION
        QM_SKIP_MISSING() << "the fake runtime is read only by test builds (QM_AUTOMATION=ON)";
#endif
    }
    // The argument is the whole array, one entry per spawned process, and a single entry also
    // serves later spawns. Call this before the engine first starts a runtime, because the
    // variables below are how the fake finds its script and log. setenv copies its strings, so the
    // temporaries behind c_str() may go.
    void script(const std::string& spawns) {
        fake.emplace(spawns);
        ::setenv("QM_TEST_COPILOT_PROGRAM", QM_COPILOT_FAKE, 1);
        ::setenv("QM_FAKE_COPILOT_SCRIPT", fake->script().c_str(), 1);
        ::setenv("QM_FAKE_COPILOT_LOG", fake->log().c_str(), 1);
    }
    // `fresh_start` is left at its default. Tests where a "not signed in" answer matters set it
    // themselves, since it decides whether that answer is asked for again.
    static EngineLimits quick() {
        EngineLimits l;
        l.status_first = 3s;
        l.status_later = 3s;
        l.retry_pause = 10ms;
        l.stop = 1s;
        return l;
    }
    template <class T>
    T run(asio::awaitable<T> task) {
        return rt.block_on(std::move(task));
    }
};

TEST_F(EngineTest, ReusesOneRuntimeForEveryCall) {
    // Each method has one scripted answer but is called several times; the fake gives that answer
    // again.
    script(std::string(R"([{"methods": {"auth.getStatus": [)") + signed_in_status +
           R"(], "models.list": [)" + models_answer + "]}}]");
    Engine engine(Engine::Config{}, quick());
    for (int i = 0; i < 3; ++i) {
        auto status = run(engine.auth_status());
        EXPECT_EQ(write_auth_status(status),
                  R"({"signedIn":true,"login":"octo","host":"https://github.com","error":null,"timedOut":false})");
        // The first pass loads the list, the second is served from the cache, and the third asks
        // for a refresh.
        auto models = run(engine.list_models(i == 2));
        ASSERT_TRUE(models) << models.error();
        // Three models go in and two come out: the disabled one is gone and `auto` leads.
        ASSERT_EQ(models->size(), 2u);
        EXPECT_EQ((*models)[0].id, "auto");
        EXPECT_EQ((*models)[0].name, "Auto pick");
        EXPECT_EQ((*models)[1].id, "gpt-5");
    }
    EXPECT_EQ(fake->count("spawn"), 1u);
    // Each status call checks again (with models.list to confirm access); the list is loaded
    // once and then on the refresh.
    EXPECT_EQ(fake->count("call auth.getStatus"), 3u);
    EXPECT_EQ(fake->count("call models.list"), 3u + 2u);
    EXPECT_EQ(engine.generation(), 0u);
}

TEST_F(EngineTest, ConcurrentFirstCallsShareOneStart) {
    // The 200ms delay on connecting keeps the start pending long enough for the other threads to
    // arrive. Without it the first caller could finish early and the test would prove little.
    script(std::string(R"([{"connect": {"delayMs": 200, "result": {"ok": true, "protocolVersion": 3, "version": "1.0.102"}},
        "methods": {"auth.getStatus": [)") + signed_in_status + R"(], "models.list": [)" + models_answer + "]}}]");
    Engine engine(Engine::Config{}, quick());
    std::vector<std::thread> callers;
    std::atomic<int> signed_in{0}, listed{0};
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] {
            if (i % 2) {
                signed_in += run(engine.auth_status()).signed_in;
            } else {
                listed += run(engine.list_models(false)).has_value();
            }
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(signed_in.load(), 2);
    EXPECT_EQ(listed.load(), 2);
    EXPECT_EQ(fake->count("spawn"), 1u);
}

TEST_F(EngineTest, SignedOutAndFailedChecksGiveTheirSentences) {
    struct Case {
        const char* name;
        std::string methods;
        const char* error;
        std::size_t status_calls;
    };
    // `status_calls` separates an answer from an error: being signed out is an answer and is asked
    // once, while a failed check is repeated once. The last case fails at models.list, yet the
    // repeat starts again from the status, hence 2.
    const std::vector<Case> cases = {
        {"signed out", R"("auth.getStatus": [{"result": {"isAuthenticated": false, "statusMessage": "Not authenticated"}}])",
         "Sign in to GitHub Copilot to design with chat.", 1},
        {"status error, retried once",
         R"("auth.getStatus": [{"error": {"code": -32603, "message": "boom"}}])",
         "Could not check the Copilot sign-in: boom", 2},
        {"access refused without a login",
         R"("auth.getStatus": [{"result": {"isAuthenticated": true}}], "models.list": [{"error": {"code": -32603, "message": "no seat"}}])",
         "Copilot did not confirm access for this account: no seat", 2},
    };
    for (const auto& c : cases) {
        // A new script and engine for each case keep the counts below from adding up across cases.
        script(R"([{"methods": {)" + c.methods + "}}]");
        auto limits = quick();
        limits.fresh_start = 0ms;  // "not signed in" right after the start is final here
        Engine engine(Engine::Config{}, limits);
        auto status = run(engine.auth_status());
        EXPECT_FALSE(status.signed_in) << c.name;
        EXPECT_FALSE(status.timed_out) << c.name;
        EXPECT_EQ(status.error, c.error) << c.name;
        EXPECT_EQ(fake->count("call auth.getStatus"), c.status_calls) << c.name;
        // An error answer leaves the runtime running.
        EXPECT_EQ(fake->count("spawn"), 1u) << c.name;
        EXPECT_EQ(engine.generation(), 0u) << c.name;
    }
}

TEST_F(EngineTest, NotSignedInRightAfterTheStartIsAskedAgain) {
    // Two refusals and then a signed-in answer, all from one process. The empty model list still
    // confirms access, because what counts is that the request succeeds.
    script(std::string(R"([{"methods": {"auth.getStatus": [{"result": {"isAuthenticated": false}},
        {"result": {"isAuthenticated": false}}, )") + signed_in_status + R"(], "models.list": [{"result": {"models": []}}]}}])");
    auto limits = quick();
    // A window wide enough for both repeats. Inside it "not signed in" is taken as provisional;
    // with 0ms the first answer would stand.
    limits.fresh_start = 5s;
    Engine engine(Engine::Config{}, limits);
    auto status = run(engine.auth_status());
    EXPECT_TRUE(status.signed_in) << status.error.value_or("");
    EXPECT_EQ(fake->count("call auth.getStatus"), 3u);
}

TEST_F(EngineTest, ALostConnectionStopsTheRuntimeAndTheNextCallStartsAFreshOne) {
    // Two spawn entries: the first process drops the connection on the status request, and the
    // second has the good answers.
    script(std::string(R"([{"methods": {"auth.getStatus": [{"drop": true}]}}, {"methods": {"auth.getStatus": [)") +
           signed_in_status + R"(], "models.list": [)" + models_answer + "]}}]");
    Engine engine(Engine::Config{}, quick());
    auto status = run(engine.auth_status());
    // The first try lost its runtime; the retry started the second one.
    EXPECT_TRUE(status.signed_in) << status.error.value_or("");
    EXPECT_EQ(fake->count("spawn"), 2u);
    EXPECT_GE(engine.generation(), 1u);
}

TEST_F(EngineTest, ASlowStartAnswersTheTimedOutStatus) {
    script(R"([{"connect": {"delayMs": 2000, "result": {"ok": true, "protocolVersion": 3}}}])");
    auto limits = quick();
    // The connection takes 2000ms and the first check may take 200ms. The 1500ms bound below lies
    // between them, so a call that waited for the start to finish would fail it.
    limits.status_first = 200ms;
    Engine engine(Engine::Config{}, limits);
    auto began = Clock::now();
    auto status = run(engine.auth_status());
    EXPECT_LT(Clock::now() - began, 1500ms);
    // The whole JSON is compared because a timeout has its own flag next to the sentence, and that
    // flag is what sets it apart from a failed check.
    EXPECT_EQ(write_auth_status(status),
              "{\"signedIn\":false,\"login\":null,\"host\":null,\"error\":\"Copilot is taking a while to start on "
              "this computer. Checking the sign-in again\u2026\",\"timedOut\":true}");
    // The abandoned start stored nothing.
    EXPECT_FALSE(engine.started_at());
}

TEST_F(EngineTest, AStopDuringACheckRepeatsTheCheck) {
    // The first answer is held back for 300ms and the stop comes at 150ms, so the stop is meant to
    // land while the check is waiting for its answer.
    script(std::string(R"([{"methods": {"auth.getStatus": [{"delayMs": 300, "result": {"isAuthenticated": false}}, )") +
           signed_in_status + R"(], "models.list": [{"result": {"models": []}}]}}])");
    auto limits = quick();
    limits.fresh_start = 0ms;
    Engine engine(Engine::Config{}, limits);
    std::thread stopper([&] {
        std::this_thread::sleep_for(150ms);
        run(engine.stop_runtime());
    });
    auto status = run(engine.auth_status());
    stopper.join();
    // One stop, one generation. The check notices that its runtime was taken away and asks again
    // on a new one, hence two spawns and at least two status calls.
    EXPECT_EQ(engine.generation(), 1u);
    EXPECT_GE(fake->count("call auth.getStatus"), 2u);
    EXPECT_EQ(fake->count("spawn"), 2u);
    (void)status;
}

TEST_F(EngineTest, TheModelListIsCachedAndAFailedRefreshKeepsIt) {
    // Three answers in order: a list, an error, an empty list. Which one a call returns tells
    // whether it reached the runtime or the cache.
    script(std::string(R"([{"methods": {"models.list": [)") + models_answer +
           R"(, {"error": {"code": -32603, "message": "Not authenticated"}}, {"result": {"models": []}}]}}])");
    Engine engine(Engine::Config{}, quick());
    auto first = run(engine.list_models(false));
    ASSERT_TRUE(first);
    auto failed = run(engine.list_models(true));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not list Copilot models: Not authenticated");
    // Served from the cache: the failed refresh used up the second answer but left the stored list
    // alone.
    auto cached = run(engine.list_models(false));
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, *first);
    run(engine.clear_models());
    auto fresh = run(engine.list_models(false));
    ASSERT_TRUE(fresh);
    // The runtime's answer was empty, so the single "Auto" entry comes from the engine.
    ASSERT_EQ(fresh->size(), 1u);
    EXPECT_EQ((*fresh)[0].name, "Auto");
    // Five engine calls, three requests: the load, the failed refresh and the load after clearing.
    // The other two are the cached read and the clearing itself.
    EXPECT_EQ(fake->count("call models.list"), 3u);
    EXPECT_EQ(engine.generation(), 0u);
}

TEST_F(EngineTest, AModelListThatLosesItsRuntimeStopsIt) {
    script(std::string(R"([{"methods": {"models.list": [{"drop": true}]}}, {"methods": {"models.list": [)") +
           models_answer + "]}}]");
    Engine engine(Engine::Config{}, quick());
    // Unlike the status check, listing isn't repeated after a loss: the caller gets the error, and
    // the next call is the one that starts a new process.
    auto lost = run(engine.list_models(false));
    ASSERT_FALSE(lost);
    // Just the prefix is compared, as the rest is the connection's own wording.
    EXPECT_EQ(lost.error().rfind("Could not list Copilot models: ", 0), 0u) << lost.error();
    EXPECT_EQ(engine.generation(), 1u);
    EXPECT_FALSE(engine.started_at());
    auto again = run(engine.list_models(false));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(fake->count("spawn"), 2u);
}

TEST_F(EngineTest, StartFailuresAreSentencesAndStoreNothing) {
    // The first process answers with protocol version 2 and is refused. The second has no
    // `connect` entry, and its default handshake is accepted.
    script(R"([{"connect": {"result": {"ok": true, "protocolVersion": 2}}}, {"methods": {"models.list": [{"result": {"models": []}}]}}])");
    Engine engine(Engine::Config{}, quick());
    auto failed = run(engine.list_models(false));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "Could not start the Copilot runtime: the runtime speaks protocol version 2 and this program speaks version 3");
    // A failed start leaves nothing behind, so the next call tries again and doesn't repeat the
    // old failure.
    EXPECT_FALSE(engine.started_at());
    auto next = run(engine.list_models(false));
    EXPECT_TRUE(next) << next.error();
    EXPECT_EQ(fake->count("spawn"), 2u);

    ::setenv("QM_TEST_COPILOT_PROGRAM", (fake->dir / "missing").c_str(), 1);
    // A program that can't be found has its own sentence, without the "Could not start" prefix,
    // and both kinds of call report it in the same words.
    Engine without(Engine::Config{}, quick());
    auto unavailable = run(without.list_models(false));
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error(), "The bundled Copilot runtime is unavailable on this computer.");
    auto status = run(without.auth_status());
    EXPECT_EQ(status.error, "The bundled Copilot runtime is unavailable on this computer.");
}

TEST_F(EngineTest, AStopWithoutARuntimeAdvancesTheGeneration) {
    script("[{}]");
    Engine engine(Engine::Config{}, quick());
    // The generation counts stops, whether or not a process was there to stop. A check that
    // compares generations can therefore notice a stop even when nothing was running.
    run(engine.stop_runtime());
    run(engine.stop_runtime());
    EXPECT_EQ(engine.generation(), 2u);
    EXPECT_EQ(fake->count("spawn"), 0u);
}

TEST_F(EngineTest, TheLogSwitchAndEnvironmentReachTheRuntime) {
    // `logEnv` makes the fake log the named variables as it received them, which shows the
    // environment of the child and not of this process.
    script(R"([{"logEnv": ["QM_ENGINE_SET", "QM_ENGINE_GONE"]}])");
    Engine::Config config;
    // Both names are also set in this process below. A configured value replaces the inherited
    // one, and nullopt removes the variable from the child.
    config.environment = {{"QM_ENGINE_SET", "configured"}, {"QM_ENGINE_GONE", std::nullopt}};
    ::setenv("QM_ENGINE_SET", "inherited", 1);
    ::setenv("QM_ENGINE_GONE", "inherited", 1);
    // The switch has to be exactly `debug`: another case or a trailing space leaves the log flag
    // off, so just the third spawn carries it.
    for (const char* value : {"Debug", "debug ", "debug"}) {
        ::setenv("QUILLMERE_COPILOT_LOG", value, 1);
        Engine engine(config, quick());
        ASSERT_TRUE(run(engine.start_copilot_runtime()));
        run(engine.stop_runtime());
    }
    ::unsetenv("QUILLMERE_COPILOT_LOG");
    auto lines = fake->log_lines();
    std::vector<std::string> spawns, envs;
    for (auto& l : lines) {
        // rfind with position 0 is a prefix test: it can match at the start of the line and
        // nowhere else.
        if (l.rfind("spawn", 0) == 0) spawns.push_back(l);
        if (l.rfind("env", 0) == 0) envs.push_back(l);
    }
    ASSERT_EQ(spawns.size(), 3u);
    EXPECT_EQ(spawns[0], "spawn --headless --no-auto-update --stdio");
    EXPECT_EQ(spawns[1], "spawn --headless --no-auto-update --stdio");
    EXPECT_EQ(spawns[2], "spawn --headless --no-auto-update --stdio --log-level debug");
    // The script serves all three spawns, so later ones may log these names again. The first two
    // lines are enough.
    ASSERT_GE(envs.size(), 2u);
    EXPECT_EQ(envs[0], "env QM_ENGINE_SET=configured");
    EXPECT_EQ(envs[1], "env QM_ENGINE_GONE=(unset)");
    ::unsetenv("QM_ENGINE_SET");
    ::unsetenv("QM_ENGINE_GONE");
}

TEST_F(EngineTest, TheRuntimeFlagReachesTheRuntimeClient) {
    script("[{}]");
    // An unset flag behaves like true; false is the one value that adds an argument.
    const std::pair<std::optional<bool>, const char*> rows[] = {
        {std::nullopt, "spawn --headless --no-auto-update --stdio"},
        {true, "spawn --headless --no-auto-update --stdio"},
        {false, "spawn --headless --no-auto-update --stdio --no-auto-login"},
    };
    for (const auto& [flag, spawn] : rows) {
        Engine::Config config;
        config.runtime_flag = flag;
        Engine engine(config, quick());
        ASSERT_TRUE(run(engine.start_copilot_runtime()));
        run(engine.stop_runtime());
        std::vector<std::string> spawns;
        for (auto& l : fake->log_lines())
            if (l.rfind("spawn", 0) == 0) spawns.push_back(l);
        // The log keeps the spawns of the earlier rows, so the newest line is the one that belongs
        // to this row.
        EXPECT_EQ(spawns.back(), spawn);
    }
}

TEST_F(EngineTest, AModelListMeetsAFreshRuntimeWhenTheLastOneDied) {
    script(std::string(R"([{"methods": {"models.list": [)") + models_answer + "]}}]");
    Engine engine(Engine::Config{}, quick());
    ASSERT_TRUE(run(engine.list_models(false)));
    // The runtime dies between two uses, with no request of ours waiting on it.
    auto client = run(engine.start_copilot_runtime());
    ASSERT_TRUE(client);
    ::kill(static_cast<pid_t>((*client)->pid()), SIGKILL);
    // Waits up to 200 times 10ms, about 2s, for the client to notice. Going on sooner could test a
    // loss during a request, which is a different case.
    for (int i = 0; i < 200 && (*client)->connected(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE((*client)->connected());
    // The engine finds the dead client before it sends, stops it and starts another, so the caller
    // sees no error. The generation of 1 is that stop.
    auto refreshed = run(engine.list_models(true));
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_EQ(fake->count("spawn"), 2u);
    EXPECT_EQ(engine.generation(), 1u);
}

TEST(SignInSlot, AdmitsOneSignInAtATime) {
    SignInSlot slot;
    slot.cancel();  // nothing runs: nothing happens
    auto first = slot.begin();
    ASSERT_TRUE(first);
    // A second begin is refused while the first is open; it neither waits nor replaces it. After
    // `finish` the slot can be taken again.
    EXPECT_FALSE(slot.begin());
    slot.finish();
    EXPECT_TRUE(slot.begin());
}

TEST(Environment, CollectsInheritedNamesOnceWithTheConfiguredValuesLast) {
    ::setenv("QM_COLLECT_A", "old", 1);
    ::setenv("qm_collect_a", "other case", 1);
    // One configured name also exists in the environment and the other doesn't, which covers
    // replacing and adding. The lower-case variable must survive, because names that differ in
    // case are separate.
    auto env = collect_environment({{"QM_COLLECT_A", "new"}, {"QM_COLLECT_B", "b"}});
    std::vector<std::string> ours;
    for (auto& e : env)
        if (e.rfind("QM_COLLECT_", 0) == 0 || e.rfind("qm_collect_", 0) == 0) ours.push_back(e);
    // The value "old" is missing altogether: the inherited entry is left out, so the name doesn't
    // appear twice. The configured pairs follow in their given order.
    EXPECT_EQ(ours, (std::vector<std::string>{"qm_collect_a=other case", "QM_COLLECT_A=new", "QM_COLLECT_B=b"}));
    // Second from the end, since the other configured value is last. This holds for the full
    // environment, not just for the names filtered above.
    EXPECT_EQ(env.end()[-2], "QM_COLLECT_A=new");
    ::unsetenv("QM_COLLECT_A");
    ::unsetenv("qm_collect_a");
    Engine::Config config;
    // With no home configured nothing is added, so the child keeps what it inherits.
    EXPECT_TRUE(copilot_cli_env(config).empty());
    config.copilot_home = "/tmp/home";
    ASSERT_EQ(copilot_cli_env(config).size(), 1u);
    EXPECT_EQ(copilot_cli_env(config)[0].name, "COPILOT_HOME");
}

}  // namespace
}  // namespace quillmere::ai

// The engine against the real GitHub Copilot command-line program, offline and signed out, in
// a temporary HOME. The program unpacks its supporting files into XDG_CACHE_HOME on its first
// run; that folder is kept in the build tree between runs.
#include <gtest/gtest.h>
#include "test-support/missing.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include <fmt/format.h>
#include <filesystem>
#include <fstream>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "ai/engine.hpp"
#include "ai/session_config.hpp"
#include "ai/turn_flow.hpp"
#include "hosted_service.hpp"
#include "tl-copilot/install.hpp"
#include "tl-copilot/testing/signed_out.hpp"
#include "tl-http/testing/fake_server.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Base of the tests that run the installed program. rt drives the engine's coroutines from the
// test thread through block_on, and home is the directory tree that belongs to one test.
struct RealCli : ::testing::Test {
    fs::path home;
    tl::runtime::Runtime rt;

    void SetUp() override {
        ::unsetenv("QM_TEST_COPILOT_PROGRAM");
        auto program = tl::copilot::installed_program();
        // home is still empty at this point, which is how TearDown knows that there is nothing to
        // delete.
        if (!program) QM_SKIP_MISSING() << "the Copilot command-line program is not installed (" << program.error()
                                   << "); scripts/setup installs it";
        // The process id keeps test processes that run side by side apart. Tests within one
        // process get the same path, so each has to delete it before the next begins.
        home = fs::temp_directory_path() / ("qm-copilot-home-" + std::to_string(::getpid()));
        tl::copilot::testing::sign_out_environment(home, QM_CLI_CACHE);
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure instead of throwing, so a file that
        // cannot be deleted does not fail the test.
        std::error_code ignored;
        if (!home.empty()) fs::remove_all(home, ignored);
    }
};

TEST_F(RealCli, AnswersSignedOutAndRestartsAfterItsChildIsKilled) {
    Engine engine;
    auto status = rt.block_on(engine.auth_status());
    EXPECT_EQ(write_auth_status(status),
              R"({"signedIn":false,"login":null,"host":null,"error":"Sign in to GitHub Copilot to design with chat.","timedOut":false})");
    auto models = rt.block_on(engine.list_models(false));
    ASSERT_FALSE(models);
    // The sentence holds the runtime's own -32603 message.
    EXPECT_EQ(models.error().rfind("Could not list Copilot models: ", 0), 0u) << models.error();
    EXPECT_NE(models.error().find("Not authenticated"), std::string::npos) << models.error();
    // A refused request is an answer, not a lost connection, so the generation has not moved.
    EXPECT_EQ(engine.generation(), 0u);

    auto client = rt.block_on(engine.start_copilot_runtime());
    ASSERT_TRUE(client) << client.error();
    EXPECT_EQ((*client)->version(), "1.0.102");
    // Kept for the comparison with the restarted runtime, since the client is dropped below.
    auto first_pid = (*client)->pid();
    ::kill(static_cast<pid_t>(first_pid), SIGKILL);
    // client is an expected that holds a pointer; this empties the pointer and leaves the expected
    // in place.
    client->reset();

    // The lost connection stops the runtime; the next command starts a fresh one.
    auto lost = rt.block_on(engine.list_models(true));
    // The kill is noticed by the next command: that command fails, and the generation goes from 0
    // to 1.
    ASSERT_FALSE(lost);
    EXPECT_EQ(engine.generation(), 1u);
    auto fresh = rt.block_on(engine.start_copilot_runtime());
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_NE((*fresh)->pid(), first_pid);
    auto again = rt.block_on(engine.auth_status());
    // The restarted runtime gives the same signed-out answer as the first one did.
    EXPECT_FALSE(again.signed_in);
    EXPECT_EQ(again.error, "Sign in to GitHub Copilot to design with chat.");
    rt.block_on(engine.stop_runtime());
}

// ---- sessions on the real runtime against a scripted model server ----------------------------

namespace json = tl::json;
using tl::http::testing::FakeServer;
using tl::http::testing::Received;
using tl::http::testing::Reply;

// A chat completion that answers one sentence and stops: streamed when the request asks for
// a stream, one JSON answer otherwise.
Reply chat_answer(const Received& request, std::string_view text) {
    // A body that does not parse, has no "stream" or holds something other than a boolean there
    // counts as a request without streaming.
    auto body = json::parse(request.body);
    const json::Value* stream = body && body->is_object() ? body->find("stream") : nullptr;
    if (!stream || !stream->is_bool() || !stream->as_bool()) {
        // The literal stops right before the value of "content". write_string then appends the
        // text as a quoted JSON string, so quotes in the text cannot break the answer.
        std::string answer = R"({"id":"c1","object":"chat.completion","created":1,"model":"m","choices":[{"index":0,"message":{"role":"assistant","content":)";
        json::write_string(answer, text);
        answer += R"(},"finish_reason":"stop"}],"usage":{"prompt_tokens":10,"completion_tokens":3,"total_tokens":13}})";
        return Reply::json(200, answer);
    }
    // The stream has two chunks: this one carries the role and the whole text with a null
    // finish_reason, the next an empty delta with "stop" and the token usage.
    std::string chunk = R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":{"role":"assistant","content":)";
    json::write_string(chunk, text);
    chunk += R"(},"finish_reason":null}]})";
    std::string stop = R"({"id":"c1","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":10,"completion_tokens":3,"total_tokens":13}})";
    // Each server-sent event ends with a blank line, and the [DONE] line closes the stream. All of
    // it goes out as the body of one reply.
    return Reply(200, "data: " + chunk + "\n\ndata: " + stop + "\n\ndata: [DONE]\n\n",
                 {{"Content-Type", "text/event-stream"}});
}

// The session events the runtime sends, kept in order, with a wait for one type.
struct EventLog {
    // Guards events. Code that clears or reads the list directly has to take this lock too, as
    // events can arrive while a test is looking.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<json::Value> events;

    void add(const json::Value& params) {
        std::lock_guard lock(mutex);
        events.push_back(params);
        changed.notify_all();
    }
    // Whether an event whose text holds `needle` arrived within the limit.
    bool wait_for(std::string_view needle, std::chrono::seconds limit) {
        // The needle is searched in the written JSON of each event, so it can match in any field.
        // Events logged before the call count as well, which is why the tests clear the log before
        // each turn. A limit of 0s makes this a plain check of what has arrived so far.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] {
            for (const auto& e : events)
                if (json::write(e).find(needle) != std::string::npos) return true;
            return false;
        });
    }
};

// Adds a scripted model server, an event log and a client of its own to the signed-out
// environment. Some tests talk to the runtime through this client; others start an Engine, which
// runs a separate runtime, and feed the log from the agent's on_event.
struct RealSession : RealCli {
    FakeServer model;
    EventLog log;
    std::shared_ptr<tl::copilot::Client> client;

    void SetUp() override {
        RealCli::SetUp();
        // A skip in the base SetUp returns here like any other call, so without this check the
        // code below would go on without a program.
        if (IsSkipped()) return;
        // The default script: a GET gets a model list with one entry, anything else a finished
        // answer. A test replaces it by calling fallback again.
        model.fallback([](const Received& r) {
            if (r.method == "GET") return Reply::json(200, R"({"object":"list","data":[{"id":"m","object":"model"}]})");
            return chat_answer(r, "The box is ready.");
        });
        tl::copilot::StartOptions options;
        // Dereferenced without a check because the base SetUp has already found the program.
        options.program = *tl::copilot::installed_program();
        // The whole params object is logged, so the event itself sits under its "event" key. The
        // agents in the tests below rebuild this shape.
        options.handlers.notification = [this](const std::string& method, const json::Value& params) {
            if (method == "session.event") log.add(params);
        };
        auto started = rt.block_on(tl::copilot::Client::start(rt.executor(), options));
        ASSERT_TRUE(started) << started.error();
        client = *started;
    }
    void TearDown() override {
        // The runtime is stopped before the base class deletes the home directory it works in.
        // client is null when SetUp was skipped or failed.
        if (client) rt.block_on(client->stop(5s));
        RealCli::TearDown();
    }

    SessionSettings session_settings(std::string id) {
        SessionSettings s;
        s.session_id = std::move(id);
        // Lies inside home, so it disappears with it in TearDown.
        s.working_directory = home / "agent-work";
        fs::create_directories(s.working_directory);
        s.system_prompt = "You are the design agent of a test.";
        return s;
    }

    // One whole turn: create, send, wait for idle; the model requests the fake saw.
    std::vector<Received> turn(const ProviderSetup& setup, const std::string& id) {
        {
            // Otherwise the session.idle of an earlier turn would end the wait below at once.
            std::lock_guard lock(log.mutex);
            log.events.clear();
        }
        auto created = rt.block_on(create_session(*client, session_settings(id), setup, false, false));
        EXPECT_TRUE(created) << (created ? "" : created.error().text());
        if (!created) return {};
        EXPECT_TRUE(created->created);
        json::Value send = json::Value::object();
        send.add("sessionId", created->session_id);
        send.add("prompt", "Make a box.");
        // add returns the value it stored, so the headers are filled in place inside send. These
        // belong to one message, unlike the headers of a provider, which are part of the session's
        // setup.
        json::Value& headers = send.add("requestHeaders", json::Value::object());
        for (const auto& [name, value] : setup.headers) headers.add(name, value);
        auto sent = rt.block_on(client->request("session.send", send));
        EXPECT_TRUE(sent) << (sent ? "" : sent.error().text());
        // The answer to session.send does not mark the end of the turn; the idle event does.
        bool idle = log.wait_for("session.idle", 120s);
        EXPECT_TRUE(idle) << "no session.idle";
        // Prints the events and the model requests when the turn never became idle, or on demand
        // through the variable. Each event is cut at 400 characters.
        if (!idle || ::getenv("QM_TEST_SHOW_EVENTS")) {
            std::lock_guard lock(log.mutex);
            for (const auto& e : log.events) std::fprintf(stderr, "event %s\n", json::write(e).substr(0, 400).c_str());
            for (const auto& r : model.received()) std::fprintf(stderr, "model %s %s\n", r.method.c_str(), r.target.c_str());
        }
        // received() covers everything the server saw, earlier turns included, so a test that runs
        // a second turn calls forget_received first. The GET requests for the model list are left
        // out.
        std::vector<Received> posts;
        for (auto& r : model.received())
            if (r.method == "POST") posts.push_back(r);
        return posts;
    }
};

// A model that first calls `get_model`, then answers.
Reply tool_then_answer(const Received& r, std::atomic<int>& calls) {
    if (r.method == "GET") return Reply::json(200, R"({"object":"list","data":[{"id":"m","object":"model"}]})");
    // The first request that is not a GET gets the tool call, later ones the final text. Requests
    // for the model list return above and do not use up the count.
    if (calls++ == 0)
        return Reply::json(200, R"({"id":"c1","object":"chat.completion","created":1,"model":"m","choices":[{"index":0,"message":{"role":"assistant","content":null,"tool_calls":[{"id":"call_1","type":"function","function":{"name":"get_model","arguments":"{}"}}]},"finish_reason":"tool_calls"}]})");
    return chat_answer(r, "Done.");
}

TEST_F(RealSession, TurnsOnOneEngineApproveTheirToolsAndReuseTheRuntime) {
    std::atomic<int> calls{0};
    model.fallback([&calls](const Received& r) { return tool_then_answer(r, calls); });
    Engine engine;
    records::LocalConnection local;
    local.server = records::LocalServer::Ollama;
    // The server's address is known only at run time, so the connection is built from its origin.
    local.baseUrl = model.origin() + "/v1";
    local.model = "qwen3:8b";
    // The stand-in sender: send, then wait until the runtime hands our tool its call, which
    // it does only after the permission was approved.
    auto agent = [&](bool) {
        AgentTurn a;
        a.system_prompt = "You design.";
        // The name has to match the one in the scripted tool call and in tool_names.
        a.tools = {ToolDefinition{"get_model", "Reads the design.", *json::parse(R"({"type":"object","properties":{}})")}};
        a.tool_names = {"get_model"};
        // The agent gets the bare event, while the client's handler logs it under "event".
        // Wrapping it gives both sources the same shape in the log.
        a.on_event = [this](const json::Value& event) {
            json::Value wrapped = json::Value::object();
            wrapped.add("event", event);
            log.add(wrapped);
        };
        a.send = [this](const OpenSession& s) -> boost::asio::awaitable<std::expected<EditResult, TurnFailure>> {
            json::Value send = json::Value::object();
            send.add("sessionId", s.session_id);
            send.add("prompt", "Make a box.");
            // The wait that follows checks with a limit of 0s and sleeps in between. A blocking
            // wait would hold the thread of this coroutine, while co_await gives it back between
            // checks.
            auto sent = co_await s.client->request("session.send", send);
            if (!sent) co_return std::unexpected(other_failure(sent.error().text()));
            while (!log.wait_for("external_tool.requested", 0s)) co_await tl::runtime::sleep_for(50ms);
            co_return EditResult{"tool called", std::nullopt};
        };
        return a;
    };
    for (int i = 0; i < 2; ++i) {
        {
            std::lock_guard lock(log.mutex);
            log.events.clear();
        }
        // Makes the second turn start with the tool call too; without the reset it would get the
        // text at once and the wait for the tool event would not end.
        calls = 0;
        TurnRequest request;
        request.provider = records::AiProvider{local};
        request.engine = &engine;
        // Each turn has its own session: the ids end in 10 and 11.
        request.edit.session_id = fmt::format("c0ffee00-0000-4000-8000-00000000001{}", i);
        request.edit.working_directory = home / "agent-work";
        fs::create_directories(request.edit.working_directory);
        request.agent = agent;
        std::vector<std::string> progress;
        request.progress = [&progress](const TurnContext&, std::string_view kind, std::string_view text) {
            progress.push_back(std::string(kind) + ": " + std::string(text));
        };
        // The request is moved away here, which is why the loop builds a new one for each turn.
        auto reply = rt.block_on(run_ai_turn(std::move(request)));
        ASSERT_TRUE(reply.result) << reply.result.error().message;
        EXPECT_EQ(reply.result->reply, "tool called");
        EXPECT_FALSE(reply.cost);
        // Both turns report the same two lines, so the second line also appears when the runtime
        // is already up.
        EXPECT_EQ(progress, (std::vector<std::string>{"status: Connecting to the local model\u2026",
                                                      "status: Starting the local model\u2026"}));
    }
    // Engine reuse, counted: the second turn started no runtime of its own.
    EXPECT_EQ(engine.starts(), 1u);
    rt.block_on(engine.stop_runtime());
}

TEST_F(RealSession, AProvidersBearerTokenReachesTheModel) {
    Engine engine;
    records::ByokConnection own;
    own.name = "work";
    own.baseUrl = model.origin() + "/v1";
    own.model = "gpt-test";
    // No key is given; the coroutine set on the provider below supplies the credential instead.
    auto setup = byok_setup(own, std::nullopt);
    setup.providers[0].bearer = []() -> boost::asio::awaitable<std::expected<std::string, std::string>> {
        co_return "id-token-1";
    };
    AgentTurn agent;
    // This sender returns as soon as the server has seen one request. The header is all the test
    // needs, so it does not wait for the turn to end.
    agent.send = [this](const OpenSession& s) -> boost::asio::awaitable<std::expected<EditResult, TurnFailure>> {
        json::Value send = json::Value::object();
        send.add("sessionId", s.session_id);
        send.add("prompt", "Make a box.");
        (void)co_await s.client->request("session.send", send);
        while (model.received().empty()) co_await tl::runtime::sleep_for(50ms);
        co_return EditResult{};
    };
    EditInput input;
    input.session_id = "c0ffee00-0000-4000-8000-000000000020";
    input.working_directory = home;
    auto result = rt.block_on(drive_edit(engine, setup, input, agent, TurnContext{}, nullptr));
    ASSERT_TRUE(result) << result.error().message;
    auto posts = model.received();
    // Guards the calls to front() below, which need at least one request.
    ASSERT_FALSE(posts.empty());
    ASSERT_NE(posts.front().header("Authorization"), nullptr);
    EXPECT_EQ(*posts.front().header("Authorization"), "Bearer id-token-1");
    rt.block_on(engine.stop_runtime());
}

// What the pinned runtime puts in `session.error` for the model's error answers, and how we
// classify it (printed with QM_TEST_SHOW_EVENTS=1). With 1.0.102: {errorType, message,
// statusCode, originatingMessageId}; errorType "authentication" for 401, "rate_limit" for 429
// and "query" otherwise; 429 and 500 are retried 5 times first, honouring Retry-After, and the
// message then ends with "Last error: {status} {provider's message}".
TEST_F(RealSession, ModelErrorsArriveAsSessionErrors) {
    // One error answer of the model server, and the reason that the classifier has to derive from
    // what the runtime makes of it.
    struct Row {
        const char* name;
        int status;
        const char* body;
        FailureReason reason;
    };
    const Row rows[] = {
        {"401", 401, R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","code":"invalid_api_key"}})", FailureReason::SignIn},
        // The provider's own code does not reach us, and nothing in the runtime's words or
        // fields names a missing model.
        {"404", 404, R"({"error":{"message":"The model does not exist.","type":"invalid_request_error","code":"model_not_found"}})", FailureReason::Other},
        {"429", 429, R"({"error":{"message":"Rate limit reached, try again in 1s.","type":"requests","code":"rate_limit_exceeded"}})", FailureReason::RateLimit},
        {"500", 500, R"({"error":{"message":"The server had an error.","type":"server_error"}})", FailureReason::Network},
        {"context", 400, R"({"error":{"message":"This model's maximum context length is 8192 tokens.","type":"invalid_request_error","code":"context_length_exceeded"}})", FailureReason::TooLong},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the completion requests fail; the model list still answers. row is held by
        // reference, and the array it refers to outlives the loop.
        model.fallback([&row](const Received& r) {
            if (r.method == "GET") return Reply::json(200, R"({"object":"list","data":[{"id":"m","object":"model"}]})");
            Reply reply = Reply::json(row.status, row.body);
            // Keeps the retries short: five waits of one second for 429 and 500 stay far below the
            // 120s limit of the wait for the event.
            reply.headers.push_back({"Retry-After", "1"});
            return reply;
        });
        {
            std::lock_guard lock(log.mutex);
            log.events.clear();
        }
        records::ByokConnection own;
        own.name = "work";
        own.baseUrl = model.origin() + "/v1";
        own.model = "gpt-test";
        auto setup = byok_setup(own, std::string_view("sk-1"));
        // The counter is padded to two digits, 00 to 04, so that the last group of the id keeps
        // its twelve characters.
        auto id = fmt::format("c0ffee00-0000-4000-8000-0000000001{:02}", n++);
        auto created = rt.block_on(create_session(*client, session_settings(id), setup, false, false));
        ASSERT_TRUE(created);
        json::Value send = json::Value::object();
        send.add("sessionId", id);
        send.add("prompt", "Make a box.");
        ASSERT_TRUE(rt.block_on(client->request("session.send", send)));
        // The quotes in the needle make it match a complete JSON string, not a longer word that
        // contains it.
        ASSERT_TRUE(log.wait_for("\"session.error\"", 120s));
        json::Value data;
        {
            std::lock_guard lock(log.mutex);
            // Each match overwrites data, so the last session.error counts.
            for (const auto& e : log.events)
                if (const auto* ev = e.find("event"); ev && ev->find("type") && ev->find("type")->as_string() == "session.error")
                    data = *ev->find("data");
        }
        if (::getenv("QM_TEST_SHOW_EVENTS")) std::fprintf(stderr, "%s: %s\n", row.name, json::write(data).c_str());
        // The pinned runtime sends these fields and no provider code or retry time.
        std::vector<std::string> keys;
        // The keys are collected in the order of the object, and the comparison below covers that
        // order as well as the names.
        if (data.is_object())
            for (const auto& m : data.as_object()) keys.push_back(m.key);
        EXPECT_EQ(keys, (std::vector<std::string>{"errorType", "message", "statusCode", "originatingMessageId"}));
        auto failure = classify_session_error(EngineKind::Byok, data);
        EXPECT_EQ(failure.failure.reason, row.reason) << json::write(data);
    }
}

// The same answer on the Responses API, which Vintrel AI's endpoint speaks.
Reply responses_answer(const Received& request, std::string_view text) {
    // The finished message is built once and used twice when streaming: in the item's "done" event
    // and in the completed response.
    std::string message = R"({"id":"msg_1","type":"message","status":"completed","role":"assistant","content":[{"type":"output_text","annotations":[],"text":)";
    json::write_string(message, text);
    message += "}]}";
    const std::string usage = R"("usage":{"input_tokens":10,"output_tokens":3,"total_tokens":13})";
    // Wraps a status and an output list into a response object. Doubled braces are literal ones
    // for fmt. An empty output gives "output":[], as the opening event needs.
    auto response = [&](std::string_view status, std::string_view output) {
        return fmt::format(R"({{"id":"resp_1","object":"response","created_at":1,"status":"{}","model":"m","output":[{}],{}}})",
                           status, output, usage);
    };
    auto body = json::parse(request.body);
    const json::Value* stream = body && body->is_object() ? body->find("stream") : nullptr;
    if (!stream || !stream->is_bool() || !stream->as_bool()) return Reply::json(200, response("completed", message));
    std::string delta = R"({"type":"response.output_text.delta","item_id":"msg_1","output_index":0,"content_index":0,"delta":)";
    json::write_string(delta, text);
    delta += "}";
    // The order matters: the response opens, the item opens, the text arrives, the item closes,
    // the response closes. The text is sent in the delta and again in the finished message.
    const std::pair<std::string, std::string> events[] = {
        {"response.created", R"({"type":"response.created","response":)" + response("in_progress", "") + "}"},
        {"response.output_item.added", R"({"type":"response.output_item.added","output_index":0,"item":{"id":"msg_1","type":"message","status":"in_progress","role":"assistant","content":[]}})"},
        {"response.output_text.delta", delta},
        {"response.output_item.done", R"({"type":"response.output_item.done","output_index":0,"item":)" + message + "}"},
        {"response.completed", R"({"type":"response.completed","response":)" + response("completed", message) + "}"},
    };
    std::string sse;
    // Each event carries its type twice, in the event line and inside the JSON. Unlike the chat
    // stream above, this one has no [DONE] line; response.completed ends it.
    for (const auto& [name, data] : events) sse += "event: " + name + "\ndata: " + data + "\n\n";
    return Reply(200, sse, {{"Content-Type", "text/event-stream"}});
}

// A Vintrel AI turn whose hosted service also plays the model: every model request carries
// the service's headers, the turn's and the ID token the account hands the runtime.
TEST_F(RealSession, AVintrelTurnReachesTheServiceAsItsModelAndReportsTheCharge) {
    // One fake server plays both the service and the model, so its list of received requests mixes
    // the two and is filtered by path further down.
    testing::HostedService hosted;
    hosted.open(model);
    model.fallback([](const Received& r) {
        if (r.method == "GET") return Reply::json(200, R"({"object":"list","data":[{"id":"smart","object":"model"}]})");
        return responses_answer(r, "The box is ready.");
    });
    Engine engine;
    std::vector<std::string> emitted;
    TurnRequest request;
    request.provider = records::AiProvider{records::VintrelProvider{"smart"}};
    request.engine = &engine;
    request.account = hosted.account;
    request.turn.project_id = "p-1";
    request.edit.session_id = "c0ffee00-0000-4000-8000-000000000030";
    request.edit.working_directory = home / "agent-work";
    fs::create_directories(request.edit.working_directory);
    // Name and payload are joined into one string, so a single comparison below covers both.
    request.emit = [&emitted](std::string_view name, const json::Value& payload) {
        emitted.push_back(std::string(name) + " " + json::write(payload));
    };
    // The stand-in sender sends the setup's headers with the message, as the agent does, and
    // follows the turn to its end.
    request.agent_for = [this](const ProviderSetup& setup) {
        // The setup is made inside run_ai_turn, so the test sees its headers only when this
        // function is called.
        AgentTurn a;
        a.on_event = [this](const json::Value& event) {
            json::Value wrapped = json::Value::object();
            wrapped.add("event", event);
            log.add(wrapped);
        };
        // The headers are copied into the sender, since setup is a reference and send runs after
        // this function has returned.
        a.send = [this, headers = setup.headers](const OpenSession& s)
            -> boost::asio::awaitable<std::expected<EditResult, TurnFailure>> {
            json::Value send = json::Value::object();
            send.add("sessionId", s.session_id);
            send.add("prompt", "Make a box.");
            json::Value& extra = send.add("requestHeaders", json::Value::object());
            for (const auto& [name, value] : headers) extra.add(name, value);
            auto sent = co_await s.client->request("session.send", send);
            if (!sent) co_return std::unexpected(other_failure(sent.error().text()));
            while (!log.wait_for("session.idle", 0s)) co_await tl::runtime::sleep_for(50ms);
            co_return EditResult{"sent", std::nullopt};
        };
        return a;
    };
    auto reply = rt.block_on(run_ai_turn(std::move(request)));
    if (!reply.result || ::getenv("QM_TEST_SHOW_EVENTS")) {
        std::lock_guard lock(log.mutex);
        for (const auto& e : log.events) std::fprintf(stderr, "event %s\n", json::write(e).substr(0, 400).c_str());
        for (const auto& r : model.received()) std::fprintf(stderr, "service %s %s\n", r.method.c_str(), r.target.c_str());
    }
    ASSERT_TRUE(reply.result) << reply.result.error().message;
    EXPECT_TRUE(log.wait_for("The box is ready.", 1s));
    // Comparing the whole list also proves that the charge was reported exactly once.
    EXPECT_EQ(emitted, std::vector<std::string>{R"(vintrel-turn {"projectId":"p-1","chargedMicros":4,"balanceMicros":6})"});
    EXPECT_EQ(testing::HostedService::end_body(model), R"({"outcome":"completed"})");

    std::vector<Received> asks;
    for (auto& r : model.received())
        if (r.method == "POST" && r.path() == "/v1/responses") asks.push_back(r);
    // With an empty list the loop below would pass without having checked anything.
    ASSERT_FALSE(asks.empty());
    const std::pair<const char*, const char*> expected[] = {
        {"Authorization", "Bearer ID1"},
        {"X-Vintrel-Turn", "t 1"},
        {"X-Vintrel-Product", "quillmere"},
        {"X-Vintrel-App-Version", "1.2.0"},
    };
    // Each request is checked, not only the first, so a header that goes missing on a later one is
    // caught as well.
    for (const auto& ask : asks) {
        for (const auto& [name, value] : expected) {
            const auto* got = ask.header(name);
            ASSERT_NE(got, nullptr) << name;
            EXPECT_EQ(*got, value) << name;
        }
        EXPECT_NE(ask.body.find(R"("model":"smart")"), std::string::npos) << ask.body.substr(0, 400);
    }
    rt.block_on(engine.stop_runtime());
}

TEST_F(RealSession, LocalAndOwnKeyConfigsRunAWholeTurn) {
    records::LocalConnection local;
    local.server = records::LocalServer::Ollama;
    local.baseUrl = model.origin() + "/v1";
    local.model = "qwen3:8b";
    auto posts = turn(local_setup(local), "c0ffee00-0000-4000-8000-000000000001");
    ASSERT_FALSE(posts.empty());
    auto body = json::parse(posts.front().body);
    ASSERT_TRUE(body) << posts.front().body;
    // json::write keeps the quotes of a string, hence the quotes in the expected value.
    EXPECT_EQ(json::write(*body->find("model")), R"("qwen3:8b")");
    // Our prompt reaches the model whole, after the runtime's own preamble.
    EXPECT_NE(posts.front().body.find("You are the design agent of a test."), std::string::npos);
    EXPECT_TRUE(log.wait_for("The box is ready.", 1s));

    // Without this, front() after the second turn would still be the first turn's request.
    model.forget_received();
    records::ByokConnection own;
    own.name = "work";
    own.baseUrl = model.origin() + "/v1";
    own.model = "gpt-test";
    auto setup = byok_setup(own, std::string_view("sk-secret-123"));
    // Two routes for headers: this one belongs to the provider in the session's setup, the next is
    // sent with the message as requestHeaders. Both have to arrive at the model.
    setup.providers[0].headers = std::map<std::string, std::string>{{"X-Extra", "1"}};
    setup.headers["X-Per-Send"] = "2";
    posts = turn(setup, "c0ffee00-0000-4000-8000-000000000002");
    ASSERT_FALSE(posts.empty());
    const auto* auth = posts.front().header("Authorization");
    ASSERT_NE(auth, nullptr);
    EXPECT_EQ(*auth, "Bearer sk-secret-123");
    ASSERT_NE(posts.front().header("X-Extra"), nullptr);
    ASSERT_NE(posts.front().header("X-Per-Send"), nullptr);
    EXPECT_EQ(*posts.front().header("X-Per-Send"), "2");
    EXPECT_NE(posts.front().body.find(R"("model":"gpt-test")"), std::string::npos);

    // The key is in no file under the runtime's home afterwards.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (!entry.is_regular_file()) continue;
        // Read as bytes and in full, so that a key inside a database or another binary file is
        // found too.
        std::ifstream in(entry.path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content.find("sk-secret-123"), std::string::npos) << entry.path();
    }
}


// Every file under the runtime's home that holds `text`, its databases of turns included.
std::vector<fs::path> files_holding(const fs::path& home, std::string_view text) {
    // Finds unbroken runs of bytes only. The prompts searched for hold no characters that JSON
    // escapes, so they look the same in a JSON file as in the source.
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        if (content.find(text) != std::string::npos) found.push_back(entry.path());
    }
    return found;
}

// A design's conversation lives in the runtime's home: a fresh conversation under the same id
// replaces the old one with its files, and deleting the session removes what it wrote there,
// also when no runtime was running.
TEST_F(RealSession, ReplacedAndDeletedSessionsLeaveNoPromptBehind) {
    Engine engine;
    records::LocalConnection local;
    local.server = records::LocalServer::Ollama;
    local.baseUrl = model.origin() + "/v1";
    local.model = "qwen3:8b";
    const std::string id = "c0ffee00-0000-4000-8000-000000000040";
    // Runs one whole turn under the shared id; resume says whether the earlier conversation goes
    // on. A failing ASSERT inside leaves only this lambda, not the test.
    auto turn_saying = [&](std::string prompt, bool resume) {
        {
            std::lock_guard lock(log.mutex);
            log.events.clear();
        }
        AgentTurn agent;
        agent.on_event = [this](const json::Value& event) {
            json::Value wrapped = json::Value::object();
            wrapped.add("event", event);
            log.add(wrapped);
        };
        // prompt is captured by value, so the sender owns its text for as long as it is kept.
        agent.send = [this, prompt](const OpenSession& s) -> boost::asio::awaitable<std::expected<EditResult, TurnFailure>> {
            json::Value send = json::Value::object();
            send.add("sessionId", s.session_id);
            send.add("prompt", prompt);
            auto sent = co_await s.client->request("session.send", send);
            if (!sent) co_return std::unexpected(other_failure(sent.error().text()));
            while (!log.wait_for("session.idle", 0s)) co_await tl::runtime::sleep_for(50ms);
            co_return EditResult{"sent", std::nullopt};
        };
        EditInput input;
        input.session_id = id;
        input.resume = resume;
        input.working_directory = home / "agent-work";
        fs::create_directories(input.working_directory);
        auto result = rt.block_on(drive_edit(engine, local_setup(local), input, agent, TurnContext{}, nullptr));
        ASSERT_TRUE(result) << result.error().message;
    };
    const std::string first = "Make a box with the words periwinkle-zebra.";
    const std::string second = "Make a lid with the words tangerine-otter.";
    turn_saying(first, false);
    // Shows that the search can find a prompt at all; without that, the empty results below would
    // prove nothing.
    ASSERT_FALSE(files_holding(home, first).empty()) << "the runtime kept no trace of the prompt";

    // A design without chat lines starts afresh under its id.
    turn_saying(second, false);
    // Compared with an empty list instead of using empty(), so that a failure prints the paths of
    // the files.
    EXPECT_EQ(files_holding(home, first), std::vector<fs::path>{});
    ASSERT_FALSE(files_holding(home, second).empty());

    // A deleted design's session goes, with the runtime stopped and started for it.
    rt.block_on(engine.stop_runtime());
    rt.block_on(engine.delete_session(id, true));
    EXPECT_EQ(files_holding(home, second), std::vector<fs::path>{});
    // The session's own folder has to be gone, not merely free of the prompt.
    EXPECT_FALSE(fs::exists(home / ".copilot" / "session-state" / id));
    // The deletion brought a runtime up again, so it is stopped a second time.
    rt.block_on(engine.stop_runtime());
}

}  // namespace
}  // namespace quillmere::ai

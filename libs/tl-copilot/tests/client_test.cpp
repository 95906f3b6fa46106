/*
 * Tests the client against a scripted fake program run as a child process. A FakeScript holds the
 * reply tables for the child and reads back the log it writes, so a test can check both what the
 * client returned and what the child received. The fixture owns the runtime, starts a client on it
 * and turns coroutine calls into blocking ones. Tests about the end of the process save the pid
 * first, then poll /proc until that process is gone.
 */
#include "runtime_preamble.hpp"

#include <signal.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "fake_script.hpp"
#include "tl-copilot/client.hpp"
#include "tl-runtime/race.hpp"

namespace tl::copilot {
namespace {

namespace asio = boost::asio;
namespace json = tl::json;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using testing::FakeScript;

// Locals of a test body are destroyed before the fixture's members, so a test's client handle goes
// before rt does.
struct ClientTest : ::testing::Test {
    tl::runtime::Runtime rt;

    StartOptions options(const FakeScript& fake, Handlers handlers = {}) {
        StartOptions o;
        o.program = QM_COPILOT_FAKE;
        o.environment = fake.environment();
        o.handlers = std::move(handlers);
        return o;
    }
    // A fatal assertion needs a void function, so a failed start is recorded here and yields null;
    // callers must stop on null themselves with ASSERT_TRUE.
    std::shared_ptr<Client> start(const FakeScript& fake, Handlers handlers = {}) {
        auto c = rt.block_on(Client::start(rt.executor(), options(fake, std::move(handlers))));
        EXPECT_TRUE(c) << c.error();
        return c ? *c : nullptr;
    }
    std::expected<json::Value, RpcError> call(Client& c, std::string method) {
        return rt.block_on(c.request(std::move(method)));
    }
};

// Running, and not merely a zombie waiting for its handle to reap it.
bool alive(std::int64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name sits in parentheses and may itself contain one, so the search runs from the
    // end. In "42 (a) b) S 1" the last parenthesis is at 8 and the state letter at 10. A process
    // that is gone has no stat file, so the text is empty and the result is false.
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Waits at most 200 times 10 ms, about two seconds, and returns even if the process still lives,
// so callers check alive() again afterwards.
void wait_gone(std::int64_t pid) {
    for (int i = 0; i < 200 && alive(pid); ++i) std::this_thread::sleep_for(10ms);
}

TEST_F(ClientTest, ConnectsOverStandardStreamsAndChecksTheVersion) {
    // One empty table: the fake then uses its built-in connect answer, protocol version 3 and the
    // version string expected below.
    FakeScript fake("[{}]");
    auto c = start(fake);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->version(), "1.0.102");
    auto lines = fake.log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "spawn --headless --no-auto-update --stdio");
    EXPECT_EQ(lines[1], "call connect {}");
}

// One way for a start to fail: name becomes the test's suffix and so must be a valid identifier
// part, table is the fake's script, and error is the whole expected message.
struct StartCase {
    const char* name;
    const char* table;
    const char* error;
};
// GoogleTest finds this by its name and signature and uses it to print the parameter in its
// reports.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
class StartFailure : public ClientTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartFailure, SaysWhichStepFailed) {
    FakeScript fake(GetParam().table);
    auto c = rt.block_on(Client::start(rt.executor(), options(fake)));
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), GetParam().error);
}

// The cases cover a wrong and an absent protocol version, an error answer whose message is passed
// on unchanged, and a child that exits before connecting, whose stderr text ends up in the error.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailure,
    ::testing::Values(
        StartCase{"OtherProtocol", R"([{"connect": {"result": {"ok": true, "protocolVersion": 2}}}])",
                  "the runtime speaks protocol version 2 and this program speaks version 3"},
        StartCase{"NoProtocol", R"([{"connect": {"result": {"ok": true}}}])",
                  "the runtime speaks protocol version none and this program speaks version 3"},
        StartCase{"RefusedConnect",
                  R"([{"connect": {"error": {"code": -32003, "message": "AUTHENTICATION_NOT_CONFIGURED"}}}])",
                  "AUTHENTICATION_NOT_CONFIGURED"},
        StartCase{"EndsAtOnce", R"([{"exitAtStart": true, "stderr": "error: unknown option"}])",
                  "the runtime ended before it connected: error: unknown option"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, AMissingProgramIsAStartFailure) {
    FakeScript fake("[{}]");
    auto o = options(fake);
    o.program = fake.dir / "no-such-program";
    auto c = rt.block_on(Client::start(rt.executor(), std::move(o)));
    ASSERT_FALSE(c);
    // Only this part of the message is pinned down; the full text is printed if it is missing.
    EXPECT_NE(c.error().find("the program could not be run"), std::string::npos) << c.error();
}

TEST_F(ClientTest, TellsAnswersErrorsLostConnectionsAndCancellationsApart) {
    // Replies are used up in order, so the three models.list calls below get a result, an error
    // and an exit of the child. Reordering the calls changes what each one tests.
    FakeScript fake(R"([{"methods": {
        "models.list": [{"result": {"models": []}},
                        {"error": {"code": -32603, "message": "Not authenticated. Please sign in."}},
                        {"drop": true}],
        "slow": [{"hang": true}]}}])");
    auto c = start(fake);
    ASSERT_TRUE(c);
    auto ok = call(*c, "models.list");
    ASSERT_TRUE(ok);
    EXPECT_EQ(json::write(*ok), R"({"models":[]})");

    auto error = call(*c, "models.list");
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().kind, RpcError::Kind::Answer);
    EXPECT_EQ(error.error().code, -32603);
    EXPECT_EQ(error.error().text(), "Not authenticated. Please sign in.");
    EXPECT_FALSE(error.error().lost_connection());

    // A request abandoned by its waiter leaves the connection standing.
    auto raced = rt.block_on([](std::shared_ptr<Client> c) -> asio::awaitable<std::size_t> {
        // Index 1 means the sleep won. The fake never answers "slow" but goes on reading, so the
        // later models.list call still reaches it.
        auto r = co_await tl::runtime::first_of(c->request("slow"), tl::runtime::sleep_for(50ms));
        co_return r.index();
    }(c));
    EXPECT_EQ(raced, 1u);
    EXPECT_TRUE(c->connected());

    // The third reply makes the child exit without answering, which must show up as Lost and not
    // as an Answer with an error code.
    auto lost = call(*c, "models.list");
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind, RpcError::Kind::Lost);
    EXPECT_FALSE(c->connected());
    // Every later request fails at once the same way.
    auto after = call(*c, "ping");
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().kind, RpcError::Kind::Lost);
}

// Runs on its own io_context, so that the request can be spawned with a cancellation slot and its
// result caught in a completion handler.
TEST(ClientCancel, ACancelledWaitAnswersCancelled) {
    FakeScript fake(R"([{"methods": {"slow": [{"hang": true}]}}])");
    asio::io_context ctx;
    std::optional<std::expected<json::Value, RpcError>> got;
    bool still_connected = false;
    asio::co_spawn(ctx, [&]() -> asio::awaitable<void> {
        StartOptions o;
        o.program = QM_COPILOT_FAKE;
        o.environment = fake.environment();
        auto c = co_await Client::start(co_await asio::this_coro::executor, std::move(o));
        // A failed start leaves got empty, which the first assertion after run() reports.
        if (!c) co_return;
        asio::cancellation_signal cancel;
        asio::co_spawn(ctx, (*c)->request("slow"),
                       asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr, auto r) { got = std::move(r); }));
        // Gives the request time to be sent and be waiting before it is cancelled. The loop after
        // the emit keeps cancel and the client alive until the handler has stored the result.
        co_await tl::runtime::sleep_for(50ms);
        cancel.emit(asio::cancellation_type::terminal);
        while (!got) co_await tl::runtime::sleep_for(5ms);
        still_connected = (*c)->connected();
        co_await (*c)->stop(2s);
    }, asio::detached);
    ctx.run();
    ASSERT_TRUE(got);
    ASSERT_FALSE(*got);
    EXPECT_EQ(got->error().kind, RpcError::Kind::Cancelled);
    // lost_connection() is true for a cancelled wait as well, although the client is still
    // connected; code that needs to know about the connection itself has to ask connected().
    EXPECT_TRUE(got->error().lost_connection());
    EXPECT_TRUE(still_connected);
}

TEST_F(ClientTest, UnknownMethodsAreErrorAnswers) {
    FakeScript fake("[{}]");
    auto c = start(fake);
    ASSERT_TRUE(c);
    auto r = call(*c, "no.such.method");
    ASSERT_FALSE(r);
    // -32601 is the JSON-RPC code for an unknown method, which the fake sends for names outside
    // its table.
    EXPECT_EQ(r.error().code, -32601);
}

TEST_F(ClientTest, UnreadableMessagesEndTheConnection) {
    // Three kinds of unreadable message: a body that is not JSON, a huge announced length with no
    // body, and valid JSON that is an array instead of an object. The doubled backslashes leave
    // the escapes for the JSON parser, which turns them into real line ends.
    for (const char* garbage : {"Content-Length: 3\\r\\n\\r\\nnot", "Content-Length: 99999999999\\r\\n\\r\\n",
                                "Content-Length: 2\\r\\n\\r\\n[]"}) {
        FakeScript fake(std::string(R"([{"methods": {"x": [{"garbage": ")") + garbage + "\"}]}}]");
        auto c = start(fake);
        ASSERT_TRUE(c);
        auto r = call(*c, "x");
        ASSERT_FALSE(r) << garbage;
        EXPECT_EQ(r.error().kind, RpcError::Kind::Lost) << garbage;
        EXPECT_NE(r.error().text().find("could not be read"), std::string::npos) << r.error().text();
        wait_gone(c->pid());
        EXPECT_FALSE(alive(c->pid()));
    }
}

TEST_F(ClientTest, DeliversABurstOfNotificationsInOrderBeforeTheAnswer) {
    FakeScript fake(R"([{"methods": {"session.send": [{"burst": {"count": 10000, "method": "session.event",
        "params": {"type": "assistant.message_delta", "data": {"deltaContent": "é"}}}, "result": {"ok": true}}]}}])");
    // Atomic, so the handler may run on another thread than the one that reads the totals.
    std::atomic<int> seen{0};
    std::atomic<bool> wrong{false};
    Handlers handlers;
    handlers.notification = [&](const std::string& method, const json::Value& params) {
        if (method != "session.event" || params.find("type")->as_string() != "assistant.message_delta")
            wrong = true;
        ++seen;
    };
    auto c = start(fake, handlers);
    ASSERT_TRUE(c);
    auto r = call(*c, "session.send");
    ASSERT_TRUE(r);
    // Read straight after the answer with no wait, so this fails if the answer overtakes even one
    // notification.
    EXPECT_EQ(seen.load(), 10000);
    EXPECT_FALSE(wrong.load());
}

TEST_F(ClientTest, AnswersTheRuntimesOwnRequests) {
    // With "ask" the fake sends its own request and holds back the session.send answer until the
    // client has replied. A client that could not serve requests while waiting for one of its own
    // would hang here.
    FakeScript fake(R"([{"methods": {"session.send": [
        {"ask": {"method": "providerToken.getToken", "params": {"providerName": "vintrel", "sessionId": "s1"}}},
        {"ask": {"method": "autoModeSwitch.request"}}]}}])");
    Handlers handlers;
    handlers.request = [](const std::string& method, const json::Value& params) {
        if (method != "providerToken.getToken") return Reply::fail(-32601, "Method not found: " + method);
        json::Value token = json::Value::object();
        token.add("token", "for-" + params.find("providerName")->as_string());
        return Reply::ok(std::move(token));
    };
    auto c = start(fake, handlers);
    ASSERT_TRUE(c);
    auto answered = call(*c, "session.send");
    ASSERT_TRUE(answered);
    EXPECT_EQ(json::write(*answered->find("answer")->find("result")), R"({"token":"for-vintrel"})");
    // The refusal is the client's answer to the fake, so the outer call still succeeds and carries
    // the error inside "answer".
    auto refused = call(*c, "session.send");
    ASSERT_TRUE(refused);
    EXPECT_EQ(json::write(*refused->find("answer")->find("error")->find("code")), "-32601");
}

boost::asio::awaitable<Reply> token_after_a_wait() {
    co_await tl::runtime::sleep_for(50ms);
    json::Value token = json::Value::object();
    token.add("token", "fresh");
    co_return Reply::ok(std::move(token));
}

TEST_F(ClientTest, AnswersARequestWhoseAnswerTakesAWait) {
    FakeScript fake(R"([{"methods": {"session.send": [
        {"ask": {"method": "providerToken.getToken", "params": {"sessionId": "s1"}}}]}}])");
    Handlers handlers;
    // The handler returns at once with a coroutine function to be awaited for the reply; the token
    // comes only after its 50 ms sleep.
    handlers.request = [](const std::string&, const json::Value&) { return Reply::deferred(token_after_a_wait); };
    auto c = start(fake, handlers);
    ASSERT_TRUE(c);
    auto answered = call(*c, "session.send");
    ASSERT_TRUE(answered);
    EXPECT_EQ(json::write(*answered->find("answer")->find("result")), R"({"token":"fresh"})");
}

TEST_F(ClientTest, StopsWithShutdownAndTheEndOfTheProcess) {
    FakeScript fake("[{}]");
    auto c = start(fake);
    ASSERT_TRUE(c);
    auto pid = c->pid();
    rt.block_on(c->stop(5s));
    // The fake exits by itself after answering runtime.shutdown, so this count shows that the
    // client asked for the end.
    EXPECT_EQ(fake.count("call runtime.shutdown"), 1u);
    wait_gone(pid);
    EXPECT_FALSE(alive(pid));
    EXPECT_FALSE(c->connected());
}

TEST_F(ClientTest, AStopThatIsNotAnsweredEndsAtItsLimit) {
    // A table entry takes precedence over the fake's built-in shutdown, so the child neither
    // answers nor exits by itself.
    FakeScript fake(R"([{"methods": {"runtime.shutdown": [{"hang": true}]}}])");
    auto c = start(fake);
    ASSERT_TRUE(c);
    auto pid = c->pid();
    auto began = std::chrono::steady_clock::now();
    rt.block_on(c->stop(300ms));
    auto took = std::chrono::steady_clock::now() - began;
    // Ten times the 300 ms limit, which leaves room for a slow machine but still catches a stop
    // that ignores its limit.
    EXPECT_LT(took, 3s);
    wait_gone(pid);
    EXPECT_FALSE(alive(pid));
}

TEST_F(ClientTest, DroppingTheLastHandleKillsTheRuntime) {
    FakeScript fake("[{}]");
    auto c = start(fake);
    ASSERT_TRUE(c);
    auto pid = c->pid();
    // Checked first, since a pid that was never alive would make the last check pass for nothing.
    ASSERT_TRUE(alive(pid)) << pid << " " << c->connected();
    c.reset();
    wait_gone(pid);
    EXPECT_FALSE(alive(pid));
}

TEST_F(ClientTest, PassesTheHomeFolderLogLevelAndRemovals) {
    FakeScript fake(R"([{"logEnv": ["COPILOT_HOME", "QM_DROP_ME"]}])");
    auto o = options(fake);
    // Set and removed at once: the child must see it unset, so removal wins over the given
    // environment.
    o.environment->push_back("QM_DROP_ME=1");
    o.remove_names = {"QM_DROP_ME"};
    o.copilot_home = fake.dir / "home";
    o.log_level = "debug";
    auto c = rt.block_on(Client::start(rt.executor(), std::move(o)));
    ASSERT_TRUE(c) << c.error();
    auto lines = fake.log_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "spawn --headless --no-auto-update --stdio --log-level debug");
    // The fake logs the "logEnv" names in table order right after its spawn line, which fixes
    // these indexes.
    EXPECT_EQ(lines[1], "env COPILOT_HOME=" + (fake.dir / "home").string());
    EXPECT_EQ(lines[2], "env QM_DROP_ME=(unset)");
}

}  // namespace
}  // namespace tl::copilot

/*
 * Checks the HTTP client end to end against a scripted server run by the fixture. A test first
 * scripts the replies, then sends through a client made for that one request, blocking on the
 * runtime until the answer or failure is there, and last looks at what the server recorded. Tests
 * that need cancellation or two requests at once keep their own client and run a coroutine
 * instead. Failures are told apart by kind, and their texts are checked for what they must not
 * reveal.
 */
#include "tl-http/client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "tl-http/testing/fake_server.hpp"
#include "tl-runtime/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using tl::http::Client;
using tl::http::ClientOptions;
using tl::http::Failure;
using tl::http::Request;
using tl::http::Response;
using tl::http::testing::FakeServer;
using tl::http::testing::Reply;

class HttpClientTest : public ::testing::Test {
  protected:
    // This body runs before the members are destroyed, so transfers still under way get up to five
    // seconds to end while the server and the runtime exist.
    ~HttpClientTest() override { tl::http::wait_for_no_transfers(std::chrono::seconds(5)); }
    std::expected<Response, Failure> send(Request request, ClientOptions options = {}) {
        // Fills in an agent only when the caller gave none; the first test expects the server to
        // receive exactly this text.
        if (options.user_agent.empty()) options.user_agent = "tl-http-test/1";
        auto client = Client::create(options);
        EXPECT_TRUE(client.has_value());
        return runtime.block_on(client->send(std::move(request)));
    }
    Request get(std::string path) { return Request{"GET", server.origin() + path, {}, {}}; }

    // Members go in reverse order of declaration, so the runtime is destroyed before the server.
    FakeServer server;
    tl::runtime::Runtime runtime;
};

TEST_F(HttpClientTest, SendsHeadersAndBodyAndReadsTheAnswer) {
    server.script("POST /v1/things", {Reply{201, R"({"ok":true})", {{"X-Answer", " two words "}}}});
    Request request{"POST", server.origin() + "/v1/things?key=abc",
                    {{"Content-Type", "application/json"}, {"X-Custom", "value"}},
                    R"({"a":1})"};
    auto answer = send(request);
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, R"({"ok":true})");
    // Header lookup ignores case, and the blanks around the scripted value are stripped. The null
    // check has to stop the test here, because the next line dereferences the pointer.
    ASSERT_NE(answer->header("x-answer"), nullptr);
    EXPECT_EQ(*answer->header("X-ANSWER"), "two words");

    auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/v1/things?key=abc");
    EXPECT_EQ(received[0].body, R"({"a":1})");
    EXPECT_EQ(*received[0].header("content-type"), "application/json");
    EXPECT_EQ(*received[0].header("x-custom"), "value");
    EXPECT_EQ(*received[0].header("user-agent"), "tl-http-test/1");
    EXPECT_EQ(received[0].header("expect"), nullptr);
}

TEST_F(HttpClientTest, MethodsWithoutBodySendNone) {
    server.script("DELETE /v1/devices/d1", {Reply{204, ""}});
    server.script("GET /v1/me", {Reply{200, "{}"}});
    auto deleted = send(Request{"DELETE", server.origin() + "/v1/devices/d1", {}, {}});
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 204);
    auto got = send(get("/v1/me"));
    ASSERT_TRUE(got);
    auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "DELETE");
    EXPECT_TRUE(received[0].body.empty());
    EXPECT_EQ(received[0].header("content-type"), nullptr);
    EXPECT_EQ(received[1].method, "GET");
}

TEST_F(HttpClientTest, ErrorStatusesAndRedirectsAreAnswers) {
    server.script("GET /missing", {Reply::json(404, R"({"error":{}})")});
    server.script("GET /moved", {Reply{302, "", {{"Location", "/elsewhere"}}}});
    auto missing = send(get("/missing"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    auto moved = send(get("/moved"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 302);
    // A count of zero shows that the 302 was handed back as it came and its Location was not
    // followed.
    EXPECT_EQ(server.count("GET /elsewhere"), 0u);
}

struct FailureCase {
    std::string name;
    Reply reply;
    ClientOptions options;
    Failure::Kind kind;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name instead
// of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpFailureTest : public HttpClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HttpFailureTest, GivesItsKind) {
    const auto& c = GetParam();
    server.script("GET /x", {c.reply});
    auto answer = send(get("/x"), c.options);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, c.kind) << answer.error().text;
    EXPECT_FALSE(answer.error().text.empty());
    // Whatever the failure, its text must not hold the loopback address with a port.
    EXPECT_EQ(answer.error().text.find("127.0.0.1:"), std::string::npos) << answer.error().text;
}

ClientOptions with_total(std::chrono::milliseconds total) {
    ClientOptions o;
    o.total_timeout = total;
    return o;
}
ClientOptions with_stall(std::chrono::milliseconds stall) {
    ClientOptions o;
    o.stall_timeout = stall;
    // With the whole-request limit at zero, the stall rule is left to end the request.
    o.total_timeout = 0ms;
    return o;
}
// The case that uses this sends 5000 bytes against a cap of 4096 and expects a failure, not a body
// cut to 4096.
ClientOptions with_cap(std::size_t bytes) {
    ClientOptions o;
    o.max_body_bytes = bytes;
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HttpFailureTest,
    ::testing::Values(
        FailureCase{"silent server, whole-request limit", Reply::hang(), with_total(200ms), Failure::Kind::Timeout},
        FailureCase{"silent server, stall rule", Reply::hang(), with_stall(300ms), Failure::Kind::Timeout},
        FailureCase{"connection closed without an answer", Reply::close(), {}, Failure::Kind::Transfer},
        FailureCase{"body cut short", Reply::cut(200, std::string(400, 'x')), {},
                    Failure::Kind::Transfer},
        FailureCase{"answer over the cap", Reply{200, std::string(5000, 'x')}, with_cap(4096),
                    Failure::Kind::TooLarge}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores here, so "body cut short" becomes
        // "body_cut_short". Names must still differ after the replacement. The cast matters
        // because `isalnum` is undefined for negative values.
        std::string name;
        for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(HttpClientTest, NoServerIsAConnectFailure) {
    // The origin is read while the server still runs; after the stop nothing answers there, which
    // must give a connect failure whose text leaves out the key in the query.
    const std::string origin = server.origin();
    server.stop();
    auto answer = send(Request{"GET", origin + "/x?key=SECRETKEY", {}, {}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, Failure::Kind::Connect);
    EXPECT_EQ(answer.error().text.find("SECRETKEY"), std::string::npos);
}

TEST_F(HttpClientTest, ACancelledWaitTakesTheTransferOffTheNetwork) {
    server.script("GET /slow", {Reply::hang()});
    auto client = Client::create({});
    ASSERT_TRUE(client);
    // Client and address come in as parameters, which live in the coroutine frame, so the
    // coroutine does not depend on the lambda object's lifetime.
    auto outcome = runtime.block_on([](Client c, std::string url) -> boost::asio::awaitable<int> {
        // Named first: GCC 12 miscompiles aggregate temporaries inside co_await expressions.
        Request request{"GET", url, {}, {}};
        // The `||` finishes with the first side to succeed and cancels the other. Index 0 would be
        // the send and 1 is the sleep; the server never answers, so 1 is expected.
        auto r = co_await (c.send(std::move(request)) || tl::runtime::sleep_for(100ms));
        co_return static_cast<int>(r.index());
    }(*client, server.origin() + "/slow"));
    EXPECT_EQ(outcome, 1);
    EXPECT_EQ(server.count("GET /slow"), 1u);
    // The reply hangs, so the transfer can be gone within a second only if the cancelled wait
    // ended it.
    EXPECT_TRUE(tl::http::wait_for_no_transfers(1000ms));
}

TEST_F(HttpClientTest, ManyRequestsAtOnceEachGetTheirAnswer) {
    // Each answer carries its own request target as the body, so swapped answers would show up in
    // the comparison.
    server.fallback([](const tl::http::testing::Received& r) { return Reply{200, r.target}; });
    auto client = Client::create({});
    ASSERT_TRUE(client);
    auto bodies = runtime.block_on([](Client c, std::string origin) -> boost::asio::awaitable<std::vector<std::string>> {
        Request ra{"GET", origin + "/a", {}, {}};
        Request rb{"GET", origin + "/b", {}, {}};
        auto a = c.send(std::move(ra));
        auto b = c.send(std::move(rb));
        // The `&&` runs both sends together and gives a tuple in operand order, whichever finishes
        // first, so "/a" stays in front.
        auto both = co_await (std::move(a) && std::move(b));
        co_return std::vector<std::string>{std::get<0>(both)->body, std::get<1>(both)->body};
    }(*client, server.origin()));
    EXPECT_EQ(bodies, (std::vector<std::string>{"/a", "/b"}));
}

TEST_F(HttpClientTest, TheProxyFreeClientIgnoresTheProxyVariables) {
    server.script("GET /local", {Reply{200, "here"}});
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    ::setenv("NO_PROXY", "", 1);
    ::unsetenv("no_proxy");
    // Both requests go to the same path while the variables are set: the first must reach the
    // server directly, the second must fail at the proxy.
    auto direct = send(get("/local"), tl::http::local_options("t/1", 2000ms));
    auto proxied = send(get("/local"));
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    // Both proxy variables are unset before this point, because a failing ASSERT returns at once
    // and would leave them to later tests in the process.
    ASSERT_TRUE(direct) << direct.error().text;
    EXPECT_EQ(direct->body, "here");
    EXPECT_FALSE(proxied) << "the ordinary client should have gone to the dead proxy";
}

}  // namespace

namespace {

TEST_F(HttpClientTest, ReportsThePiecesOfASuccessfulBodyWithItsAnnouncedSize) {
    std::string body(300'000, 'b');
    // Every seventh byte depends on its position (index 0 is 'a', 7 is 'h', 14 is 'o'), so lost or
    // reordered pieces change the joined text.
    for (std::size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
    server.script("GET /package", {Reply(200, body)});
    Reply unsized(200, body);
    unsized.without_length = true;
    server.script("GET /unsized", {unsized});
    server.script("GET /missing", {Reply(404, "gone")});
    struct Seen {
        std::size_t bytes = 0, pieces = 0;
        std::optional<std::uint64_t> expected;
        std::string joined;
        const char* first = nullptr;
        bool in_place = true;  // each piece follows the one before in the same buffer
    };
    const auto fetch = [&](std::string path, Seen& seen) {
        Request request = get(std::move(path));
        // The callback holds `seen` by reference, which works because `send` blocks until the
        // transfer has its result.
        request.on_piece = [&seen](std::string_view piece, std::optional<std::uint64_t> size) {
            if (!seen.first) seen.first = piece.data();
            // Compared before `bytes` grows: after 1000 bytes the next piece must start at `first
            // + 1000`.
            if (piece.data() != seen.first + seen.bytes) seen.in_place = false;
            seen.joined += piece;
            seen.bytes += piece.size();
            ++seen.pieces;
            seen.expected = size;
        };
        return send(std::move(request));
    };
    Seen sized, without, missing;
    auto a = fetch("/package", sized);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, body);
    EXPECT_EQ(sized.bytes, body.size());
    EXPECT_EQ(sized.joined, body);
    EXPECT_EQ(sized.expected, body.size());
    // The announced size was reserved once: the pieces stayed where they were shown.
    EXPECT_TRUE(sized.in_place);
    // The answer's body is that same buffer, so it was handed over without a copy.
    EXPECT_EQ(a->body.data(), sized.first);
    auto b = fetch("/unsized", without);
    ASSERT_TRUE(b);
    // Without an announced size the buffer may have to move as it grows, so `in_place` is not
    // checked here.
    EXPECT_EQ(without.bytes, body.size());
    EXPECT_EQ(without.joined, body);
    EXPECT_EQ(without.expected, std::nullopt);
    auto c = fetch("/missing", missing);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->status, 404);
    EXPECT_EQ(c->reason, "Not Found");
    // The 404 is scripted with a body, yet the callback must not be called for it.
    EXPECT_EQ(missing.pieces, 0u);
}

TEST_F(HttpClientTest, TheStallRuleEndsABodyThatStopsHalfway) {
    // Part of the body arrives before the silence; the request must still end as a timeout, not as
    // a short answer, and the text names the configured 300 ms.
    server.script("GET /stall", {Reply::stall(200, std::string(100'000, 's'))});
    ClientOptions options;
    options.stall_timeout = std::chrono::milliseconds(300);
    options.total_timeout = std::chrono::milliseconds(0);
    auto answer = send(get("/stall"), options);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, Failure::Kind::Timeout);
    EXPECT_EQ(answer.error().text, "no data arrived for 300 ms");
}

}  // namespace

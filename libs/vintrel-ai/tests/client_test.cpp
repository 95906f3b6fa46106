// The account client against a scripted fake of the hosted service and of the hosted
// authentication service's two endpoints, all on one loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "tl-base/json.hpp"
#include "tl-http/testing/fake_server.hpp"
#include "tl-runtime/runtime.hpp"
#include "vintrel/account_client.hpp"

namespace {

namespace asio = boost::asio;
namespace json = tl::json;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using tl::http::testing::FakeServer;
using tl::http::testing::Received;
using tl::http::testing::Reply;
using vintrel::AccountClient;
using vintrel::AccountError;
using Kind = AccountError::Kind;

constexpr std::string_view api_key = "AIzaTestKey0123456789abcdefghijklmnopq";
// Routes are written as method, space, path, the form of() compares. The service's host name is
// part of the path because make_client puts both token services under the loopback server.
constexpr std::string_view token_route = "POST /securetoken.googleapis.com/v1/token";
constexpr std::string_view exchange_route = "POST /identitytoolkit.googleapis.com/v1/accounts:signInWithCustomToken";

// expires is pasted in as raw JSON: the default carries its own quotes and gives the string
// "3600", while 301 without quotes gives a number. That way tests reach both forms
// lifetime_seconds accepts.
std::string tokens_json(std::string_view id, std::string_view refresh, std::string_view expires = "\"3600\"") {
    return fmt::format(R"({{"id_token":"{}","refresh_token":"{}","expires_in":{}}})", id, refresh, expires);
}

// Sets up a client, a fake server and an in-memory vault afresh for each test. A test scripts
// replies with server.script, drives a coroutine through run, then inspects what the server
// received with of and what the vault holds. The client is declared after the runtime and the
// server, so it is destroyed before them.
class AccountClientTest : public ::testing::Test {
  protected:
    AccountClientTest() {
        vault = std::make_shared<tl::platform::MemoryVault>();
        store = std::make_shared<tl::platform::CredentialStore>(vault);
        make_client();
    }

    ~AccountClientTest() override {
        // Background ends and abandoned requests finish before the runtime goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        server.stop();
        tl::http::wait_for_no_transfers(std::chrono::seconds(5));
    }

    // May be called again within a test: the client is replaced, but the store stays, so an
    // account saved earlier is still there. nullopt gives a client without an API key.
    void make_client(std::optional<std::string> key = std::string(api_key)) {
        // The base ends in a slash while the expected paths have just one, as in "GET /v1/me", so
        // the client has to join them without doubling it.
        vintrel::ServiceConfig config{server.origin() + "/", "https://web.example", std::move(key)};
        config.token_base = server.origin() + "/securetoken.googleapis.com";
        config.identity_base = server.origin() + "/identitytoolkit.googleapis.com";
        vintrel::Limits limits;
        limits.request = 2000ms;
        // Wide enough that a slow loopback answer (a sanitizer build) never moves a poll past
        // the deadline: "slow_down" cases keep 10 units before it and 5 after.
        limits.poll_unit = 20ms;
        limits.sign_out = 300ms;
        // Tests move time by setting clock_offset, in seconds, instead of sleeping through token
        // and tier lifetimes. The lambda holds this, so the fixture has to outlive the client's
        // use of the clock.
        limits.now = [this] { return vintrel::Clock::now() + std::chrono::seconds(clock_offset.load()); };
        client = *AccountClient::create(config, "quillmere", "1.2.0", store, limits);
    }

    // The default device id has a space, so a path built from it shows whether it was escaped. A
    // failing ASSERT_TRUE here leaves this helper only; the test itself goes on.
    void store_account(std::string refresh = "R1", std::string uid = "u1", std::string device = "d 1") {
        ASSERT_TRUE(client->save_stored_account({refresh, uid, device}));
    }
    std::string stored_refresh_token() {
        auto a = client->load_stored_account();
        return a && *a ? (*a)->refresh_token : "";
    }

    template <class T>
    T run(asio::awaitable<T> task) {
        return runtime.block_on(std::move(task));
    }

    // Compares the path without the query, so token_route matches requests whose target ends in
    // "?key=...".
    std::vector<Received> of(std::string_view route) {
        std::vector<Received> out;
        for (auto& r : server.received())
            if (r.method + " " + r.path() == route) out.push_back(r);
        return out;
    }

    FakeServer server;
    tl::runtime::Runtime runtime;
    std::shared_ptr<tl::platform::MemoryVault> vault;
    std::shared_ptr<tl::platform::CredentialStore> store;
    std::shared_ptr<AccountClient> client;
    std::atomic<long> clock_offset{0};
};

// ---- token refresh ---------------------------------------------------------------------------

TEST_F(AccountClientTest, SignedOutSendsNothing) {
    auto token = run(client->refresh_id_token());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().sentence(), "Sign in to Vintrel to use Vintrel AI.");
    EXPECT_TRUE(server.received().empty());
    EXPECT_FALSE(client->try_load_stored_account());
}

TEST_F(AccountClientTest, UnreadableStoredRecord) {
    // The record lacks deviceId, which read_stored_account requires. That is reported as an
    // unreadable credential, not as being signed out, though try_load_stored_account gives nothing
    // in both cases.
    ASSERT_TRUE(store->put("Vintrel/Account", "u", *json::parse(R"({"refreshToken":"r","uid":"u"})")));
    auto token = run(client->refresh_id_token());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().sentence(), "The saved \"Vintrel/Account\" credential can't be read.");
    EXPECT_FALSE(client->try_load_stored_account());
}

TEST_F(AccountClientTest, ConcurrentCallersCauseOneRefresh) {
    store_account();
    // The delay keeps the first refresh running while the other two callers arrive. They have to
    // wait for its result and share ID1 instead of sending their own.
    server.script(std::string(token_route), {Reply::json(200, tokens_json("ID1", "R1")).with_delay(100ms)});
    // The client is passed as a parameter, so the coroutine frame holds its own shared_ptr.
    auto tokens = run([](std::shared_ptr<AccountClient> c) -> asio::awaitable<std::vector<std::string>> {
        auto a = c->refresh_id_token();
        auto b = c->refresh_id_token();
        auto d = c->refresh_id_token();
        // The operator runs all three at once and waits for all of them. A failed call would
        // appear as "?".
        auto [x, y, z] = co_await (std::move(a) && std::move(b) && std::move(d));
        co_return std::vector<std::string>{x.value_or("?"), y.value_or("?"), z.value_or("?")};
    }(client));
    EXPECT_EQ(tokens, (std::vector<std::string>{"ID1", "ID1", "ID1"}));
    auto refreshes = of(token_route);
    ASSERT_EQ(refreshes.size(), 1u);
    // The API key travels in the query and the refresh token in the form body. The product header
    // and the bearer token belong to the main service, so neither may appear here; header gives a
    // null pointer for one that is absent.
    EXPECT_EQ(refreshes[0].target, "/securetoken.googleapis.com/v1/token?key=" + std::string(api_key));
    EXPECT_EQ(refreshes[0].body, "grant_type=refresh_token&refresh_token=R1");
    EXPECT_EQ(*refreshes[0].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(refreshes[0].header("x-vintrel-product"), nullptr);
    EXPECT_EQ(refreshes[0].header("authorization"), nullptr);
    EXPECT_EQ(*refreshes[0].header("user-agent"), "vintrel-ai/0.1.0 (quillmere 1.2.0)");
}

TEST_F(AccountClientTest, TheMarginIsStrict) {
    store_account();
    // Lifetimes of 301 s and 300 s: the first token is handed out again, the second refreshed.
    server.script(std::string(token_route), {Reply::json(200, tokens_json("A", "R1", "301")),
                                             Reply::json(200, tokens_json("B", "R1", "300")),
                                             Reply::json(200, tokens_json("C", "R1", "300"))});
    // A token is reused only while more than 300 s remain. A starts with 301 s, so the second call
    // gets it again. One second later no more than 300 s are left and B is fetched. B itself
    // starts at 300 s, already inside the margin, so the next call fetches C.
    EXPECT_EQ(*run(client->refresh_id_token()), "A");
    EXPECT_EQ(*run(client->refresh_id_token()), "A");
    clock_offset = 1;
    EXPECT_EQ(*run(client->refresh_id_token()), "B");
    EXPECT_EQ(*run(client->refresh_id_token()), "C");
    EXPECT_EQ(server.count(token_route), 3u);
    EXPECT_EQ(vault->size(), 1u);  // the refresh token never changed: nothing rewritten
}

TEST_F(AccountClientTest, ARotatedRefreshTokenIsKeptAndTheOldOneNeverSentAgain) {
    store_account("R1");
    // Both tokens live 10 s, so the second call can't use the cached one and has to refresh. Its
    // body shows which refresh token was current: R2 from the first answer, not the R1 it
    // replaced.
    server.script(std::string(token_route), {Reply::json(200, tokens_json("A", "R2", "10")),
                                             Reply::json(200, tokens_json("B", "R2", "10"))});
    EXPECT_EQ(*run(client->refresh_id_token()), "A");
    EXPECT_EQ(stored_refresh_token(), "R2");
    EXPECT_EQ(*run(client->refresh_id_token()), "B");  // 10 s is inside the margin
    auto refreshes = of(token_route);
    ASSERT_EQ(refreshes.size(), 2u);
    EXPECT_EQ(refreshes[1].body, "grant_type=refresh_token&refresh_token=R2");
}

TEST_F(AccountClientTest, AFailedWriteOfTheRotatedTokenHandsOutNothing) {
    store_account("R1");
    // A rotated token too large for the store: the write is refused.
    const std::string huge(3000, 'r');
    // The first answer does carry an id token, A, but its 3000-character refresh token exceeds the
    // store's 2560 bytes. Because the new refresh token can't be kept, the whole call fails and A
    // isn't given out.
    server.script(std::string(token_route), {Reply::json(200, tokens_json("A", huge)),
                                             Reply::json(200, tokens_json("B", "R1"))});
    auto token = run(client->refresh_id_token());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().sentence(), "\"Vintrel/Account\" is too large for the keyring (2560 bytes at most).");
    // The refused write must leave the earlier entry whole.
    EXPECT_EQ(stored_refresh_token(), "R1");
    // The next call sends the old refresh token again.
    EXPECT_EQ(*run(client->refresh_id_token()), "B");
    auto refreshes = of(token_route);
    ASSERT_EQ(refreshes.size(), 2u);
    EXPECT_EQ(refreshes[1].body, "grant_type=refresh_token&refresh_token=R1");
}

// One refused or unreadable refresh: the reply sent, the sentence expected and whether the stored
// account is gone afterwards.
struct RefusalCase {
    std::string name;
    int status;
    std::string body;
    std::string sentence;
    bool forgotten;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class RefreshRefusalTest : public AccountClientTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefreshRefusalTest, EndsAsTheTableSays) {
    const auto& c = GetParam();
    store_account();
    server.script(std::string(token_route), {Reply(c.status, c.body)});
    auto token = run(client->refresh_id_token());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().sentence(), c.sentence);
    EXPECT_EQ(client->try_load_stored_account().has_value(), !c.forgotten);
    EXPECT_EQ(token.error().sentence().find(api_key), std::string::npos);
}

// An upper-case code such as INVALID_REFRESH_TOKEN, even inside a longer message, makes the client
// forget the account. Other refusals keep it: the 503 reads as unreachable, the lower-case code
// and the echoed key ask for a new sign-in with the message, and a body without a readable message
// shows its HTTP status. Tests are named by index because GoogleTest names allow no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshRefusalTest,
    ::testing::Values(
        RefusalCase{"invalid refresh token", 400, R"({"error":{"message":"INVALID_REFRESH_TOKEN"}})",
                    "Sign in to Vintrel to use Vintrel AI.", true},
        RefusalCase{"code inside the message", 400, R"({"error":{"message":"TOKEN_EXPIRED : gone"}})",
                    "Sign in to Vintrel to use Vintrel AI.", true},
        RefusalCase{"code in lower case", 400, R"({"error":{"message":"token_expired"}})",
                    "Sign in to Vintrel again (token_expired).", false},
        RefusalCase{"server failure", 503, R"({"error":{"message":"USER_DISABLED"}})",
                    "Vintrel couldn't be reached: USER_DISABLED", false},
        RefusalCase{"not JSON", 401, "nope", "Sign in to Vintrel again (HTTP 401).", false},
        RefusalCase{"error as text", 404, R"({"error":"gone"})", "Sign in to Vintrel again (HTTP 404).", false},
        RefusalCase{"answer without idToken", 200, R"({"refreshToken":"r","expiresIn":"1"})",
                    "Vintrel sent an answer that couldn't be read: missing field `idToken` at line 1 column 36", false},
        RefusalCase{"key echoed by the service", 400,
                    fmt::format(R"({{"error":{{"message":"API key {} not valid"}}}})", api_key),
                    "Sign in to Vintrel again (API key [hidden] not valid).", false}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(AccountClientTest, NoKeyFailsBeforeSending) {
    make_client(std::nullopt);
    // With an account in the store, the failure can come only from the missing key.
    store_account();
    auto token = run(client->refresh_id_token());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().kind, Kind::NoApiKey);
    EXPECT_TRUE(server.received().empty());
}

TEST_F(AccountClientTest, ForgetWaitsForARunningRefresh) {
    store_account();
    // The refresh answers after 150 ms and forget is called after 30 ms, in the middle of it. The
    // refresh still returns A; forget then has to clear both the stored account and the cached
    // token, or the last call would get A again instead of SignedOut.
    server.script(std::string(token_route), {Reply::json(200, tokens_json("A", "R1")).with_delay(150ms)});
    auto outcome = run([](std::shared_ptr<AccountClient> c) -> asio::awaitable<std::string> {
        auto refresh = c->refresh_id_token();
        // The lambda takes c as a parameter because its temporary object is gone after this
        // statement, before the coroutine body starts; a captured c would be gone too.
        auto later = [](std::shared_ptr<AccountClient> c) -> asio::awaitable<void> {
            co_await tl::runtime::sleep_for(30ms);
            co_await c->forget();
        }(c);
        auto token = co_await (std::move(refresh) && std::move(later));
        co_return token.value_or("?");
    }(client));
    EXPECT_EQ(outcome, "A");
    EXPECT_FALSE(client->try_load_stored_account());
    auto again = run(client->refresh_id_token());
    EXPECT_EQ(again.error().kind, Kind::SignedOut);
}

// ---- authorized requests ---------------------------------------------------------------------

TEST_F(AccountClientTest, AuthorizedRequestsCarryTheHeadersAndTheBearer) {
    store_account();
    server.script(std::string(token_route), {Reply::json(200, tokens_json("ID1", "R1"))});
    server.script("GET /v1/me", {Reply::json(200, R"({"uid":"u1","balanceMicros":5,"status":"active"})")});
    auto me = run(client->fetch_account_profile());
    ASSERT_TRUE(me) << me.error().sentence();
    EXPECT_EQ(me->uid, "u1");
    auto requests = of("GET /v1/me");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(*requests[0].header("X-Vintrel-Product"), "quillmere");
    EXPECT_EQ(*requests[0].header("X-Vintrel-App-Version"), "1.2.0");
    EXPECT_EQ(*requests[0].header("Authorization"), "Bearer ID1");
}

TEST_F(AccountClientTest, UnauthenticatedIsRepeatedOnceWithAFreshToken) {
    store_account();
    server.script(std::string(token_route), {Reply::json(200, tokens_json("ID1", "R1")),
                                             Reply::json(200, tokens_json("ID2", "R1"))});
    // The single scripted reply answers both requests. The first 401 drops ID1, a refresh brings
    // ID2, and the second 401 is returned to the caller instead of starting a third try.
    server.script("GET /v1/me", {Reply::json(401, R"({"error":{"code":"unauthenticated","message":"Who are you?"}})")});
    auto me = run(client->fetch_account_profile());
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().sentence(), "Who are you?");
    auto requests = of("GET /v1/me");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(*requests[0].header("Authorization"), "Bearer ID1");
    EXPECT_EQ(*requests[1].header("Authorization"), "Bearer ID2");
    EXPECT_EQ(server.count(token_route), 2u);
    // The token fetched for the repeat stays cached.
    server.script("GET /v1/me", {Reply::json(200, R"({"uid":"u1","balanceMicros":5,"status":"a"})")});
    ASSERT_TRUE(run(client->fetch_account_profile()));
    EXPECT_EQ(server.count(token_route), 2u);
}

TEST_F(AccountClientTest, ARevokedDeviceIsForgotten) {
    store_account();
    server.script(std::string(token_route), {Reply::json(200, tokens_json("ID1", "R1"))});
    // Unlike "unauthenticated", this code ends the account: the service's own message is shown
    // once and the stored record is removed.
    server.script("GET /v1/me", {Reply::json(401, R"({"error":{"code":"device_revoked","message":"This device was removed."}})")});
    auto me = run(client->fetch_account_profile());
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().sentence(), "This device was removed.");
    EXPECT_FALSE(client->try_load_stored_account());
    // Clears the log, so the check at the end covers the second call only.
    server.forget_received();
    auto next = run(client->fetch_account_profile());
    EXPECT_EQ(next.error().sentence(), "Sign in to Vintrel to use Vintrel AI.");
    EXPECT_TRUE(server.received().empty());
}

TEST_F(AccountClientTest, AnswersOfTwoHundred) {
    store_account();
    server.script(std::string(token_route), {Reply::json(200, tokens_json("ID1", "R1"))});
    // A blank body is reported as a null where a record was expected, and text after a complete
    // record makes the answer unreadable. The last reply is served again to the third request,
    // which succeeds because authorized_request returns the text without parsing it.
    server.script("GET /v1/me", {Reply(200, " \r\n"), Reply(200, R"({"uid":"u","balanceMicros":1,"status":"a"} x)")});
    auto blank = run(client->fetch_account_profile());
    EXPECT_EQ(blank.error().sentence(),
              "Vintrel sent an answer that couldn't be read: invalid type: null, expected struct Me at line 1 column 4");
    auto trailing = run(client->fetch_account_profile());
    EXPECT_EQ(trailing.error().kind, Kind::BadAnswer);
    auto any = run(client->authorized_request("GET", "/v1/me", std::nullopt, vintrel::Auth::Bearer));
    ASSERT_TRUE(any);
}

// ---- device sign-in --------------------------------------------------------------------------

constexpr std::string_view authorization_answer =
    R"({"deviceCode":"DC","userCode":"WXYZ","verificationUri":"https://web.example/device","verificationUriComplete":"https://web.example/device?code=WXYZ","expiresIn":60,"interval":1})";

// extra goes right after the message, so it has to begin with its own comma, as in
// ,"retryAfterSeconds":30.
Reply api_error(int status, std::string code, std::string extra = "") {
    return Reply::json(status, fmt::format(R"({{"error":{{"code":"{}","message":"Service says {}."{}}}}})", code, code, extra));
}

TEST_F(AccountClientTest, DeviceSignInPollsExchangesAndKeepsTheAccount) {
    server.script("POST /v1/device/authorize", {Reply::json(200, std::string(authorization_answer))});
    // Two refusals that only mean "not yet" come before the approval, so three polls are expected.
    // With an interval of 1 unit, 20 ms here, they fit well within the 60-unit lifetime.
    server.script("POST /v1/device/token",
                  {api_error(400, "authorization_pending"), api_error(400, "slow_down"),
                   Reply::json(200, R"({"uid":"u9","customToken":"CT","deviceId":"dev/9"})")});
    server.script(std::string(exchange_route), {Reply::json(200, R"({"idToken":"ID9","refreshToken":"R9","expiresIn":"3600"})")});
    server.script("GET /v1/me", {Reply::json(200, R"({"uid":"u9","balanceMicros":5,"status":"a"})")});
    std::vector<std::string> events;
    auto result = run(client->sign_in_with_device_code({"desk", "Linux (x86_64)"},
                                                       [&](std::string_view name, const json::Value& payload) {
                                                           events.push_back(std::string(name) + " " + json::write(payload));
                                                       }));
    ASSERT_TRUE(result) << result.error().sentence();
    EXPECT_EQ(result->first, "u9");
    EXPECT_EQ(result->second, "dev/9");
    // One event is sent, and its payload has no deviceCode or interval, the keys
    // device_code_payload leaves out.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              R"(vintrel-code {"userCode":"WXYZ","verificationUri":"https://web.example/device","verificationUriComplete":"https://web.example/device?code=WXYZ","expiresIn":60})");
    auto authorize = of("POST /v1/device/authorize");
    ASSERT_EQ(authorize.size(), 1u);
    EXPECT_EQ(authorize[0].body, R"j({"product":"quillmere","appVersion":"1.2.0","deviceName":"desk","os":"Linux (x86_64)"})j");
    EXPECT_EQ(authorize[0].header("authorization"), nullptr);
    auto polls = of("POST /v1/device/token");
    ASSERT_EQ(polls.size(), 3u);
    EXPECT_EQ(polls[2].body, R"({"deviceCode":"DC"})");
    auto exchange = of(exchange_route);
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_EQ(exchange[0].body, R"({"token":"CT","returnSecureToken":true})");
    EXPECT_EQ(exchange[0].target.substr(exchange[0].target.find('?')), "?key=" + std::string(api_key));
    EXPECT_EQ(exchange[0].header("x-vintrel-product"), nullptr);
    // Kept in the store with the uid as user name, compact, keys in order.
    auto raw = vault->read("Vintrel/Account");
    ASSERT_TRUE(raw && *raw);
    EXPECT_EQ((*raw)->user_name, "u9");
    EXPECT_EQ((*raw)->secret.text(), R"({"refreshToken":"R9","uid":"u9","deviceId":"dev/9"})");
    // The cached token serves the next call without a refresh.
    ASSERT_TRUE(run(client->fetch_account_profile()));
    EXPECT_EQ(server.count(token_route), 0u);
    EXPECT_EQ(*of("GET /v1/me")[0].header("authorization"), "Bearer ID9");
}

// One way a sign-in fails before the exchange: the authorization answer, the replies to the polls,
// and the error and number of polls expected.
struct SignInCase {
    std::string name;
    std::string authorization;
    std::vector<Reply> polls;
    Kind kind;
    std::string sentence;
    std::size_t poll_count;
};
void PrintTo(const SignInCase& c, std::ostream* os) { *os << c.name; }
class SignInEndingTest : public AccountClientTest, public ::testing::WithParamInterface<SignInCase> {};

TEST_P(SignInEndingTest, Ends) {
    const auto& c = GetParam();
    server.script("POST /v1/device/authorize", {Reply::json(200, c.authorization)});
    server.script("POST /v1/device/token", c.polls);
    auto result = run(client->sign_in_with_device_code({"desk", "Linux (x86_64)"}, nullptr));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().sentence(), c.sentence);
    EXPECT_EQ(server.count("POST /v1/device/token"), c.poll_count);
    // In every case the sign-in ends before the custom token is exchanged, so nothing may reach
    // the vault.
    EXPECT_EQ(server.count(exchange_route), 0u);
    EXPECT_EQ(vault->size(), 0u);
}

// Both numbers are in poll units, 20 ms in these tests, so authorization(40, 10) expires after 800
// ms and asks for a poll every 200 ms.
std::string authorization(int expires, int interval) {
    return fmt::format(
        R"({{"deviceCode":"DC","userCode":"U","verificationUri":"v","verificationUriComplete":"v","expiresIn":{},"interval":{}}})",
        expires, interval);
}

// Poll counts follow from the times. A lifetime of 40 with interval 10 polls at 10, 20 and 30, and
// 40 is the deadline, so three. A slow_down adds 5 to the pause: starting at 5, polls fall at 5,
// 15 and 30, and the next at 45 comes too late. Pending answers and broken-off ones go on polling;
// a code in another case, a bare 500 or an unreadable token ends the sign-in at once. Lifetime 0
// allows no poll.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInEndingTest,
    ::testing::Values(
        SignInCase{"zero lifetime expires before polling", authorization(0, 0), {api_error(400, "authorization_pending")},
                   Kind::CodeExpired, "The sign-in code expired. Start again.", 0},
        SignInCase{"pending until the deadline", authorization(40, 10), {api_error(400, "authorization_pending")},
                   Kind::CodeExpired, "The sign-in code expired. Start again.", 3},
        SignInCase{"answers broken off until the deadline", authorization(40, 10), {Reply::cut(200, std::string(200, ' '))}, Kind::CodeExpired,
                   "The sign-in code expired. Start again.", 3},
        SignInCase{"slow_down raises the pause", authorization(40, 5),
                   {api_error(400, "slow_down"), api_error(400, "slow_down"), api_error(400, "authorization_pending")},
                   Kind::CodeExpired, "The sign-in code expired. Start again.", 3},
        SignInCase{"expired_token", authorization(60, 1), {api_error(400, "authorization_pending"), api_error(400, "expired_token")},
                   Kind::CodeExpired, "The sign-in code expired. Start again.", 2},
        SignInCase{"declined", authorization(60, 1), {api_error(400, "access_denied")}, Kind::Declined,
                   "The sign-in was declined on the website.", 1},
        SignInCase{"pending in another case", authorization(60, 1), {api_error(400, "Authorization_Pending")}, Kind::Api,
                   "Service says Authorization_Pending.", 1},
        SignInCase{"bare error status", authorization(60, 1), {Reply(500, "<html>")}, Kind::Api,
                   "Vintrel answered with an error (HTTP 500).", 1},
        SignInCase{"unreadable token", authorization(60, 1), {Reply::json(200, R"({"uid":"u"})")}, Kind::BadAnswer,
                   "Vintrel sent an answer that couldn't be read: missing field `customToken` at line 1 column 11", 1},
        SignInCase{"rate_limited waits at least its retry", authorization(60, 1),
                   {api_error(429, "rate_limited", R"(,"retryAfterSeconds":30)"), api_error(400, "access_denied")}, Kind::Declined,
                   "The sign-in was declined on the website.", 2}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(AccountClientTest, SignInFailuresBeforePolling) {
    // The two authorize calls get one reply each: a 200 without a body is unreadable, a 503 gives
    // the service's message.
    server.script("POST /v1/device/authorize", {Reply(200, ""), api_error(503, "down")});
    auto empty = run(client->sign_in_with_device_code({"d", "o"}, nullptr));
    EXPECT_EQ(empty.error().kind, Kind::BadAnswer);
    auto refused = run(client->sign_in_with_device_code({"d", "o"}, nullptr));
    EXPECT_EQ(refused.error().sentence(), "Service says down.");
    make_client(std::nullopt);
    // The new client has no key, and the log is emptied to show that it fails before asking for a
    // code.
    server.forget_received();
    auto no_key = run(client->sign_in_with_device_code({"d", "o"}, nullptr));
    EXPECT_EQ(no_key.error().kind, Kind::NoApiKey);
    EXPECT_TRUE(server.received().empty());
}

TEST_F(AccountClientTest, ARefusedExchange) {
    server.script("POST /v1/device/authorize", {Reply::json(200, authorization(60, 1))});
    server.script("POST /v1/device/token", {Reply::json(200, R"({"uid":"u","customToken":"CT","deviceId":"d"})")});
    // The device was approved, but the token service refuses the exchange. No refresh token has
    // been received, so no account is saved.
    server.script(std::string(exchange_route), {Reply::json(400, R"({"error":{"message":"INVALID_CUSTOM_TOKEN"}})")});
    auto result = run(client->sign_in_with_device_code({"d", "o"}, nullptr));
    EXPECT_EQ(result.error().sentence(), "Sign in to Vintrel again (INVALID_CUSTOM_TOKEN).");
    EXPECT_EQ(vault->size(), 0u);
}

TEST_F(AccountClientTest, CancellingWhilePollingStopsTheRequests) {
    // 600 units are 12 s, far beyond the 60 ms after which the test cancels, so expiry can't be
    // what ends the sign-in.
    server.script("POST /v1/device/authorize", {Reply::json(200, authorization(600, 1))});
    server.script("POST /v1/device/token", {api_error(400, "authorization_pending")});
    auto index = run([](std::shared_ptr<AccountClient> c) -> asio::awaitable<std::size_t> {
        vintrel::DeviceInfo device{"d", "o"};
        auto soon = []() -> asio::awaitable<void> { co_await tl::runtime::sleep_for(60ms); };
        auto r = co_await c->sign_in_with_device_code(device, nullptr, soon);
        co_return r ? 0 : r.error().kind == Kind::Cancelled ? 1 : 2;
    }(client));
    EXPECT_EQ(index, 1u);
    const auto polls = server.count("POST /v1/device/token");
    // Polls are about 20 ms apart, so a loop still running would be expected to send more in these
    // 50 ms.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.count("POST /v1/device/token"), polls);
}

// Completes once the exchange request has arrived, checking every 5 ms. It serves as a cancel
// signal tied to that moment instead of a fixed delay.
asio::awaitable<void> exchange_seen(FakeServer* server) {
    while (server->count(exchange_route) == 0) co_await tl::runtime::sleep_for(5ms);
}

TEST_F(AccountClientTest, ACancelAfterTheApprovalStopsTheExchangeAndKeepsNothing) {
    server.script("POST /v1/device/authorize", {Reply::json(200, authorization(600, 1))});
    server.script("POST /v1/device/token", {Reply::json(200, R"({"uid":"u","customToken":"CT","deviceId":"d"})")});
    // The exchange is slow: the user cancels while it is under way.
    server.script(std::string(exchange_route),
                  {Reply::json(200, R"({"idToken":"ID","refreshToken":"R","expiresIn":"3600"})").with_delay(400ms)});
    auto kind = run([](std::shared_ptr<AccountClient> c, FakeServer* server) -> asio::awaitable<int> {
        vintrel::DeviceInfo device{"d", "o"};
        std::function<asio::awaitable<void>()> once_exchanging = [server] { return exchange_seen(server); };
        auto r = co_await c->sign_in_with_device_code(device, nullptr, once_exchanging);
        co_return r ? -1 : static_cast<int>(r.error().kind);
    }(client, &server));
    EXPECT_EQ(kind, static_cast<int>(Kind::Cancelled));
    // Longer than the 400 ms delay, so an exchange that had gone on would have stored its account
    // by now.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(vault->size(), 0u);
}

// ---- tiers -----------------------------------------------------------------------------------

constexpr std::string_view one_tier =
    R"({"default":"fast","tiers":[{"id":"fast","name":"Fast","description":"d","model":"m","reasoningEffort":"low","vision":false,"minStartMicros":1,"maxPromptTokens":2,"maxOutputTokens":3}]})";

// Adds a disk cache in a temporary folder, with plain file functions, to the account client
// fixture.
class TiersTest : public AccountClientTest {
  protected:
    TiersTest() {
        // The process id keeps test processes running side by side out of each other's folder;
        // remove_all clears what an earlier run with the same id may have left.
        dir = std::filesystem::temp_directory_path() / fmt::format("vintrel-tiers-{}", ::getpid());
        std::filesystem::remove_all(dir);
        vintrel::CacheFiles files;
        files.read = [](const std::filesystem::path& p, std::size_t) -> std::expected<std::string, std::string> {
            std::ifstream in(p, std::ios::binary);
            if (!in) return std::unexpected("missing");
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        files.write = [](const std::filesystem::path& p, std::string_view bytes) -> std::expected<void, std::string> {
            std::ofstream out(p, std::ios::binary);
            if (!out) return std::unexpected("can't write");
            out << bytes;
            return {};
        };
        // The error code is dropped here; a folder that couldn't be made shows when write fails to
        // open its file.
        files.create_folders = [](const std::filesystem::path& p) -> std::expected<void, std::string> {
            std::error_code ec;
            std::filesystem::create_directories(p, ec);
            return {};
        };
        client->set_cache_dir(dir / "vintrel", files);
    }
    ~TiersTest() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(TiersTest, FetchedOnceWithinTheFreshnessAndCachedOnDisk) {
    server.script("GET /v1/tiers", {Reply::json(200, std::string(one_tier))});
    auto first = run(client->load_tiers());
    auto second = run(client->load_tiers());
    EXPECT_EQ(first.default_id, "fast");
    EXPECT_EQ(first, second);
    EXPECT_EQ(server.count("GET /v1/tiers"), 1u);
    auto sent = of("GET /v1/tiers");
    EXPECT_EQ(sent[0].header("authorization"), nullptr);
    EXPECT_EQ(*sent[0].header("x-vintrel-product"), "quillmere");
    std::ifstream in(dir / "vintrel" / "vintrel-tiers.json");
    std::string file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(file, vintrel::write_tiers_response(first));
    // Ages count in whole seconds and must be under 600: at 599 memory still answers, at 600 the
    // list is fetched again.
    clock_offset = 599;
    run(client->load_tiers());
    EXPECT_EQ(server.count("GET /v1/tiers"), 1u);
    clock_offset = 600;
    run(client->load_tiers());
    EXPECT_EQ(server.count("GET /v1/tiers"), 2u);
}

TEST_F(TiersTest, FallbackChain) {
    // Nothing anywhere: the built-in catalogue.
    server.script("GET /v1/tiers", {api_error(401, "unauthenticated"), Reply::json(200, R"({"default":"balanced","tiers":[]})")});
    EXPECT_EQ(run(client->load_tiers()), vintrel::builtin_tiers());
    EXPECT_EQ(run(client->load_tiers()), vintrel::builtin_tiers());
    EXPECT_EQ(server.count("GET /v1/tiers"), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir / "vintrel" / "vintrel-tiers.json"));
    // A cache file from an earlier run answers while memory is empty.
    std::filesystem::create_directories(dir / "vintrel");
    std::ofstream(dir / "vintrel" / "vintrel-tiers.json") << one_tier;
    EXPECT_EQ(client->cached_tiers().default_id, "fast");
    std::ofstream(dir / "vintrel" / "vintrel-tiers.json") << R"({"default":"x","tiers":[]})";
    EXPECT_EQ(client->cached_tiers(), vintrel::builtin_tiers());
}

// ---- hosted turns ----------------------------------------------------------------------------

constexpr std::string_view started_answer =
    R"({"turnId":"t 1/x","tier":"fast","model":"m","balanceMicros":10,"expiresAt":"later"})";
// Leaves out the outcome, the counts and the times, which parse_ended_turn treats as optional.
constexpr std::string_view ended_answer =
    R"({"turn":{"id":"t","product":"quillmere","kind":"design","tier":"fast","model":"m","status":"closed","chargedMicros":4},"balanceMicros":6})";

TEST_F(AccountClientTest, TurnsStartAndEnd) {
    store_account();
    server.script(std::string(token_route), {Reply::json(200, tokens_json("ID1", "R1"))});
    server.script("POST /v1/turns", {Reply::json(200, std::string(started_answer))});
    // The turn id "t 1/x" goes into the path escaped; an unescaped slash would split it into two
    // segments.
    server.script("POST /v1/turns/t%201%2Fx/end", {Reply::json(200, std::string(ended_answer))});
    auto ended = run([](std::shared_ptr<AccountClient> c) -> asio::awaitable<std::int64_t> {
        // A cancel signal that doesn't fire within the test. When the start wins the race this
        // sleep is abandoned, so it costs no time.
        auto never = []() -> asio::awaitable<void> { co_await tl::runtime::sleep_for(std::chrono::hours(1)); };
        auto started = co_await vintrel::HostedTurn::start(c, "fast", vintrel::TurnKind::Design, never);
        auto& turn = std::get<0>(started);
        auto end = co_await turn.end(vintrel::TurnOutcome::Completed);
        co_return end ? end->turn.charged_micros : -1;
    }(client));
    EXPECT_EQ(ended, 4);
    auto start = of("POST /v1/turns");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].body, R"({"product":"quillmere","tier":"fast","appVersion":"1.2.0","kind":"design"})");
    auto end = of("POST /v1/turns/t%201%2Fx/end");
    // A single end request: end() has cleared open_, so the destructor adds none.
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].body, R"({"outcome":"completed"})");
}

TEST_F(AccountClientTest, ADroppedOpenTurnIsEndedOnceInTheBackground) {
    store_account();
    server.script(std::string(token_route), {Reply::json(200, tokens_json("ID1", "R1"))});
    server.script("POST /v1/turns", {Reply::json(200, std::string(started_answer))});
    server.script("POST /v1/turns/t%201%2Fx/end", {Reply::json(200, std::string(ended_answer))});
    run([](std::shared_ptr<AccountClient> c) -> asio::awaitable<void> {
        auto never = []() -> asio::awaitable<void> { co_await tl::runtime::sleep_for(std::chrono::hours(1)); };
        auto started = co_await vintrel::HostedTurn::start(c, "fast", vintrel::TurnKind::Design, never);
        // The turn is dropped unended when this coroutine finishes, and its destructor starts the
        // background end.
        EXPECT_EQ(started.index(), 0u);
    }(client));
    // run doesn't wait for the background end, so the test polls for it up to 200 times 5 ms, one
    // second. The further 50 ms give a second, unwanted end time to show up.
    for (int i = 0; i < 200 && server.count("POST /v1/turns/t%201%2Fx/end") == 0; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    auto end = of("POST /v1/turns/t%201%2Fx/end");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].body, R"({"outcome":"cancelled"})");
}

TEST_F(AccountClientTest, CancellingTheStartSendsNoEnd) {
    store_account();
    server.script(std::string(token_route), {Reply::json(200, tokens_json("ID1", "R1"))});
    // The start answers after 300 ms and the cancel comes at 50 ms, so the result has index 2, the
    // cancelled case.
    server.script("POST /v1/turns", {Reply::json(200, std::string(started_answer)).with_delay(300ms)});
    auto index = run([](std::shared_ptr<AccountClient> c) -> asio::awaitable<std::size_t> {
        auto soon = []() -> asio::awaitable<void> { co_await tl::runtime::sleep_for(50ms); };
        auto started = co_await vintrel::HostedTurn::start(c, "fast", vintrel::TurnKind::Design, soon);
        co_return started.index();
    }(client));
    EXPECT_EQ(index, 2u);
    // Outlasts the delayed answer. No HostedTurn was made, so no destructor can send an end for
    // it.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(server.count("POST /v1/turns/t%201%2Fx/end"), 0u);
}

// ---- sign-out --------------------------------------------------------------------------------

TEST_F(AccountClientTest, SignOutForgetsEvenWhenTheServiceIsSilent) {
    store_account("R1", "u1", "d 1");
    server.script(std::string(token_route), {Reply::json(200, tokens_json("ID1", "R1"))});
    // The device deletion gets no answer. The 300 ms sign-out limit has to end the wait, and the
    // stored account goes all the same.
    server.script("DELETE /v1/devices/d%201", {Reply::hang()});
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(run(client->sign_out()));
    // Below the 2000 ms request limit, so that limit can't be the one that ended the call.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1500ms);
    EXPECT_EQ(server.count("DELETE /v1/devices/d%201"), 1u);
    EXPECT_FALSE(client->try_load_stored_account());
}

TEST_F(AccountClientTest, ProviderTokenCallbackGivesTheSentence) {
    auto callback = client->provider_token_callback();
    auto token = run(callback());
    // The callback's error is the finished sentence as text, not an AccountError.
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), "Sign in to Vintrel to use Vintrel AI.");
}

}  // namespace

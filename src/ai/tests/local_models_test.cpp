/*
 * Tests fetching a local server's model list and reading a service address out of program text.
 * The first group runs list_local_models on a runtime against a fake server and checks either the
 * ids or the failure text, since the call answers with one or the other. Bad replies go through a
 * parameterised table that expects a fixed start of the text. The second table passes plain
 * strings to foundry_endpoint and needs neither server nor runtime.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "ai/local_models.hpp"
#include "tl-http/testing/fake_server.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::ai {
namespace {

using namespace std::chrono_literals;
using tl::http::testing::FakeServer;
using tl::http::testing::Reply;

struct LocalModels : ::testing::Test {
    FakeServer server;
    tl::runtime::Runtime rt;
    // Waits before the members are destroyed, so no transfer is left running when the server and
    // runtime go.
    ~LocalModels() override { tl::http::wait_for_no_transfers(5s); }
    std::expected<std::vector<std::string>, std::string> list(std::string base, std::chrono::milliseconds timeout = 2s) {
        return rt.block_on(list_local_models(std::move(base), timeout));
    }
};

TEST_F(LocalModels, AsksBaseSlashModelsWithoutCredentials) {
    // The id "a" is listed twice on purpose: ids come back in the server's order with repeats
    // kept.
    server.script("GET /v1/models", {Reply::json(200, R"({"object": "list", "data": [{"id": "a", "object": "model"}, {"id": "b"}, {"id": "a"}]})")});
    // Blanks around the base and slashes at its end are dropped before "/models" is added, so all
    // three spellings request the same path.
    for (std::string base : {server.origin() + "/v1", "  " + server.origin() + "/v1/ ", server.origin() + "/v1///"}) {
        auto ids = list(base);
        ASSERT_TRUE(ids) << ids.error();
        EXPECT_EQ(*ids, (std::vector<std::string>{"a", "b", "a"})) << base;
    }
    auto received = server.received();
    ASSERT_EQ(received.size(), 3u);
    for (auto& r : received) {
        EXPECT_EQ(r.path(), "/v1/models");
        // A null pointer means the header was not sent at all, which is stricter than an empty
        // value.
        EXPECT_EQ(r.header("Authorization"), nullptr);
    }
}

TEST_F(LocalModels, AnEmptyListIsNotAFailure) {
    server.script("GET /v1/models", {Reply::json(200, R"({"data": []})")});
    auto ids = list(server.origin() + "/v1");
    ASSERT_TRUE(ids);
    EXPECT_TRUE(ids->empty());
}

struct BadAnswer {
    // Becomes part of the test's name, where GoogleTest accepts no spaces or punctuation.
    const char* name;
    Reply reply;
    const char* error;  // the start of the failure text
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const BadAnswer& c, std::ostream* os) { *os << c.name; }
class LocalModelFailures : public LocalModels, public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(LocalModelFailures, FailWithOneText) {
    server.script("GET /v1/models", {GetParam().reply});
    auto ids = list(server.origin() + "/v1");
    ASSERT_FALSE(ids);
    // rfind with position 0 can match only at the very start, so this is a starts-with check.
    EXPECT_EQ(ids.error().rfind(GetParam().error, 0), 0u) << ids.error();
}

// NotFound carries a valid list, which shows that the status outweighs the body. With status 200
// the whole body must be one JSON object with string ids: trailing text, a numeric id or a
// repeated key spoils the complete list rather than one entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalModelFailures,
    ::testing::Values(
        BadAnswer{"NotFound", Reply::json(404, R"({"data": []})"), "HTTP 404"},
        BadAnswer{"ServerError", Reply(500, "oops"), "HTTP 500"},
        BadAnswer{"TrailingText", Reply::json(200, R"({"data": []} and more)"), "the server's model list could not be read"},
        BadAnswer{"NoData", Reply::json(200, R"({"models": []})"), "the server's model list could not be read"},
        BadAnswer{"NoId", Reply::json(200, R"({"data": [{"name": "x"}]})"), "the server's model list could not be read"},
        BadAnswer{"NumericId", Reply::json(200, R"({"data": [{"id": 7}]})"), "the server's model list could not be read"},
        BadAnswer{"RepeatedKey", Reply::json(200, R"({"data": [], "data": []})"), "the server's model list could not be read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalModels, ASilentServerTimesOut) {
    server.script("GET /v1/models", {Reply::hang()});
    auto began = std::chrono::steady_clock::now();
    auto ids = list(server.origin() + "/v1", 300ms);
    ASSERT_FALSE(ids);
    // The limit is 300 ms; the wide bound leaves room for a busy machine and still shows that the
    // limit ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
    EXPECT_FALSE(ids.error().empty());
}

TEST(LocalModelsOffline, NoServerListeningIsAFailureText) {
    tl::runtime::Runtime rt;
    auto ids = rt.block_on(list_local_models("http://127.0.0.1:1/v1", 1s));
    ASSERT_FALSE(ids);
    EXPECT_FALSE(ids.error().empty());
    // There is no fixture here to do the waiting, so the test does it before its runtime is
    // destroyed.
    tl::http::wait_for_no_transfers(5s);
}

struct FoundryCase {
    const char* name;
    std::string output;
    std::optional<std::string> endpoint;
};
void PrintTo(const FoundryCase& c, std::ostream* os) { *os << c.name; }
class Foundry : public ::testing::TestWithParam<FoundryCase> {};
// This function accepts any host, such as "h" or "host" below; the check for this computer belongs
// to loopback_foundry_endpoint.
TEST_P(Foundry, ReadsTheServiceAddress) { EXPECT_EQ(foundry_endpoint(GetParam().output), GetParam().endpoint); }
// An address counts only with http, a host and an explicit port. 65536 is one above the largest
// port and is refused. A plus sign before digits passes and stays in the result, while a minus
// sign or a lone plus does not. Whatever follows the port is replaced by "/v1", and the address
// may also end the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Foundry,
    ::testing::Values(
        FoundryCase{"StatusLine", "🟢 Model management service is running on http://127.0.0.1:5273/openai/status now",
                    "http://127.0.0.1:5273/v1"},
        FoundryCase{"PortTooLarge", "at http://127.0.0.1:65536/", std::nullopt},
        FoundryCase{"NoPort", "at http://localhost/openai", std::nullopt},
        FoundryCase{"SecureOnly", "at https://127.0.0.1:5273/", std::nullopt},
        FoundryCase{"Ipv6", "on http://[::1]:5273 ok", "http://[::1]:5273/v1"},
        FoundryCase{"PlusPort", "on http://host:+80\n", "http://host:+80/v1"},
        FoundryCase{"EmptyHost", "on http://:80/", std::nullopt},
        FoundryCase{"LonePlus", "on http://host:+/", std::nullopt},
        FoundryCase{"MinusPort", "on http://host:-80/", std::nullopt},
        FoundryCase{"AtTheEnd", "http://h:1", "http://h:1/v1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::ai

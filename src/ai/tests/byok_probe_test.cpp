/*
 * Tests the check of a user's own provider connection, first as a request that is only built and
 * then as real calls to a fake server on this machine. The table fixes the address and headers for
 * each provider type. The fixture's tests compare whole sentences, so any change of wording has to
 * be made here too, and they count the requests received to show what was or wasn't sent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ai/byok_probe.hpp"
#include "ai/provider_checks.hpp"
#include "ai/provider_settings.hpp"
#include "tl-http/testing/fake_server.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::ai {
namespace {

using namespace std::chrono_literals;
using records::ByokConnection;
using tl::http::testing::FakeServer;
using tl::http::testing::Reply;

// The braces value-initialise the record, so whatever isn't set here starts empty. Name and model
// are valid fillers that the tests leave alone unless they are about them.
ByokConnection connection(std::string type, std::string base, std::optional<std::string> version = std::nullopt) {
    ByokConnection c{};
    c.name = "work";
    c.type = std::move(type);
    c.baseUrl = std::move(base);
    c.model = "m";
    c.azureApiVersion = std::move(version);
    return c;
}

struct ProbeRow {
    const char* name;
    ByokConnection connection;
    std::string target;
    std::vector<std::string> headers;  // "name: value"
};
// GoogleTest finds this by the argument's type and prints the row's name in messages, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const ProbeRow& row, std::ostream* os) { *os << row.name; }

struct ProbeRequests : ::testing::TestWithParam<ProbeRow> {};

TEST_P(ProbeRequests, AskEachProvidersModelList) {
    auto request = byok_probe_request(GetParam().connection, "sk-1");
    EXPECT_EQ(request.target, GetParam().target);
    std::vector<std::string> headers;
    for (const auto& h : request.headers) headers.push_back(h.name + ": " + h.value);
    // Compares the whole list, so an extra header or a different order fails as well as a wrong
    // value.
    EXPECT_EQ(headers, GetParam().headers);
}
// The pairs of rows show how the path is joined: a closing slash in the base isn't doubled, an
// Azure version replaces "/v1" with a query item, and an Anthropic base gives the same address
// with or without "/v1".
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeRequests,
    ::testing::Values(
        ProbeRow{"openai", connection("openai", "https://api.openai.com/v1/"), "https://api.openai.com/v1/models",
                 {"authorization: Bearer sk-1"}},
        ProbeRow{"any other type", connection("custom", "https://h/v1"), "https://h/v1/models",
                 {"authorization: Bearer sk-1"}},
        ProbeRow{"azure", connection("azure", "https://r.openai.azure.com"), "https://r.openai.azure.com/openai/v1/models",
                 {"api-key: sk-1"}},
        ProbeRow{"azure with a version", connection("azure", "https://r.openai.azure.com", "2024-10-21"),
                 "https://r.openai.azure.com/openai/models?api-version=2024-10-21", {"api-key: sk-1"}},
        ProbeRow{"anthropic", connection("anthropic", "https://api.anthropic.com"), "https://api.anthropic.com/v1/models",
                 {"x-api-key: sk-1", "anthropic-version: 2023-06-01"}},
        ProbeRow{"anthropic with /v1", connection("anthropic", "https://api.anthropic.com/v1"),
                 "https://api.anthropic.com/v1/models", {"x-api-key: sk-1", "anthropic-version: 2023-06-01"}}));

// Each test gets a server, a runtime and a credential store of its own, so no key or scripted
// reply carries over. `store` is built from `vault`, and members are initialised in the order of
// declaration, so `vault` must stay above it.
struct ConnectionTest : ::testing::Test {
    FakeServer server;
    tl::runtime::Runtime rt;
    std::shared_ptr<tl::platform::MemoryVault> vault = std::make_shared<tl::platform::MemoryVault>();
    tl::platform::CredentialStore store{vault};
    // A destructor's body runs before the members are destroyed, so this wait happens while the
    // server and the runtime still exist.
    ~ConnectionTest() override { tl::http::wait_for_no_transfers(5s); }

    ByokConnection here(std::string type = "openai", std::string path = "/v1") {
        return connection(std::move(type), server.origin() + path);
    }
    // "ok " and the success, or "err " and the error.
    std::string test(ByokConnection c, std::optional<std::string> key,
                     std::optional<ByokConnection> saved = std::nullopt) {
        // Runs the coroutine to its end on the test's thread and folds both outcomes into one
        // string, so a single comparison checks the outcome and the wording.
        auto out = rt.block_on(test_byok_connection(store, std::move(c), std::move(key), std::move(saved)));
        return out ? "ok " + *out : "err " + out.error();
    }
};

TEST_F(ConnectionTest, EveryAnswerHasItsSentence) {
    struct Row {
        const char* name;
        Reply reply;
        std::string answer;
    };
    // The number of models appears only when the list can be read: an empty list says 0, while an
    // empty body, a page of HTML or a reply cut short still counts as a connection but names no
    // number. The redirect row expects the 302 itself to be reported.
    const std::vector<Row> rows = {
        {"three models", Reply::json(200, R"({"data":[{"id":"a"},{"id":"b"},{"id":"c"}]})"),
         "ok Connected: 127.0.0.1 accepted the key and lists 3 models."},
        {"an empty list", Reply::json(200, R"({"object":"list","data":[]})"),
         "ok Connected: 127.0.0.1 accepted the key and lists 0 models."},
        {"an empty body", Reply(200, ""), "ok Connected: 127.0.0.1 accepted the key."},
        {"an HTML page", Reply(200, "<html>hello</html>"), "ok Connected: 127.0.0.1 accepted the key."},
        {"a body that breaks off", Reply::cut(200, R"({"data":[{"id":"a"},{"id":"b"}]})"),
         "ok Connected: 127.0.0.1 accepted the key."},
        {"401", Reply::json(401, "{}"), "err 127.0.0.1 didn't accept the key (HTTP 401)."},
        {"403", Reply::json(403, "{}"), "err 127.0.0.1 didn't accept the key (HTTP 403)."},
        {"404", Reply(404, "no"), "err Nothing answers at that address on 127.0.0.1 (HTTP 404). Check the base URL."},
        {"500", Reply(500, "oops"), "err 127.0.0.1 answered with HTTP 500."},
        {"429", Reply(429, ""), "err 127.0.0.1 answered with HTTP 429."},
        {"a redirect is not followed", Reply(302, "", {{"Location", "http://127.0.0.1:9/elsewhere"}}),
         "err 127.0.0.1 answered with HTTP 302."},
    };
    for (const auto& row : rows) {
        server.script("GET /v1/models", {row.reply});
        // The key is typed with spaces and a newline around it; the header checked at the end
        // shows that it is sent trimmed.
        EXPECT_EQ(test(here(), "  sk-typed \n"), row.answer) << row.name;
    }
    auto received = server.received();
    // One request for each row: a retry after the 429 or the 500 would raise the number.
    ASSERT_EQ(received.size(), rows.size());
    ASSERT_NE(received[0].header("authorization"), nullptr);
    EXPECT_EQ(*received[0].header("authorization"), "Bearer sk-typed");
}

TEST_F(ConnectionTest, AnthropicWithAndWithoutV1AsksTheSameAddress) {
    server.script("GET /v1/models", {Reply::json(200, R"({"data":[{"id":"claude"}]})")});
    // The single scripted reply serves all three requests. The base without a path, with "/v1" and
    // with "/v1/" must each lead to the target "/v1/models".
    for (std::string path : {"", "/v1", "/v1/"}) {
        EXPECT_EQ(test(here("anthropic", path), "sk-ant"),
                  "ok Connected: 127.0.0.1 accepted the key and lists 1 models.")
            << path;
    }
    for (const auto& r : server.received()) {
        EXPECT_EQ(r.target, "/v1/models");
        ASSERT_NE(r.header("x-api-key"), nullptr);
        EXPECT_EQ(*r.header("x-api-key"), "sk-ant");
        EXPECT_EQ(*r.header("anthropic-version"), "2023-06-01");
    }
}

TEST_F(ConnectionTest, AzureAsksTheVersionedPathAndTheVersionGoesWithTheType) {
    server.script("GET /openai/models", {Reply::json(200, R"({"data":[]})")});
    server.script("GET /models", {Reply::json(200, R"({"data":[]})")});
    auto azure = here("azure", "");
    // The version stays set when the type changes to "openai" below. The second request must then
    // go to "/models" without a query, which shows that the version is used for Azure only.
    azure.azureApiVersion = "2024-10-21";
    EXPECT_EQ(test(azure, "k"), "ok Connected: 127.0.0.1 accepted the key and lists 0 models.");
    azure.type = "openai";
    EXPECT_EQ(test(azure, "k"), "ok Connected: 127.0.0.1 accepted the key and lists 0 models.");
    auto received = server.received();
    // Stops the test here if a request is missing, since the lines below index into the list.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].target, "/openai/models?api-version=2024-10-21");
    EXPECT_EQ(*received[0].header("api-key"), "k");
    EXPECT_EQ(received[1].target, "/models");
}

TEST_F(ConnectionTest, AClosedPortNamesTheHostWithoutThePort) {
    // A server that was started and then stopped leaves an address with a real port number on
    // which it no longer listens.
    FakeServer gone;
    gone.stop();
    std::string answer = test(connection("openai", gone.origin() + "/v1"), "k");
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix; what follows the colon is left open.
    EXPECT_EQ(answer.rfind("err Couldn't reach 127.0.0.1: ", 0), 0u) << answer;
    // The host is named without the port (the client's own text may still give it).
    EXPECT_EQ(answer.find(":" + std::to_string(gone.port())), std::string::npos) << answer;
}

TEST_F(ConnectionTest, TheStoredKeyGoesOnlyWhereItWasSaved) {
    server.script("GET /v1/models", {Reply::json(200, R"({"data":[{"id":"a"}]})")});
    ASSERT_TRUE(store_byok_key(store, "work", "sk-stored"));
    // The stored key is used only when the connection under test agrees with this one, so it is
    // made from the same `here()` and passed through the validation first.
    const ByokConnection saved = *validate_byok_connection(here());
    EXPECT_EQ(test(here(), std::nullopt, saved), "ok Connected: 127.0.0.1 accepted the key and lists 1 models.");
    // A blank key counts as none typed, so the stored one is used again.
    EXPECT_EQ(test(here(), "   ", saved), "ok Connected: 127.0.0.1 accepted the key and lists 1 models.");
    ASSERT_EQ(server.received().size(), 2u);
    EXPECT_EQ(*server.received()[1].header("authorization"), "Bearer sk-stored");

    // Another address, another type, no saved connection, no stored key: nothing is sent.
    auto elsewhere = here();
    elsewhere.baseUrl = "http://localhost:1/v1";
    // Nothing needs to listen on that port: the answer asks for the key and doesn't speak of an
    // unreachable host, so the refusal comes before any connection.
    EXPECT_EQ(test(elsewhere, std::nullopt, saved), "err Enter the API key.");
    EXPECT_EQ(test(here("anthropic"), std::nullopt, saved), "err Enter the API key.");
    EXPECT_EQ(test(here(), std::nullopt), "err Enter the API key.");
    // Takes away the key stored for "work" above, so even the matching saved connection has
    // nothing to send.
    ASSERT_TRUE(store.remove("Vintrel/BYOK/work"));
    EXPECT_EQ(test(here(), std::nullopt, saved), "err Enter the API key.");
    // Still the two requests from the start, so none of the four refusals reached the server.
    EXPECT_EQ(server.received().size(), 2u);

    // The check comes first, exactly as saving would refuse the connection.
    auto bad = here();
    // The space makes the name invalid. A key is given, so the sentence expected below can come
    // only from the check of the name.
    bad.name = "a b";
    EXPECT_EQ(test(bad, "k"), "err Name the connection with letters, digits, - and _ (up to 64).");
}

}  // namespace
}  // namespace quillmere::ai

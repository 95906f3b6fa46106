/*
 * Checks the vintrel configuration and error helpers against fixed inputs and exact expected
 * strings, with no network or real environment involved. Device labels and HTTP error bodies run
 * as parameterized suites, where a case struct feeds a TEST_P body through GetParam; the remaining
 * tests use inline tables or single assertions. Because user-facing sentences are compared in
 * full, rewording one in the library means changing it here as well. No state passes between
 * tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <map>

#include "vintrel/config.hpp"
#include "vintrel/errors.hpp"

namespace {

using vintrel::AccountError;
using vintrel::ApiError;
using Kind = AccountError::Kind;

// A variable left out of env reads as unset, which the label code treats differently from one that
// is present but blank.
struct LabelCase {
    std::string name;
    std::map<std::string, std::string> env;
    std::string expected;
};
// GoogleTest finds this by argument-dependent lookup, so a failing case is reported by its name
// instead of as a raw dump of the struct.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class DeviceLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(DeviceLabelTest, NamesThisComputer) {
    const auto& c = GetParam();
    // Answers lookups from the case's map, so the name doesn't depend on the machine running the
    // test; nullopt stands for an unset variable.
    auto info = vintrel::device_label([&](const char* name) -> std::optional<std::string> {
        auto it = c.env.find(name);
        if (it == c.env.end()) return std::nullopt;
        return it->second;
    });
    EXPECT_EQ(info.name, c.expected);
    // The system part doesn't come from the lookup, so this fixed value ties the suite to 64-bit
    // x86 Linux.
    EXPECT_EQ(info.os, "Linux (x86_64)");
}

// n counts copies, not bytes: 80 copies of a two-byte character give 160 bytes. Zero or a negative
// n gives an empty string.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The limit is 80 characters, not bytes: 81 two-byte characters (162 bytes) are cut to 160 bytes,
// never through the middle of one. A blank COMPUTERNAME ends the search with the default, while an
// unset or non-UTF-8 one moves on to HOSTNAME. Tests are named by index because GoogleTest doesn't
// accept spaces in parameter names.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceLabelTest,
    ::testing::Values(LabelCase{"spaces around the name", {{"COMPUTERNAME", "  desk  "}}, "desk"},
                      LabelCase{"100 characters keep 80", {{"COMPUTERNAME", repeat("a", 100)}}, repeat("a", 80)},
                      LabelCase{"80 two-byte characters are kept whole", {{"COMPUTERNAME", repeat("é", 80)}}, repeat("é", 80)},
                      LabelCase{"81 two-byte characters keep 80", {{"COMPUTERNAME", repeat("é", 81)}}, repeat("é", 80)},
                      LabelCase{"blank name without looking further",
                                {{"COMPUTERNAME", "   "}, {"HOSTNAME", "host"}}, "This computer"},
                      LabelCase{"HOSTNAME when unset", {{"HOSTNAME", " host\t"}}, "host"},
                      LabelCase{"HOSTNAME when not UTF-8", {{"COMPUTERNAME", "\xff"}, {"HOSTNAME", "host"}}, "host"},
                      LabelCase{"neither set", {}, "This computer"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(PercentEncode, Table) {
    // Escaping works on UTF-8 bytes, so one ü becomes two escapes, %C3%BC. A space becomes %20
    // rather than a plus sign, and a slash is escaped too.
    const std::pair<std::string, std::string> rows[] = {
        {"", ""}, {"A-z_0.9~", "A-z_0.9~"}, {"+/=", "%2B%2F%3D"}, {"ü", "%C3%BC"}, {"a b/é", "a%20b%2F%C3%A9"}};
    for (const auto& [in, out] : rows) EXPECT_EQ(vintrel::percent_encode(in), out) << in;
}

TEST(ServiceConfig, NormalizesTheBaseAddresses) {
    vintrel::ServiceConfig c{" https://api.example/ ", "https://web.example//", " key "};
    auto n = c.normalized();
    EXPECT_EQ(n.api_base, "https://api.example");
    EXPECT_EQ(n.web_base, "https://web.example");
    // Paths bring their own leading slash, so a base that kept its trailing one would produce a
    // double slash here.
    EXPECT_EQ(n.api_url("/v1/me"), "https://api.example/v1/me");
    EXPECT_EQ(n.web_url("/account"), "https://web.example/account");
    EXPECT_EQ(*n.firebase_api_key, " key ");  // the key is not touched
    // Covers non-ASCII white space, and its order: the slash in the second address only becomes
    // trailing once the wide space after it is gone.
    vintrel::ServiceConfig slashes{"///", "\u00a0https://w/\u2003", std::nullopt};
    EXPECT_EQ(slashes.normalized().api_base, "");
    EXPECT_EQ(slashes.normalized().web_base, "https://w");
}

TEST(ServiceConfig, AppendsTheKeyOrRefuses) {
    vintrel::ServiceConfig c{"a", "b", "K-1_x"};
    EXPECT_EQ(*c.with_api_key("https://t/v1/token?alt=json"), "https://t/v1/token?alt=json?key=K-1_x");
    c.firebase_api_key.reset();
    auto none = c.with_api_key("https://t/v1/token");
    // Must be an ASSERT, since the next line reads the error, which is there only when the call
    // failed.
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().sentence(), "This build can't sign in to Vintrel: it has no Firebase API key.");
}

TEST(ServiceConfig, OverridesMustBeSecureOrLocal) {
    EXPECT_TRUE(vintrel::acceptable_override("https://api.example"));
    EXPECT_TRUE(vintrel::acceptable_override("http://127.0.0.1:9099/securetoken.googleapis.com"));
    EXPECT_TRUE(vintrel::acceptable_override("http://localhost:8080"));
    EXPECT_TRUE(vintrel::acceptable_override("http://[::1]:8080"));
    EXPECT_FALSE(vintrel::acceptable_override("http://example.com"));
    // The host has to match as a whole. This one and the next merely begin with a local name, so a
    // prefix comparison would wrongly accept them.
    EXPECT_FALSE(vintrel::acceptable_override("http://127.0.0.1.evil.example"));
    EXPECT_FALSE(vintrel::acceptable_override("http://localhost.evil.example/"));
    EXPECT_FALSE(vintrel::acceptable_override("ftp://127.0.0.1"));
}

TEST(UserAgent, NamesProductAndVersion) {
    // The library's own version is spelled out here, so raising it breaks this test until the
    // string is updated.
    EXPECT_EQ(vintrel::user_agent("quillmere", "1.2.0"), "vintrel-ai/0.1.0 (quillmere 1.2.0)");
}

TEST(AccountError, EverySentence) {
    ApiError api;
    api.message = "Your balance is too low.";
    // The detail text is placed differently by kind: after a colon for Unreachable and BadAnswer,
    // in brackets for SignInAgain, and as the entire sentence for Message.
    const std::pair<AccountError, std::string> rows[] = {
        {AccountError::of(Kind::SignedOut), "Sign in to Vintrel to use Vintrel AI."},
        {AccountError::from_api(api), "Your balance is too low."},
        {AccountError::of(Kind::Unreachable, "timed out"), "Vintrel couldn't be reached: timed out"},
        {AccountError::of(Kind::SignInAgain, "HTTP 401"), "Sign in to Vintrel again (HTTP 401)."},
        {AccountError::of(Kind::BadAnswer, "missing field `uid`"),
         "Vintrel sent an answer that couldn't be read: missing field `uid`"},
        {AccountError::of(Kind::CodeExpired), "The sign-in code expired. Start again."},
        {AccountError::of(Kind::Declined), "The sign-in was declined on the website."},
        {AccountError::of(Kind::Cancelled), "Sign-in cancelled."},
        {AccountError::of(Kind::InProgress), "A sign-in is already in progress."},
        {AccountError::of(Kind::NoApiKey), "This build can't sign in to Vintrel: it has no Firebase API key."},
        {AccountError::of(Kind::Message, "As it is."), "As it is."},
    };
    for (const auto& [error, sentence] : rows) EXPECT_EQ(error.sentence(), sentence);
}

struct StatusCase {
    std::string name;
    std::uint16_t status;
    std::string body;
    std::string code;
    std::string message;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
class FromStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(FromStatusTest, ReadsTheRecordOrFallsBack) {
    const auto& c = GetParam();
    auto e = ApiError::from_status(c.status, c.body);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
    // The status is kept whether or not the body could be read.
    EXPECT_EQ(e.status, c.status);
}

// Reading the record is all or nothing. A fractional or negative retryAfterSeconds also discards a
// valid code and message, so a 429 yields http_429 and the generic sentence. Unknown fields are
// ignored, but a repeated error key or text after the JSON value rejects the body. In the array
// form, position decides: code first, then message.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromStatusTest,
    ::testing::Values(
        StatusCase{"service record", 404, R"({"error":{"code":"no_turn","message":"No such turn.","extra":1}})",
                   "no_turn", "No such turn."},
        StatusCase{"array form", 400, R"({"error":["bad","Bad request."]})", "bad", "Bad request."},
        StatusCase{"HTML body", 502, "<html>bad gateway</html>", "http_502", "Vintrel answered with an error (HTTP 502)."},
        StatusCase{"empty body", 500, "", "http_500", "Vintrel answered with an error (HTTP 500)."},
        StatusCase{"fractional retry", 429, R"({"error":{"code":"rate_limited","message":"m","retryAfterSeconds":2.5}})",
                   "http_429", "Vintrel answered with an error (HTTP 429)."},
        StatusCase{"negative retry", 429, R"({"error":{"code":"rate_limited","message":"m","retryAfterSeconds":-1}})",
                   "http_429", "Vintrel answered with an error (HTTP 429)."},
        StatusCase{"error twice", 400, R"({"error":{"code":"a","message":"m"},"error":{"code":"b","message":"m"}})",
                   "http_400", "Vintrel answered with an error (HTTP 400)."},
        StatusCase{"text after the value", 400, R"({"error":{"code":"a","message":"m"}} x)", "http_400",
                   "Vintrel answered with an error (HTTP 400)."}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Redact, RemovesEverySecret) {
    // Each occurrence is replaced, not just the first: tok appears twice and is hidden twice,
    // while the text around the secrets stays as it was.
    EXPECT_EQ(vintrel::redact("key=AIza1 and tok tok", {"AIza1", "tok", ""}), "key=[hidden] and [hidden] [hidden]");
}

}  // namespace

/*
 * Checks how a failed AI turn is told to the user: a reason, a sentence that fits the engine, the
 * raw text as detail, and perhaps a retry time and a link. The tests start with the small pieces
 * (sentences, retry times, assembly, link) and go on to the classifiers that combine them, for
 * plain text, RPC errors, session error JSON, service codes and account errors. Larger sets of
 * cases are tables of rows run through parameterised tests. The classifier tests hand their result
 * to one shared comparison, so a row also states what must be missing. No state is shared between
 * tests.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ai/failures.hpp"

namespace quillmere::ai {
namespace {

namespace json = tl::json;
using R = FailureReason;
using E = EngineKind;
// Lets a row skip an optional in the middle by position, as in {reason, message, none, 2}, which
// has no detail but a retry time of 2.
constexpr auto none = std::nullopt;

// What a row expects of a failure; absent optionals must be absent.
struct Expect {
    R reason;
    std::string message;
    // The raw text behind the sentence. A row that ends after the message demands that there is no
    // detail, which is not the same as an empty string.
    std::optional<std::string> detail = none;
    // Whole seconds. Zero would be a real value here, distinct from an absent time.
    std::optional<std::uint64_t> retry = none;
    std::optional<std::string> url = none;
    bool signed_out = false;  // the turn never reached the engine
};

// Uses EXPECT rather than ASSERT throughout, so one run shows every field that differs and not
// just the first.
void expect_failure(const TurnFailure& f, const Expect& e) {
    EXPECT_EQ(f.failure.reason, e.reason) << records::word_of(f.failure.reason);
    EXPECT_EQ(f.message, e.message);
    EXPECT_EQ(f.failure.detail, e.detail);
    EXPECT_EQ(f.failure.retryAfter, e.retry);
    EXPECT_EQ(f.failure.url, e.url);
    EXPECT_EQ(f.signed_out, e.signed_out);
}

// The two bases have different hosts, so a link built on the API base instead of the web base
// would fail the comparisons below.
vintrel::ServiceConfig site() {
    vintrel::ServiceConfig c;
    c.api_base = "https://api.vintrel.example";
    c.web_base = "https://vintrel.example";
    return c;
}

constexpr const char* copilot_sign_in = "Your GitHub sign-in has ended, so Copilot couldn't finish.";
// The one sentence for two reasons: rows expect it for Credits, with Copilot as well as with
// Vintrel, and for Quota when the engine is Vintrel.
constexpr const char* credits =
    "Your Vintrel balance is too low to continue. Buy credits to keep using Vintrel AI.";

// A test name from a row's name.
template <class Info>
std::string row_name(const Info& info) {
    // GoogleTest accepts only letters, digits and underscores in a parameter name, so "status 429"
    // becomes "status_429". Names must stay unique within a table after this step: two rows that
    // differ only in punctuation would collide.
    std::string n = info.param.name;
    // The cast to unsigned char matters because std::isalnum is undefined for a negative char.
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}
// A function template can't be passed as a value without naming its type. This generic lambda can,
// so the text table and the session table share it although their row types differ.
constexpr auto row_name_of = [](const auto& info) { return row_name(info); };

// ---- sentences ------------------------------------------------------------------------------

struct SentenceCase {
    R reason;
    E engine;
    const char* sentence;
};
// GoogleTest finds PrintTo through the namespace of the argument, so it must stay beside the
// struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const SentenceCase& c, std::ostream* os) {
    *os << records::word_of(c.reason) << " for " << engine_name(c.engine);
}
class Sentences : public ::testing::TestWithParam<SentenceCase> {};
TEST_P(Sentences, NameTheEngine) {
    EXPECT_EQ(failure_sentence(GetParam().reason, GetParam().engine), GetParam().sentence);
}
// Covers reasons whose wording changes with the engine and some where it doesn't. Quota has three
// wordings: Copilot's own, the credits sentence for Vintrel, and the provider account for Local.
// The local engine is called "the local model" when the connection drops or it stops, but "your AI
// provider" for Quota and NotAllowed. The rows get no name generator, so GoogleTest numbers them.
INSTANTIATE_TEST_SUITE_P(
    Table, Sentences,
    ::testing::Values(
        SentenceCase{R::Network, E::Local, "The connection to the local model was lost before it finished."},
        SentenceCase{R::RateLimit, E::Byok, "Your AI provider is getting too many requests right now."},
        SentenceCase{R::Quota, E::Copilot, "You've used up your Copilot quota for now."},
        SentenceCase{R::Quota, E::Vintrel, credits},
        SentenceCase{R::Quota, E::Local, "Your AI provider account has run out of quota or credit."},
        SentenceCase{R::SignIn, E::Copilot, copilot_sign_in},
        SentenceCase{R::SignIn, E::Vintrel, "Sign in to Vintrel again to keep using Vintrel AI."},
        SentenceCase{R::SignIn, E::Byok, "Your AI provider didn't accept the API key. Check it in Settings."},
        SentenceCase{R::SignIn, E::Local, "The local model server refused the request. Check its settings."},
        SentenceCase{R::NotAllowed, E::Copilot, "Your Copilot plan or your organization's policy doesn't allow this request."},
        SentenceCase{R::NotAllowed, E::Vintrel, "Vintrel AI doesn't allow this request."},
        SentenceCase{R::NotAllowed, E::Local, "Your AI provider refused this request."},
        SentenceCase{R::TooLong, E::Byok, "The conversation has grown too long for this model."},
        SentenceCase{R::Credits, E::Copilot, credits},
        SentenceCase{R::Suspended, E::Vintrel, "Your Vintrel account is on hold. Contact Vintrel support to sort it out."},
        SentenceCase{R::Update, E::Local, "Update this app to keep using Vintrel AI."},
        SentenceCase{R::Slow, E::Local, "The local model stopped with an error."},
        SentenceCase{R::Other, E::Byok, "Your AI provider stopped with an error."}));

// These two sentences have functions of their own because they aren't separate reasons: the text
// table below expects both under Network, for a 503 and for "timed out". The test can share its
// name with the table's class, since the instantiated suite is called Table/Sentences.
TEST(Sentences, UnavailableAndTimedOut) {
    EXPECT_EQ(unavailable_sentence(E::Copilot), "Copilot's service is unavailable right now.");
    EXPECT_EQ(unavailable_sentence(E::Vintrel), "Vintrel AI is unavailable right now.");
    EXPECT_EQ(unavailable_sentence(E::Byok), "Your AI provider is unavailable right now.");
    EXPECT_EQ(unavailable_sentence(E::Local), "The local model server isn't answering.");
    EXPECT_EQ(timed_out_sentence(E::Local), "The local model timed out before it answered.");
}

// ---- retry times ----------------------------------------------------------------------------

struct RetryCase {
    const char* text;
    // Units are turned into seconds: 2 minutes gives 120 and 3h gives 10800. Milliseconds round
    // up, so that a retry never comes too early: 1500 ms gives 2, 1 ms gives 1, and exactly 1000
    // ms stays 1.
    std::optional<std::uint64_t> seconds;
};
// The quotes make an empty text and blanks at the ends visible in a failure report.
void PrintTo(const RetryCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
class RetryTimes : public ::testing::TestWithParam<RetryCase> {};
// Absent means that no usable time was found, while "0 seconds" must come back as 0.
TEST_P(RetryTimes, AreRead) { EXPECT_EQ(retry_after_seconds(GetParam().text), GetParam().seconds); }
// A number counts only with a known unit after it: "retry in 30" and "wait 5 days" give nothing,
// and "retry in 30, wait 5s" moves on to the next phrase and gives 5. The last long rows guard the
// arithmetic. The largest 64-bit number of hours stays at that maximum instead of wrapping when
// multiplied by 3600. The same number of milliseconds must round up to 18446744073709552, which a
// plain "add 999, then divide" would wrap on the way to.
INSTANTIATE_TEST_SUITE_P(
    Table, RetryTimes,
    ::testing::Values(
        RetryCase{"Please try again in 20s.", 20}, RetryCase{"Retry after about 2 minutes", 120},
        RetryCase{"wait 1500 ms", 2}, RetryCase{"wait 1 millisecond", 1},
        RetryCase{"Limit resets in 3h", 10800}, RetryCase{"try again in 0 seconds", 0},
        RetryCase{"wait 1000ms", 1}, RetryCase{"TRY AGAIN IN 7 SECONDS", 7},
        RetryCase{"try again in a minute", none}, RetryCase{"retry in 30", none},
        RetryCase{"retry in 30, wait 5s", 5},
        // The order of the phrases decides, not the place in the text.
        RetryCase{"try again in 5 minutes; retry after 10 seconds", 300},
        // Two blanks after "about" leave one in front of the number.
        RetryCase{"retry after about  9 seconds", none},
        RetryCase{"wait \u00a0\u2003 4s", 4},
        RetryCase{"wait 5 days", none},
        // Too large for 64 bits: skipped, the next occurrence counts.
        RetryCase{"wait 99999999999999999999 s, wait 3 s", 3},
        RetryCase{"resets in 18446744073709551615 h", 18446744073709551615ull},
        RetryCase{"wait 18446744073709551615 ms", 18446744073709552ull},
        RetryCase{"", none}));

// ---- assembly -------------------------------------------------------------------------------

TEST(BuildFailure, DetailIsTheTrimmedRawTextUnlessItSaysNoMore) {
    // "S." stands in for a sentence. With no raw text the detail must be absent, not an empty
    // string.
    expect_failure(build_failure(R::Other, "S.", ""), {R::Other, "S."});
    expect_failure(build_failure(R::Other, "S.", " \t\n"), {R::Other, "S."});
    // Trimming comes before the comparison with the sentence: "  S.  " becomes "S.", which says
    // nothing new and is dropped.
    expect_failure(build_failure(R::Other, "S.", "  S.  "), {R::Other, "S."});
    expect_failure(build_failure(R::Model, "S.", "  boom \n"), {R::Model, "S.", "boom"});
    // A retry time only for rate limits.
    expect_failure(build_failure(R::Quota, "S.", "try again in 5 minutes"),
                   {R::Quota, "S.", "try again in 5 minutes"});
    // The same text as in the Quota case above, but now the 5 minutes are also read as 300
    // seconds. The text stays whole in the detail.
    expect_failure(build_failure(R::RateLimit, "S.", "try again in 5 minutes"),
                   {R::RateLimit, "S.", "try again in 5 minutes", 300});
    expect_failure(other_failure("Nothing to offer."), {R::Other, "Nothing to offer."});
}

TEST(FailureLink, PointsCreditsSuspendedAndUpdateAtTheSite) {
    // Builds a failure without a URL and lets failure_link fill it in, so the result shows what
    // the reason alone leads to.
    auto link = [](R reason) { return failure_link(build_failure(reason, "S.", ""), site()).failure.url; };
    EXPECT_EQ(link(R::Credits), "https://vintrel.example/account/credits");
    EXPECT_EQ(link(R::Suspended), "https://vintrel.example/account/support");
    EXPECT_EQ(link(R::Update), "https://vintrel.example/download");
    // Quota gets no link, even though its Vintrel sentence also speaks of buying credits: the
    // reason decides, not the wording.
    EXPECT_EQ(link(R::Quota), none);
    // A URL that is already set wins over the site's page, although Credits would otherwise get
    // one.
    auto given = build_failure(R::Credits, "S.", "");
    given.failure.url = "https://provider.example/pay";
    EXPECT_EQ(failure_link(given, site()).failure.url, "https://provider.example/pay");
}

// ---- plain texts ----------------------------------------------------------------------------

struct TextCase {
    // Serves twice, as the printed row and, through row_name, as part of the test's name.
    const char* name;
    E engine;
    const char* text;
    // The detail given here is the row's text after trimming. A row without one, like the empty
    // text, expects none.
    Expect expect;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
class Texts : public ::testing::TestWithParam<TextCase> {};
// Classification sees nothing but the engine and the text, so each row shows what the words alone
// lead to.
TEST_P(Texts, AreClassified) {
    expect_failure(classify_failure_text(GetParam().engine, GetParam().text), GetParam().expect);
}
// The order of the checks shows where a text fits twice: "401 rate limit" is SignIn, and
// "insufficient_balance in quota" is Credits. A status must have no digit on either side. In
// "14010" and "4011" the 401 touches one and doesn't count, while "14010 then 401" has a later one
// that does, so the search must go on after a rejected hit. Letter case doesn't matter, as
// ECONNRESET and "Overloaded" show. A single word can be enough: "policy" in "privacy policy"
// gives NotAllowed.
INSTANTIATE_TEST_SUITE_P(
    Table, Texts,
    ::testing::Values(
        TextCase{"tables in order", E::Copilot, "401 rate limit", {R::SignIn, copilot_sign_in, "401 rate limit"}},
        TextCase{"the turn flow's own notice", E::Copilot, "Sign in to GitHub Copilot to design with chat.",
                 {R::SignIn, copilot_sign_in, "Sign in to GitHub Copilot to design with chat."}},
        TextCase{"status between non-digits", E::Byok, "HTTP error 401: bad request",
                 {R::SignIn, "Your AI provider didn't accept the API key. Check it in Settings.", "HTTP error 401: bad request"}},
        TextCase{"status touching a digit", E::Byok, "code 14010", {R::Other, "Your AI provider stopped with an error.", "code 14010"}},
        TextCase{"status followed by a digit", E::Byok, "4011", {R::Other, "Your AI provider stopped with an error.", "4011"}},
        TextCase{"a later occurrence stands alone", E::Byok, "14010 then 401",
                 {R::SignIn, "Your AI provider didn't accept the API key. Check it in Settings.", "14010 then 401"}},
        TextCase{"a server status", E::Copilot, "Request failed with status code 503",
                 {R::Network, "Copilot's service is unavailable right now.", "Request failed with status code 503"}},
        TextCase{"upper-case connection word", E::Local, "ECONNRESET",
                 {R::Network, "The connection to the local model was lost before it finished.", "ECONNRESET"}},
        TextCase{"timed out", E::Local, "Request timed out", {R::Network, "The local model timed out before it answered.", "Request timed out"}},
        TextCase{"credits before quota", E::Vintrel, "insufficient_balance in quota", {R::Credits, credits, "insufficient_balance in quota"}},
        TextCase{"any policy", E::Copilot, "See our privacy policy",
                 {R::NotAllowed, "Your Copilot plan or your organization's policy doesn't allow this request.", "See our privacy policy"}},
        TextCase{"billing alone", E::Copilot, "billing", {R::Quota, "You've used up your Copilot quota for now.", "billing"}},
        TextCase{"rate limit with a retry time", E::Byok, " Too Many Requests, try again in 20s ",
                 {R::RateLimit, "Your AI provider is getting too many requests right now.", "Too Many Requests, try again in 20s", 20}},
        TextCase{"status 429", E::Vintrel, "429", {R::RateLimit, "Vintrel AI is getting too many requests right now.", "429"}},
        TextCase{"status 403", E::Local, "(403)", {R::NotAllowed, "Your AI provider refused this request.", "(403)"}},
        TextCase{"too long", E::Copilot, "The Prompt is too long",
                 {R::TooLong, "The conversation has grown too long for this model.", "The Prompt is too long"}},
        TextCase{"overloaded", E::Byok, "Overloaded", {R::Network, "Your AI provider is unavailable right now.", "Overloaded"}},
        TextCase{"empty", E::Local, "", {R::Other, "The local model stopped with an error."}},
        TextCase{"nothing known", E::Vintrel, "teapot", {R::Other, "Vintrel AI stopped with an error.", "teapot"}}),
    row_name_of);

TEST(RpcErrors, LostConnectionsAreNetworkFailuresAnswersGoByTheirText) {
    using K = tl::copilot::RpcError::Kind;
    // The detail is the step that failed, a colon and the error's text, so the user can see what
    // was being attempted.
    expect_failure(classify_rpc_error(E::Copilot, "Could not open the session", {K::Lost, 0, "the runtime ended"}),
                   {R::Network, "The connection to Copilot was lost before it finished.",
                    "Could not open the session: the runtime ended"});
    // A cancelled call is treated like a lost one: no answer came, so its text isn't searched for
    // a reason.
    expect_failure(classify_rpc_error(E::Copilot, "Could not open the session", {K::Cancelled, 0, "stopped waiting"}),
                   {R::Network, "The connection to Copilot was lost before it finished.",
                    "Could not open the session: stopped waiting"});
    // Here the other side did answer, so the text decides: "quota" gives Quota, in the wording for
    // the local engine. The numeric code doesn't appear in the detail.
    expect_failure(classify_rpc_error(E::Local, "Could not switch the model", {K::Answer, -32603, "quota exceeded"}),
                   {R::Quota, "Your AI provider account has run out of quota or credit.",
                    "Could not switch the model: quota exceeded"});
    // The direct way to the same kind of failure, for a caller that has no RPC error. The detail
    // is the given text with no step in front.
    expect_failure(connection_lost(E::Byok, "the runtime exited"),
                   {R::Network, "The connection to your AI provider was lost before it finished.", "the runtime exited"});
}

// ---- session errors ---------------------------------------------------------------------------

struct SessionCase {
    const char* name;
    E engine;
    // JSON source text, parsed anew by the test. Rows leave out fields on purpose to show what the
    // remaining ones decide.
    const char* data;
    // Retry times follow several rules here. 1500 ms gives 2 and 0.2 seconds gives 1, both rounded
    // up. With retryAfterSeconds 0, the 30 seconds in the message count and the 9000 ms are
    // ignored. A 402 for Byok is Quota, so its 5 seconds are dropped.
    Expect expect;
};
void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }
class SessionErrors : public ::testing::TestWithParam<SessionCase> {};
TEST_P(SessionErrors, AreClassified) {
    auto data = json::parse(GetParam().data);
    // ASSERT, because the next line dereferences the parsed value. A typing error in a row stops
    // here and shows the JSON.
    ASSERT_TRUE(data) << GetParam().data;
    expect_failure(classify_session_error(GetParam().engine, *data), GetParam().expect);
}
INSTANTIATE_TEST_SUITE_P(
    Table, SessionErrors,
    ::testing::Values(
        SessionCase{"sign in refused by 403", E::Copilot, R"({"providerErrorCode":"invalid_api_key","statusCode":403,"message":"no"})",
                    {R::NotAllowed, "Your Copilot plan or your organization's policy doesn't allow this request.", "no"}},
        SessionCase{"sign in", E::Copilot, R"({"providerErrorCode":"invalid_api_key","statusCode":401})", {R::SignIn, copilot_sign_in}},
        // The pinned runtime spells the provider's code `errorCode`.
        SessionCase{"runtime spelling of the code", E::Byok, R"({"errorCode":"context_length_exceeded","message":"too big"})",
                    {R::TooLong, "The conversation has grown too long for this model.", "too big"}},
        SessionCase{"server status", E::Copilot, R"({"statusCode":503})", {R::Network, "Copilot's service is unavailable right now."}},
        SessionCase{"unknown status", E::Local, R"({"statusCode":418,"message":"teapot"})",
                    {R::Other, "The local model stopped with an error.", "teapot"}},
        SessionCase{"retry in milliseconds", E::Byok, R"({"errorType":"rate_limit","retryAfterMs":1500})",
                    {R::RateLimit, "Your AI provider is getting too many requests right now.", none, 2}},
        SessionCase{"zero seconds keeps the message's time and hides the milliseconds", E::Byok,
                    R"({"errorType":"rate_limit","retryAfterSeconds":0,"retryAfterMs":9000,"message":"try again in 30 seconds"})",
                    {R::RateLimit, "Your AI provider is getting too many requests right now.", "try again in 30 seconds", 30}},
        SessionCase{"fractional seconds round up", E::Byok, R"({"statusCode":429,"retryAfterSeconds":0.2})",
                    {R::RateLimit, "Your AI provider is getting too many requests right now.", none, 1}},
        SessionCase{"a text status counts as absent", E::Byok, R"({"statusCode":"429","message":"odd"})",
                    {R::Other, "Your AI provider stopped with an error.", "odd"}},
        SessionCase{"a retry time only for rate limits", E::Byok, R"({"statusCode":402,"retryAfterSeconds":5})",
                    {R::Quota, "Your AI provider account has run out of quota or credit."}},
        SessionCase{"remediation", E::Copilot, R"({"remediation":"switch_account"})",
                    {R::NotAllowed, "Your Copilot plan or your organization's policy doesn't allow this request."}},
        SessionCase{"http url refused", E::Byok, R"({"statusCode":401,"url":"http://x.example"})",
                    {R::SignIn, "Your AI provider didn't accept the API key. Check it in Settings."}},
        SessionCase{"bare https url taken", E::Byok, R"({"statusCode":401,"url":"https://"})",
                    {R::SignIn, "Your AI provider didn't accept the API key. Check it in Settings.", none, none, "https://"}},
        SessionCase{"message text decides", E::Local, R"({"message":"ECONNREFUSED 127.0.0.1","url":"https://help.example"})",
                    {R::Network, "The connection to the local model was lost before it finished.", "ECONNREFUSED 127.0.0.1", none,
                     "https://help.example"}},
        SessionCase{"vintrel service code", E::Vintrel,
                    R"({"providerErrorCode":"rate_limited","retryAfterSeconds":99,"message":"Failed after 3 attempts. Last error: 429 Too many turns, try again in 30 seconds"})",
                    {R::RateLimit, "Too many turns, try again in 30 seconds",
                     "Failed after 3 attempts. Last error: 429 Too many turns, try again in 30 seconds", 30}},
        SessionCase{"vintrel unknown code with 402", E::Vintrel, R"({"providerErrorCode":"whatever","statusCode":402,"message":"pay up"})",
                    {R::Credits, credits, "pay up"}},
        SessionCase{"vintrel unknown code without status goes by the fields", E::Vintrel,
                    R"({"providerErrorCode":"whatever","errorType":"quota","message":"m"})", {R::Quota, credits, "m"}},
        SessionCase{"vintrel provider authentication text hidden", E::Vintrel,
                    R"({"providerErrorCode":"unauthenticated","message":"Authentication failed with provider x"})",
                    {R::SignIn, "Sign in to Vintrel again to keep using Vintrel AI.", "Authentication failed with provider x"}},
        SessionCase{"vintrel url kept", E::Vintrel,
                    R"({"providerErrorCode":"insufficient_balance","message":"Last error: 402 Top up","url":"https://vintrel.example/pay"})",
                    {R::Credits, "Top up", "Last error: 402 Top up", none, "https://vintrel.example/pay"}},
        SessionCase{"not an object", E::Copilot, R"([1])", {R::Other, "Copilot stopped with an error."}}),
    row_name_of);

// ---- the hosted service and the account client ------------------------------------------------

TEST(ServiceErrors, ByCode) {
    // The status is left out in most calls, which shows that a known code is enough without it.
    auto f = [](const char* code, const char* message, std::optional<std::uint16_t> status = none) {
        return classify_service_error(code, message, status);
    };
    // With an empty message the standard sentence for the reason is used.
    expect_failure(*f("maintenance", ""), {R::Network, "The connection to Vintrel AI was lost before it finished."});
    // The service's message, trimmed, takes the place of the sentence. There is no detail, since
    // it would repeat the same words.
    expect_failure(*f("maintenance", " Back at noon. "), {R::Network, "Back at noon."});
    expect_failure(*f("turn_closed", ""), {R::Other, "Vintrel AI stopped with an error."});
    // The time comes from the message itself, as no separate field is passed to this function.
    expect_failure(*f("rate_limited", "retry in 12 s"), {R::RateLimit, "retry in 12 s", none, 12});
    expect_failure(*f("forbidden", ""), {R::NotAllowed, "Vintrel AI doesn't allow this request."});
    expect_failure(*f("account_suspended", ""), {R::Suspended, "Your Vintrel account is on hold. Contact Vintrel support to sort it out."});
    expect_failure(*f("payload_too_large", ""), {R::TooLong, "The conversation has grown too long for this model."});
    expect_failure(*f("app_update_required", ""), {R::Update, "Update this app to keep using Vintrel AI."});
    expect_failure(*f("device_revoked", "Sign in to Vintrel again to keep using Vintrel AI."),
                   {R::SignIn, "Sign in to Vintrel again to keep using Vintrel AI."});
    // The provider's authentication text is dropped entirely here: it is neither the message nor
    // the detail, unlike in the session table, where it stays as detail.
    expect_failure(*f("model_mismatch", "Authentication failed with provider"), {R::Model, "Vintrel AI stopped with an error."});
    // For this 402 the message doesn't replace the credits sentence but moves to the detail.
    expect_failure(*f("http_402", "Vintrel answered with an error (HTTP 402).", 402),
                   {R::Credits, credits, "Vintrel answered with an error (HTTP 402)."});
    // Exact comparison of the code.
    EXPECT_FALSE(f("Forbidden", "x", 403));
    // An empty result leaves the choice to the caller. The account test below shows one outcome:
    // an unknown code with status 500 becomes Other with the service's message.
    EXPECT_FALSE(f("http_500", "x", 500));
}

TEST(AccountErrors, BecomeFailuresWithTheirLinks) {
    using K = vintrel::AccountError::Kind;
    auto f = [](const vintrel::AccountError& e) { return failure_from_account_error(e, site()); };
    // The last value is signed_out. Only this case and the next expect it to be true; the other
    // failures in these tests must leave it false.
    expect_failure(f(vintrel::AccountError::of(K::SignedOut)),
                   {R::SignIn, "Sign in to Vintrel to use Vintrel AI.", none, none, none, true});
    // Shares the sentence of SignedOut, and the cause goes to the detail.
    expect_failure(f(vintrel::AccountError::of(K::SignInAgain, "the refresh token was revoked")),
                   {R::SignIn, "Sign in to Vintrel to use Vintrel AI.", "the refresh token was revoked", none, none, true});
    expect_failure(f(vintrel::AccountError::of(K::Unreachable, "connection refused")),
                   {R::Network, "Vintrel couldn't be reached. Check the internet connection and try again.", "connection refused"});
    // Cancelling is Other here, with its own sentence, whereas a cancelled RPC call above counts
    // as a lost connection.
    expect_failure(f(vintrel::AccountError::of(K::Cancelled)), {R::Other, "Sign-in cancelled."});

    // Sets just the three fields every case needs. The retry time and the URL are added afterwards
    // by the cases that test them.
    auto api = [](const char* code, const char* message, std::uint16_t status) {
        vintrel::ApiError e;
        e.code = code;
        e.message = message;
        e.status = status;
        return e;
    };
    // The message is empty, so the 12 seconds can only come from the error's own field.
    auto limited = api("rate_limited", "", 429);
    limited.retry_after_seconds = 12;
    expect_failure(f(vintrel::AccountError::from_api(limited)),
                   {R::RateLimit, "Vintrel AI is getting too many requests right now.", none, 12});
    auto odd = api("strange", "Something odd.", 500);
    expect_failure(f(vintrel::AccountError::from_api(odd)), {R::Other, "Something odd."});
    // No URL came with the error, so the credits page of site() is filled in.
    auto broke = api("insufficient_balance", "", 402);
    expect_failure(f(vintrel::AccountError::from_api(broke)),
                   {R::Credits, credits, none, none, "https://vintrel.example/account/credits"});
    // An https URL from the service is kept as it is, query included.
    broke.url = "https://vintrel.example/pay?x=1";
    expect_failure(f(vintrel::AccountError::from_api(broke)), {R::Credits, credits, none, none, "https://vintrel.example/pay?x=1"});
    // A plain http URL is refused, and the default page takes its place, so the user still gets a
    // link.
    broke.url = "http://vintrel.example/pay";
    expect_failure(f(vintrel::AccountError::from_api(broke)),
                   {R::Credits, credits, none, none, "https://vintrel.example/account/credits"});
}

}  // namespace
}  // namespace quillmere::ai

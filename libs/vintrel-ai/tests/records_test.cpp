/*
 * Pins down how the account service's JSON becomes records and how records are written back,
 * without network or keyring. Parsers are given raw text and return a record or an error whose
 * opening words are checked in several tests, so that wording is part of what must hold. Readers
 * of stored values and lifetimes take a parsed value instead, which `parsed` supplies. Written
 * output is compared as exact text, so key order, number form and, for the tier file, whitespace
 * count. Refused inputs mostly run through tables that print the failing row.
 */
#include <gtest/gtest.h>

#include "vintrel/records.hpp"

namespace {

namespace json = tl::json;
using namespace vintrel;

// Takes valid JSON only: the parse result is dereferenced without a look at its error.
json::Value parsed(std::string_view text) {
    return *json::parse(text);
}

// Sign-in answers in camelCase and token refresh in snake_case, and both must fill the same
// fields. The extra `x` shows that unknown keys are passed over.
TEST(FirebaseTokens, BothSpellingsReadAlike) {
    auto camel = parse_firebase_tokens(R"({"idToken":"i","refreshToken":"r","expiresIn":"3600","x":1})");
    auto snake = parse_firebase_tokens(R"({"id_token":"i","refresh_token":"r","expires_in":"3600"})");
    ASSERT_TRUE(camel) << camel.error();
    ASSERT_TRUE(snake) << snake.error();
    EXPECT_EQ(camel->id_token, snake->id_token);
    EXPECT_EQ(camel->refresh_token, snake->refresh_token);
    EXPECT_EQ(camel->expires_in, snake->expires_in);
}

// The two spellings are one field: `idToken` next to `id_token` is a duplicate, and the message
// uses the camelCase name whichever came second.
TEST(FirebaseTokens, RefusalsNameTheField) {
    const std::pair<std::string, std::string> rows[] = {
        {R"({"idToken":"i","id_token":"j","refreshToken":"r","expiresIn":1})", "duplicate field `idToken`"},
        {R"({"refreshToken":"r","expiresIn":1})", "missing field `idToken`"},
        {R"({"idToken":5,"refreshToken":"r","expiresIn":1})", "invalid type: integer `5`, expected a string"},
        {R"({"idToken":"i","refreshToken":"r","expiresIn":1} x)", "trailing characters"},
        {"", "EOF while parsing a value"},
    };
    for (const auto& [text, start] : rows) {
        auto r = parse_firebase_tokens(text);
        ASSERT_FALSE(r) << text;
        // Just the start is compared, so what follows it, such as a position, may differ.
        EXPECT_TRUE(r.error().starts_with(start)) << text << " -> " << r.error();
    }
}

// A lifetime is a whole number of seconds, as a JSON integer or as a string of digits with an
// optional `+`. The other forms here fall back to 3600: signs alone, negatives, spaces, exponents,
// fractions, and numbers beyond 64 bits. Zero is a value and no fallback: "0" gives 0.
TEST(Lifetime, ExpiresInForms) {
    const std::pair<std::string, std::uint64_t> rows[] = {
        {R"("3600")", 3600}, {"3600", 3600}, {R"("+3600")", 3600}, {R"("60")", 60}, {R"("")", 3600},
        {R"("+")", 3600}, {R"("-60")", 3600}, {R"(" 60")", 3600}, {R"("6e1")", 3600}, {"60.5", 3600},
        {"-60", 3600}, {"null", 3600}, {"true", 3600}, {R"("1234567890123456789012345")", 3600},
        {"1234567890123456789012345", 3600}, {"[]", 3600}, {R"("0")", 0},
    };
    for (const auto& [text, seconds] : rows) EXPECT_EQ(lifetime_seconds(parsed(text)), seconds) << text;
}

// An object may have its keys in any order and extra ones. An array is read by position as refresh
// token, uid and device id, so `["r","u","d"]` gives the device `d`.
TEST(StoredAccount, ReadsObjectOrArrayAndWritesInOrder) {
    auto a = read_stored_account(parsed(R"({"uid":"u","deviceId":"d","refreshToken":"r","more":0})"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->refresh_token, "r");
    auto b = read_stored_account(parsed(R"(["r","u","d"])"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->device_id, "d");
    // The order written is fixed and does not follow the order read; the unknown `more` is
    // dropped.
    EXPECT_EQ(json::write(stored_account_value(*a)), R"({"refreshToken":"r","uid":"u","deviceId":"d"})");
    // In turn a missing key, a repeated key, a bare string and a wrong type: none may give a
    // half-filled account.
    for (std::string bad : {R"({"refreshToken":"r","uid":"u"})", R"({"refreshToken":"r","uid":"u","uid":"v","deviceId":"d"})",
                            R"("text")", R"({"refreshToken":1,"uid":"u","deviceId":"d"})"})
        EXPECT_FALSE(read_stored_account(parsed(bad))) << bad;
}

TEST(DeviceAuthorization, ReadsAndWritesThePayloadInOrder) {
    auto a = parse_device_authorization(
        R"({"deviceCode":"dc","userCode":"ABCD","verificationUri":"https://v","verificationUriComplete":"https://v?c","expiresIn":0,"interval":5})");
    ASSERT_TRUE(a) << a.error();
    // `deviceCode` and `interval` are left out: the payload is for showing to the user, while the
    // device code must stay inside the client.
    EXPECT_EQ(json::write(device_code_payload(*a)),
              R"({"userCode":"ABCD","verificationUri":"https://v","verificationUriComplete":"https://v?c","expiresIn":0})");
    // A lifetime of 0 was accepted above; below zero is refused, and so is an interval with a
    // fraction.
    for (std::string bad : {R"({"deviceCode":"dc","userCode":"A","verificationUri":"v","verificationUriComplete":"v","expiresIn":-1,"interval":5})",
                            R"({"deviceCode":"dc","userCode":"A","verificationUri":"v","verificationUriComplete":"v","expiresIn":1,"interval":1.5})"})
        EXPECT_FALSE(parse_device_authorization(bad)) << bad;
    EXPECT_FALSE(parse_device_authorization("null"));
}

// A response body and the start of the error `parse_me` must give for it.
struct MeCase {
    std::string name;
    std::string text;
    std::string error;  // empty: readable
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of `MeCase`; a
// failure then shows the row's name.
void PrintTo(const MeCase& c, std::ostream* os) { *os << c.name; }
class MeTest : public ::testing::TestWithParam<MeCase> {};

TEST_P(MeTest, Reads) {
    auto m = parse_me(GetParam().text);
    if (GetParam().error.empty()) {
        ASSERT_TRUE(m) << m.error();
    } else {
        ASSERT_FALSE(m);
        EXPECT_TRUE(m.error().starts_with(GetParam().error)) << m.error();
    }
}

// Row names hold spaces, which gtest does not allow in test names, so the index is used.
// 9223372036854775808 is one above the largest signed 64-bit number: the type is right and the
// value is not, hence the different error. `email` may be null, while `isAdmin` may be left out
// but not null.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeTest,
    ::testing::Values(MeCase{"three required keys", R"({"uid":"u","balanceMicros":-250000,"status":"active"})", ""},
                      MeCase{"extra keys", R"({"uid":"u","balanceMicros":1,"status":"a","plan":{"x":1}})", ""},
                      MeCase{"email null", R"({"uid":"u","email":null,"balanceMicros":1,"status":"a"})", ""},
                      MeCase{"no balance", R"({"uid":"u","status":"a"})", "missing field `balanceMicros`"},
                      MeCase{"fractional balance", R"({"uid":"u","balanceMicros":1.5,"status":"a"})", "invalid type"},
                      MeCase{"balance beyond i64", R"({"uid":"u","balanceMicros":9223372036854775808,"status":"a"})", "invalid value"},
                      MeCase{"isAdmin null", R"({"uid":"u","balanceMicros":1,"status":"a","isAdmin":null})", "invalid type: null"},
                      MeCase{"null body", "null", "invalid type: null"}),
    [](const auto& info) { return std::to_string(info.index); });

// A missing `isAdmin` reads as false, the missing texts as empty optionals. A balance may be
// negative.
TEST(Me, DefaultsOfOptionalKeys) {
    auto m = parse_me(R"({"uid":"u","balanceMicros":-250000,"status":"active"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->balance_micros, -250000);
    EXPECT_FALSE(m->email);
    EXPECT_FALSE(m->display_name);
    EXPECT_FALSE(m->created_at);
    EXPECT_FALSE(m->is_admin);
}

// The exact text the writer must produce: two-space indent, this key order, no newline at the end.
// The tests below edit it by text search, so a change of spacing here must be made there too.
constexpr std::string_view one_tier_file = R"({
  "default": "fast",
  "tiers": [
    {
      "id": "fast",
      "name": "Fast",
      "description": "Quick.",
      "model": "m",
      "reasoningEffort": "medium",
      "vision": true,
      "minStartMicros": -5,
      "maxPromptTokens": 100,
      "maxOutputTokens": 10
    }
  ]
})";

TEST(Tiers, TheCacheFileByteForByte) {
    auto read = parse_tiers_response(one_tier_file);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(write_tiers_response(*read), one_tier_file);
    // Extra keys are read and not written back.
    std::string with_extra(one_tier_file);
    // The first `"id"` is the tier's own, so the unknown key lands inside the tier.
    with_extra.replace(with_extra.find("\"id\""), 4, "\"extra\": [1], \"id\"");
    auto extra = parse_tiers_response(with_extra);
    ASSERT_TRUE(extra) << extra.error();
    EXPECT_EQ(write_tiers_response(*extra), one_tier_file);
}

// The first edit takes the comma along, so the text stays valid JSON and the missing key is what
// is refused. 5.0 and 1e3 are whole in value but written as floats, and the written form decides.
TEST(Tiers, UnreadableRows) {
    std::string text(one_tier_file);
    const std::pair<std::string, std::string> edits[] = {
        {",\n      \"maxOutputTokens\": 10", ""}, {"\"vision\": true", "\"vision\": \"yes\""},
        {"\"minStartMicros\": -5", "\"minStartMicros\": 5.0"}, {"\"minStartMicros\": -5", "\"minStartMicros\": 1e3"}};
    for (const auto& [from, to] : edits) {
        std::string edited = text;
        // Were `from` not in the text, `find` would give `npos` and `replace` would throw, so a
        // stale edit cannot pass unnoticed.
        edited.replace(edited.find(from), from.size(), to);
        EXPECT_FALSE(parse_tiers_response(edited)) << to;
    }
    EXPECT_FALSE(parse_tiers_response(" \n"));
}

TEST(Tiers, PickAndBuiltIn) {
    auto builtin = builtin_tiers();
    // Fatal, because `tiers[2]` would read past the end of a shorter list.
    ASSERT_EQ(builtin.tiers.size(), 3u);
    EXPECT_EQ(builtin.default_id, "balanced");
    EXPECT_EQ(builtin.tiers[2].model, "gpt-6.2-astra");
    EXPECT_EQ(pick_tier(builtin, "smart")->id, "smart");
    // Ids are compared with case, so `Smart` is unknown and the default is taken.
    EXPECT_EQ(pick_tier(builtin, "Smart")->id, "balanced");
    // With the default unknown as well the pick still gives a tier; only an empty list gives none.
    builtin.default_id = "gone";
    EXPECT_EQ(pick_tier(builtin, "x")->id, "fast");
    EXPECT_FALSE(pick_tier(TiersResponse{"a", {}}, "a"));
}

// Balances are signed whole numbers: -3 is read, while 1.5 and the string "1" are refused, as is a
// turn without `expiresAt`.
TEST(Turns, StartedAndEnded) {
    auto s = parse_started_turn(R"({"turnId":"t 1","tier":"fast","model":"m","balanceMicros":-3,"expiresAt":"x","more":1})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->balance_micros, -3);
    for (std::string bad : {R"({"turnId":"t","tier":"f","model":"m","balanceMicros":1})",
                            R"({"turnId":"t","tier":"f","model":"m","balanceMicros":1.5,"expiresAt":"x"})",
                            R"({"turnId":"t","tier":"f","model":"m","balanceMicros":"1","expiresAt":"x"})"})
        EXPECT_FALSE(parse_started_turn(bad)) << bad;

    // `requests` and the start time are absent here: the first reads as 0, the second as empty,
    // like the null `outcome`. The `turn` object itself is required.
    auto e = parse_ended_turn(
        R"({"turn":{"id":"t","product":"p","kind":"design","tier":"f","model":"m","status":"s","outcome":null,"chargedMicros":-7},"balanceMicros":9})");
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->turn.charged_micros, -7);
    EXPECT_EQ(e->turn.requests, 0);
    EXPECT_FALSE(e->turn.outcome);
    EXPECT_FALSE(e->turn.started_at);
    EXPECT_EQ(e->balance_micros, 9);
    EXPECT_FALSE(parse_ended_turn(R"({"balanceMicros":9})"));
    EXPECT_FALSE(parse_ended_turn("null"));
    EXPECT_EQ(turn_outcome_text(TurnOutcome::Completed), "completed");
}

// Reading takes the keys in either order and needs both; writing puts the charge first.
TEST(TurnCost, ReadsAndWritesInOrder) {
    TurnCost c{-1, 2};
    EXPECT_EQ(json::write(turn_cost_value(c)), R"({"chargedMicros":-1,"balanceMicros":2})");
    EXPECT_EQ(*read_turn_cost(parsed(R"({"balanceMicros":2,"chargedMicros":-1})")), c);
    EXPECT_FALSE(read_turn_cost(parsed(R"({"chargedMicros":1})")));
}

// A one-element array is read by position like the object form. A missing, null or numeric url and
// an empty body are refused.
TEST(Handoff, UrlIsRequiredText) {
    EXPECT_EQ(parse_handoff_response(R"({"url":"https://w/a","x":2})")->url, "https://w/a");
    EXPECT_EQ(parse_handoff_response(R"(["https://w/a"])")->url, "https://w/a");
    for (std::string bad : {"{}", R"({"url":null})", R"({"url":5})", ""}) EXPECT_FALSE(parse_handoff_response(bad)) << bad;
}

}  // namespace

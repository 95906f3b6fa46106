// The AI account status with its fill rules, the connection presets, the tier list and the
// cost of a hosted turn, byte for byte.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "records/events.hpp"
#include "records/project_files.hpp"
#include "records/replies.hpp"

namespace quillmere::records {
namespace {

// How the account commands end, and the status body they answer.
struct StatusCase {
    std::string_view name;
    AccountStatus status;
    // The complete text, compared byte for byte: a key in another place or a missing null fails
    // the row as surely as a wrong value.
    std::string_view body;
};
// GoogleTest finds this through the argument's type, so it has to stay in the namespace of
// StatusCase; otherwise a failing row would be shown as raw bytes.
void PrintTo(const StatusCase& row, std::ostream* os) {
    *os << row.name;
}

// Flag and code are separate because either alone can end the sign-in: the rows pass false with
// "device_revoked", and true with no code, and expect the same body.
AccountStatus failed(bool ends_sign_in, std::optional<std::string> code, std::string sentence) {
    return account_from_profile(
        true, std::unexpected(AccountProblem{ends_sign_in, std::move(code), std::move(sentence)}));
}

// A problem that ends the sign-in gives the signed-out body with one fixed sentence, and the
// problem's own words are dropped. Another problem leaves signedIn true, passes its sentence on
// and leaves the profile fields null, so an unreachable service doesn't look like a sign-out.
TEST(AccountStatusReply, FillRules) {
    const StatusCase rows[] = {
        {"no stored account", account_signed_out(true),
         R"({"signedIn":false,"email":null,"name":null,"balanceMicros":null,"status":null,)"
         R"("error":null,"configured":true})"},
        {"no sign-in configuration", account_signed_out(false),
         R"({"signedIn":false,"email":null,"name":null,"balanceMicros":null,"status":null,)"
         R"("error":null,"configured":false})"},
        {"profile answered",
         account_from_profile(true, AccountProfile{"ada@example.com", "Ada", 12500000, "active"}),
         R"({"signedIn":true,"email":"ada@example.com","name":"Ada","balanceMicros":12500000,)"
         R"("status":"active","error":null,"configured":true})"},
        {"owing money, suspended",
         account_from_profile(true, AccountProfile{"a@b.c", std::nullopt, -250000, "suspended"}),
         R"({"signedIn":true,"email":"a@b.c","name":null,"balanceMicros":-250000,)"
         R"("status":"suspended","error":null,"configured":true})"},
        {"device revoked", failed(false, "device_revoked", "This device was signed out."),
         R"({"signedIn":false,"email":null,"name":null,"balanceMicros":null,"status":null,)"
         R"("error":"Sign in to Vintrel to use Vintrel AI.","configured":true})"},
        {"unauthenticated", failed(false, "unauthenticated", "Token expired."),
         R"({"signedIn":false,"email":null,"name":null,"balanceMicros":null,"status":null,)"
         R"("error":"Sign in to Vintrel to use Vintrel AI.","configured":true})"},
        {"account error asking to sign in again", failed(true, std::nullopt, "Sign in again."),
         R"({"signedIn":false,"email":null,"name":null,"balanceMicros":null,"status":null,)"
         R"("error":"Sign in to Vintrel to use Vintrel AI.","configured":true})"},
        {"service unreachable", failed(false, std::nullopt, "Vintrel AI can't be reached."),
         R"({"signedIn":true,"email":null,"name":null,"balanceMicros":null,"status":null,)"
         R"("error":"Vintrel AI can't be reached.","configured":true})"},
        {"other service error", failed(false, "rate_limited", "Too many requests."),
         R"({"signedIn":true,"email":null,"name":null,"balanceMicros":null,"status":null,)"
         R"("error":"Too many requests.","configured":true})"},
    };
    // The statuses were made when the table was built, so the loop itself exercises only the
    // writer. EXPECT lets the later rows run after one has failed.
    for (const auto& row : rows) {
        EXPECT_EQ(row.status.serialize(), row.body) << ::testing::PrintToString(row);
    }
}

// The lowest 64-bit value has no positive counterpart: a writer that negated it before printing
// its digits would overflow.
TEST(AccountStatusReply, ExtremeBalances) {
    const auto low = account_from_profile(
        true, AccountProfile{std::nullopt, std::nullopt, std::numeric_limits<std::int64_t>::min(),
                             std::nullopt});
    // The comma inside the searched text makes sure the number ends after its last digit.
    EXPECT_NE(low.serialize().find(R"("balanceMicros":-9223372036854775808,)"), std::string::npos);
}

// The rows tell two kinds of gap apart: wireApi and azureApiVersion are null where there is no
// value, while the custom row's model is empty text. Angle brackets and the ellipsis are written
// as they are, not as escapes. Adjacent literals join with nothing between them, so a blank at a
// join has to stand inside one of the pieces.
TEST(AiPresetsReply, FixedRows) {
    EXPECT_EQ(
        ai_presets().serialize(),
        R"({"byok":[)"
        R"({"id":"openai","label":"OpenAI","type":"openai","baseUrl":"https://api.openai.com/v1",)"
        R"("wireApi":"responses","azureApiVersion":null,"model":"gpt-5.4",)"
        R"("help":"Create an API key on OpenAI's developer platform, platform.openai.com."},)"
        R"({"id":"azure","label":"Azure OpenAI","type":"azure",)"
        R"("baseUrl":"https://<resource>.openai.azure.com","wireApi":"responses",)"
        R"("azureApiVersion":null,"model":"<deployment>",)"
        R"("help":"Your Azure OpenAI resource's endpoint and key; the model is your deployment's name."},)"
        R"({"id":"foundry","label":"Microsoft Foundry","type":"openai",)"
        R"("baseUrl":"https://<resource>.openai.azure.com/openai/v1","wireApi":"responses",)"
        R"("azureApiVersion":null,"model":"<deployment>",)"
        R"("help":"A Foundry project's OpenAI-compatible endpoint (…/openai/v1) and key."},)"
        R"({"id":"anthropic","label":"Anthropic","type":"anthropic",)"
        R"("baseUrl":"https://api.anthropic.com","wireApi":null,"azureApiVersion":null,)"
        R"("model":"claude-sonnet-4.5",)"
        R"("help":"Create an API key in Anthropic's console, console.anthropic.com."},)"
        R"({"id":"custom","label":"Other OpenAI-compatible service","type":"openai",)"
        R"("baseUrl":"https://<host>/v1","wireApi":"completions","azureApiVersion":null,)"
        R"("model":"","help":"Any service that speaks OpenAI's Chat Completions API )"
        R"((vLLM, LiteLLM, OpenRouter…)."}],)"
        R"("local":[{"server":"ollama","label":"Ollama","baseUrl":"http://localhost:11434/v1"},)"
        R"({"server":"lm-studio","label":"LM Studio","baseUrl":"http://localhost:1234/v1"},)"
        R"({"server":"foundry-local","label":"Foundry Local","baseUrl":"http://localhost:5273/v1"},)"
        R"({"server":"llama-cpp","label":"llama.cpp server","baseUrl":"http://localhost:8080/v1"}]})");
}

TEST(TierListReply, DefaultAndRows) {
    // The parentheses keep the macro from splitting at the commas inside the braces. The default
    // is written although no tier carries that id, and an empty list is [], not null.
    EXPECT_EQ((TierList{"balanced", {}}).serialize(), R"({"default":"balanced","tiers":[]})");
    // In this ordinary literal \" and \t are one character each, a quote and a tab, which the
    // writer has to escape.
    const TierList list{"fast",
                        {{"fast", "Fast", "Quick answers.", 50000, false},
                         {"deep", "Deep \"thinker\"", "Slow\tand careful.", 0, true}}};
    // In the raw literal the same spellings are two characters each, backslash included, so they
    // match the escaped output.
    EXPECT_EQ(
        list.serialize(),
        R"({"default":"fast","tiers":[{"id":"fast","name":"Fast","description":"Quick answers.",)"
        R"("minStartMicros":50000,"vision":false},{"id":"deep","name":"Deep \"thinker\"",)"
        R"("description":"Slow\tand careful.","minStartMicros":0,"vision":true}]})");
}

TEST(TurnUsageEvent, KeysInOrderAndANegativeBalanceKeepsItsSign) {
    EXPECT_EQ((TurnUsage{"p1", 1200, -350}).serialize(),
              R"({"projectId":"p1","chargedMicros":1200,"balanceMicros":-350})");
}

TEST(TurnCostReply, Zero) {
    std::string out;
    // An empty initialiser gives zero for both amounts, and zeros are written rather than left
    // out.
    TurnCost{}.serialize(out);
    EXPECT_EQ(out, R"({"chargedMicros":0,"balanceMicros":0})");
    // Emptied so that the second comparison holds whether serialize appends to the text or
    // replaces it.
    out.clear();
    TurnCost{25000, -1}.serialize(out);
    EXPECT_EQ(out, R"({"chargedMicros":25000,"balanceMicros":-1})");
}

}  // namespace
}  // namespace quillmere::records

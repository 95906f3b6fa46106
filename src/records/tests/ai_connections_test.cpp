// The AI connection records and the provider: reading from parsed values with their messages,
// and the written forms.
#include <gtest/gtest.h>

#include "records/settings.hpp"
#include "support.hpp"

namespace quillmere::records {
namespace {

using testing::parse;

// Runs small JSON texts through the readers of the connection records and the provider, and
// compares a single string: the record written again, or the reader's message. The helpers byok,
// local and provider turn a text into that string, and the parameterised suites feed them rows of
// ConnectionCase. The first two put the record into a Settings object, write that and cut their
// part out, so they depend on the order of the settings' keys. The plain tests at the end of each
// topic cover the lenient reader and the rule for connection names.
std::string byok(std::string_view json) {
    auto c = byok_connection_from_value(parse(json));
    if (!c) return c.error();
    Settings settings;
    // One entry only, so the text between the list's brackets is exactly one record, without a
    // separating comma.
    settings.byok = {*c};
    const std::string text = *Settings::to_json(settings);
    // The 8 is the length of the searched text, which puts `from` just past the opening bracket.
    // The cut ends where the list closes before "local", so it holds only while that key is
    // written right after "byok".
    const auto from = text.find("\"byok\":[") + 8;
    return text.substr(from, text.find("],\"local\"") - from);
}

// Works as byok does, but the settings hold a single object here, so the cut keeps its braces and
// has no brackets to drop.
std::string local(std::string_view json) {
    auto c = local_connection_from_value(parse(json));
    if (!c) return c.error();
    Settings settings;
    settings.local = *c;
    const std::string text = *Settings::to_json(settings);
    // The colon belongs to the searched text, 8 characters in all, so the word "local" standing as
    // a value does not match. The cut relies on "ams" being the next key written.
    const auto from = text.find("\"local\":") + 8;
    return text.substr(from, text.find(",\"ams\"") - from);
}

std::string provider(std::string_view json) {
    auto p = AiProvider::deserialize(parse(json));
    if (!p) return p.error();
    std::string out;
    // The provider writes itself into the string, so nothing has to be cut out of a settings text.
    p->write(out);
    return out;
}

// The views point at string literals, which outlive the test run; a row built from a temporary
// string would dangle.
struct ConnectionCase {
    std::string_view name;
    std::string_view json;
    std::string_view result;  // the record written again, or the failure
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConnectionCase. It shows the row's name in a failure, which matters because the suites pass no
// name generator and their tests are numbered by position.
void PrintTo(const ConnectionCase& row, std::ostream* os) {
    *os << row.name;
}

class Byok : public ::testing::TestWithParam<ConnectionCase> {};
TEST_P(Byok, ReadsAndWrites) {
    // Success and failure share one comparison, so a row that should fail also catches a reader
    // that wrongly accepts its text.
    EXPECT_EQ(byok(GetParam().json), GetParam().result);
}

// Output follows the table's order whatever the input's order. An absent `type` becomes "openai",
// but a null one fails, unlike a null `preset`. Arrays fill keys by position: `["n"]` lacks
// `baseUrl`, the first key that must be there, and the three keys before it give "invalid length
// 3". Thirteen elements are one more than the 12 keys. Present values are judged before missing
// ones, so `{"baseUrl":3}` complains of the 3 and not of `name`. 18446744073709551615 is 2^64-1,
// beyond the i64 maximum of 2^63-1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Byok,
    ::testing::Values(
        ConnectionCase{"required keys only", R"({"model":"m","baseUrl":"https://a","name":"n"})",
                       R"({"name":"n","type":"openai","baseUrl":"https://a","model":"m"})"},
        ConnectionCase{
            "every key in order",
            R"({"maxOutputTokens":9,"maxPromptTokens":-8,"vision":false,"effort":"high","azureApiVersion":"2024","modelId":"id","model":"m","wireApi":"responses","baseUrl":"https://a","type":"azure","preset":"azure","name":"n"})",
            R"({"name":"n","preset":"azure","type":"azure","baseUrl":"https://a","wireApi":"responses","model":"m","modelId":"id","azureApiVersion":"2024","effort":"high","vision":false,"maxPromptTokens":-8,"maxOutputTokens":9})"},
        ConnectionCase{
            "nulls read as absent",
            R"({"name":"n","baseUrl":"b","model":"m","preset":null,"wireApi":null,"vision":null,"maxPromptTokens":null})",
            R"({"name":"n","type":"openai","baseUrl":"b","model":"m"})"},
        ConnectionCase{"nothing trimmed",
                       R"({"name":"","type":" OpenAI ","baseUrl":"b","model":"m"})",
                       R"({"name":"","type":" OpenAI ","baseUrl":"b","model":"m"})"},
        ConnectionCase{
            "extra keys skipped",
            R"({"hasKey":true,"kind":"byok","name":"n","baseUrl":"b","model":"m","x":{"y":[1]}})",
            R"({"name":"n","type":"openai","baseUrl":"b","model":"m"})"},
        ConnectionCase{
            "zero and negative limits read",
            R"({"name":"n","baseUrl":"b","model":"m","maxOutputTokens":0,"maxPromptTokens":-5})",
            R"({"name":"n","type":"openai","baseUrl":"b","model":"m","maxPromptTokens":-5,"maxOutputTokens":0})"},
        ConnectionCase{"a repeated key keeps its last value",
                       R"({"name":"a","baseUrl":"b","model":"m","name":"z"})",
                       R"({"name":"z","type":"openai","baseUrl":"b","model":"m"})"},
        ConnectionCase{"array form", R"(["n",null,"azure","b",null,"m"])",
                       R"({"name":"n","type":"azure","baseUrl":"b","model":"m"})"},
        ConnectionCase{"type null", R"({"name":"n","type":null,"baseUrl":"b","model":"m"})",
                       "invalid type: null, expected a string"},
        ConnectionCase{"limit with a fraction",
                       R"({"name":"n","baseUrl":"b","model":"m","maxOutputTokens":1.5})",
                       "invalid type: floating point `1.5`, expected i64"},
        ConnectionCase{
            "limit beyond i64",
            R"({"name":"n","baseUrl":"b","model":"m","maxOutputTokens":18446744073709551615})",
            "invalid value: integer `18446744073709551615`, expected i64"},
        ConnectionCase{"limit a string",
                       R"({"name":"n","baseUrl":"b","model":"m","maxPromptTokens":"5"})",
                       "invalid type: string \"5\", expected i64"},
        ConnectionCase{"vision a number", R"({"name":"n","baseUrl":"b","model":"m","vision":1})",
                       "invalid type: integer `1`, expected a boolean"},
        ConnectionCase{"missing model", R"({"name":"n","baseUrl":"b"})", "missing field `model`"},
        ConnectionCase{"missing name first", R"({})", "missing field `name`"},
        ConnectionCase{"a bad key before a missing one", R"({"baseUrl":3})",
                       "invalid type: integer `3`, expected a string"},
        ConnectionCase{"not a record", "true",
                       "invalid type: boolean `true`, expected struct ByokConnection"},
        ConnectionCase{"null", "null", "invalid type: null, expected struct ByokConnection"},
        ConnectionCase{"short array names the first required key missing", R"(["n"])",
                       "invalid length 3, expected struct ByokConnection with 12 elements"},
        ConnectionCase{"long array",
                       R"(["n",null,"openai","b",null,"m",null,null,null,null,null,null,1])",
                       "invalid length 13, expected fewer elements in array"}));

class Local : public ::testing::TestWithParam<ConnectionCase> {};
TEST_P(Local, ReadsAndWrites) {
    // The same comparison as for Byok, through the helper that cuts out the "local" object.
    EXPECT_EQ(local(GetParam().json), GetParam().result);
}

// `server` has no default, so leaving it out fails, yet an unknown word such as "vllm" is read as
// "custom". The word may also come as the only key of an object with a null value, while a number
// is refused. In the short array `model` is missing at index 2, hence "invalid length 2". The last
// row gives five of seven elements: the null leaves `wireApi` out, false fills `vision`, and the
// two limits after it may be absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, Local,
    ::testing::Values(
        ConnectionCase{"required keys", R"({"model":"m","baseUrl":"b","server":"lm-studio"})",
                       R"({"server":"lm-studio","baseUrl":"b","model":"m"})"},
        ConnectionCase{
            "every key",
            R"({"server":"llama-cpp","baseUrl":"b","model":"m","wireApi":"completions","vision":true,"maxPromptTokens":1,"maxOutputTokens":2})",
            R"({"server":"llama-cpp","baseUrl":"b","model":"m","wireApi":"completions","vision":true,"maxPromptTokens":1,"maxOutputTokens":2})"},
        ConnectionCase{"unknown server is custom", R"({"server":"vllm","baseUrl":"b","model":"m"})",
                       R"({"server":"custom","baseUrl":"b","model":"m"})"},
        ConnectionCase{"server as a one-word object",
                       R"({"server":{"foundry-local":null},"baseUrl":"b","model":"m"})",
                       R"({"server":"foundry-local","baseUrl":"b","model":"m"})"},
        ConnectionCase{"server a number", R"({"server":3,"baseUrl":"b","model":"m"})",
                       "invalid type: integer `3`, expected string or map"},
        ConnectionCase{"missing server", R"({"baseUrl":"b","model":"m"})",
                       "missing field `server`"},
        ConnectionCase{"missing model after server", R"({"server":"ollama","baseUrl":"b"})",
                       "missing field `model`"},
        ConnectionCase{"short array", R"(["ollama","b"])",
                       "invalid length 2, expected struct LocalConnection with 7 elements"},
        ConnectionCase{"array form", R"(["ollama","b","m",null,false])",
                       R"({"server":"ollama","baseUrl":"b","model":"m","vision":false})"}));

// Two layers are tested: value() takes the outer result, which holds for JSON that parses, and
// what lies inside is empty unless a full connection was read.
TEST(LenientLocal, NoneForEverythingButAConnection) {
    EXPECT_FALSE(lenient_local_connection("null").value());
    // Missing required keys give none here, where the strict reader used by local() would answer
    // with a message.
    EXPECT_FALSE(lenient_local_connection("{}").value());
    EXPECT_FALSE(lenient_local_connection(R"("ollama")").value());
    EXPECT_TRUE(
        lenient_local_connection(R"({"server":"ollama","baseUrl":"b","model":"m"})").value());
    // Only text that does not parse reaches the outer failure, and the message carries its place:
    // the single byte read is column 1.
    EXPECT_EQ(testing::failure(lenient_local_connection("{")),
              "EOF while parsing an object at line 1 column 1");
}

class Providers : public ::testing::TestWithParam<ConnectionCase> {};
TEST_P(Providers, ReadsAndWrites) {
    EXPECT_EQ(provider(GetParam().json), GetParam().result);
}

// `kind` may stand anywhere in the input but is written first. In the array form the first element
// is the tag and the rest fill the alternative's keys, so `["vintrel","pro"]` sets `tier`. A null
// `type` is quoted as "unit value" here and as "null" in the Byok cases, because a tagged
// variant's keys are read as buffered content; the null given for the whole provider is still
// quoted "null".
INSTANTIATE_TEST_SUITE_P(
    Cases, Providers,
    ::testing::Values(
        ConnectionCase{"vintrel", R"({"tier":"fast","kind":"vintrel"})",
                       R"({"kind":"vintrel","tier":"fast"})"},
        ConnectionCase{"copilot without model", R"({"kind":"copilot"})", R"({"kind":"copilot"})"},
        ConnectionCase{"copilot", R"({"kind":"copilot","effort":"low","model":"gpt-5"})",
                       R"({"kind":"copilot","model":"gpt-5","effort":"low"})"},
        ConnectionCase{"byok",
                       R"({"kind":"byok","name":"n","baseUrl":"b","model":"m","hasKey":true})",
                       R"({"kind":"byok","name":"n","type":"openai","baseUrl":"b","model":"m"})"},
        ConnectionCase{"local", R"({"kind":"local","server":"ollama","baseUrl":"b","model":"m"})",
                       R"({"kind":"local","server":"ollama","baseUrl":"b","model":"m"})"},
        ConnectionCase{"array form", R"(["vintrel","pro"])", R"({"kind":"vintrel","tier":"pro"})"},
        ConnectionCase{
            "unknown kind", R"({"kind":"openai"})",
            "unknown variant `openai`, expected one of `vintrel`, `copilot`, `byok`, `local`"},
        ConnectionCase{"no kind", R"({"tier":"x"})", "missing field `kind`"},
        ConnectionCase{"vintrel without tier", R"({"kind":"vintrel"})", "missing field `tier`"},
        ConnectionCase{"byok type null, quoted as buffered content",
                       R"({"kind":"byok","name":"n","baseUrl":"b","model":"m","type":null})",
                       "invalid type: unit value, expected a string"},
        ConnectionCase{"null", "null",
                       "invalid type: null, expected internally tagged enum AiProvider"}));

TEST(ConnectionNames, TheNameRule) {
    EXPECT_TRUE(is_valid_connection_name("work-2_x"));
    // Spaces around the name do not count against it, but one inside does, as "my work" below
    // shows.
    EXPECT_TRUE(is_valid_connection_name("  work  "));
    // The longest name allowed: 64 characters pass and 65 fail, so a change to either line moves
    // the limit.
    EXPECT_TRUE(is_valid_connection_name(std::string(64, 'a')));
    EXPECT_FALSE(is_valid_connection_name(std::string(65, 'a')));
    EXPECT_FALSE(is_valid_connection_name(""));
    // Nothing is left once the outer spaces are set aside, so this fails like the empty name.
    EXPECT_FALSE(is_valid_connection_name("   "));
    EXPECT_FALSE(is_valid_connection_name("my work"));
    // The two escaped bytes are one accented letter in UTF-8; letters outside ASCII are refused
    // even though the name is short.
    EXPECT_FALSE(is_valid_connection_name("caf\xc3\xa9"));
}

}  // namespace
}  // namespace quillmere::records

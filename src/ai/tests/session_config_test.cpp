/*
 * Pins the exact JSON parameters with which a session is created or resumed for four kinds of
 * connection. Small builders make the connection records and the session settings, the setup
 * functions turn a record into a ProviderSetup, and the golden suite writes both configurations
 * and compares them as text, so key order and left-out keys count as much as values. The expected
 * text is glued together from a shared start, a part fixed for the kind and an ending for create
 * or resume. A change in settings() therefore has to be repeated in the shared start. Two plain
 * tests cover model slugs and the fallbacks.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ai/session_config.hpp"

namespace quillmere::ai {
namespace {

namespace json = tl::json;

// Outer blanks are trimmed, while letters, digits, dots, underscores and hyphens stay and other
// characters become hyphens: "  gpt-4o mini " gives "gpt-4o-mini". The two-byte è gives one
// hyphen, not two. A result with nothing but hyphens, or an empty one, falls back to "model", yet
// "/a/" keeps its outer hyphens because a letter is left.
TEST(ModelSlug, KeepsSafeCharactersAndFallsBack) {
    struct Row {
        const char* model;
        const char* slug;
    };
    const Row rows[] = {
        {"  gpt-4o mini ", "gpt-4o-mini"}, {"llama3:8b", "llama3-8b"}, {"///", "model"},
        {"/a/", "-a-"}, {"Qwen2.5_Coder.Q4", "Qwen2.5_Coder.Q4"}, {"mod\u00e8le", "mod-le"},
        {"", "model"}, {"--", "model"},
    };
    for (const auto& row : rows) EXPECT_EQ(model_slug(row.model), row.slug) << '"' << row.model << '"';
    // The comparison ignores case but does not trim, so "auto " with its blank is an ordinary
    // model name.
    EXPECT_TRUE(is_auto_model("AuTo"));
    EXPECT_FALSE(is_auto_model("auto "));
    EXPECT_FALSE(is_auto_model("autos"));
}

// The blanks around the name, address and model are deliberate: the golden text expects them gone.
// The blank inside "gpt-4o mini" has to survive in wireModel, which goes to the provider, while
// the id becomes the slug "gpt-4o-mini".
records::ByokConnection openai_connection() {
    records::ByokConnection c;
    c.name = " work ";
    c.type = "openai";
    c.baseUrl = " https://api.example/v1 ";
    c.model = " gpt-4o mini ";
    c.effort = "high";
    c.maxPromptTokens = 120000;
    return c;
}

// The values here come back literally in common_start, so the two must be edited together.
SessionSettings settings() {
    SessionSettings s;
    s.session_id = "5f1d2e3c-4b5a-4678-9abc-def012345678";
    s.working_directory = "/data/agent-work";
    // The parse result is dereferenced unchecked, so the schema literal must stay valid JSON.
    s.tools = {ToolDefinition{"get_model", "Reads the design.", *json::parse(R"({"type":"object"})")}};
    s.available_tools = {"get_model"};
    s.system_prompt = "You design models.";
    // These names come out under disabledMcpServers: listing a server here switches it off for the
    // session.
    s.mcp_servers = {"github", "playwright"};
    return s;
}

// Opens the JSON object and ends in a comma, so the next part must begin with a key. The fixed
// parts end in a comma too, and the closing brace comes with the create or resume ending.
constexpr const char* common_start =
    R"({"sessionId":"5f1d2e3c-4b5a-4678-9abc-def012345678","clientName":"quillmere",)"
    R"("workingDirectory":"/data/agent-work","systemMessage":{"mode":"customize",)"
    R"("sections":{"environment_context":{"action":"remove"}},"content":"You design models."},)"
    R"("tools":[{"name":"get_model","description":"Reads the design.","parameters":{"type":"object"}}],)"
    R"("availableTools":["get_model"],"disabledMcpServers":["github","playwright"],)"
    R"("requestPermission":true,"streaming":true,)";

// The golden parameters of each engine kind, created and resumed.
struct GoldenCase {
    // Also serves as the suffix of the test's name, so it must be unique and hold nothing but
    // letters, digits and underscores.
    const char* name;
    ProviderSetup setup;
    const char* fixed;   // the runtime options fixed for the kind, after the common start
    const char* create;  // after those
    // Equal to create for the byok, local and vintrel cases. Only Copilot differs, because its
    // resumed session leaves out the model and sets defaultProvider to null.
    const char* resume;
};
// GoogleTest finds this by argument-dependent lookup and prints the short name in place of the raw
// bytes of the struct.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }
class Golden : public ::testing::TestWithParam<GoldenCase> {};
TEST_P(Golden, SessionParameters) {
    EXPECT_EQ(json::write(new_session_config(settings(), GetParam().setup)),
              std::string(common_start) + GetParam().fixed + GetParam().create);
    // The false asks for a plain resume. With true a Copilot session names its model again, which
    // the last test checks.
    EXPECT_EQ(json::write(resume_session_config(settings(), GetParam().setup, false)),
              std::string(common_start) + GetParam().fixed + GetParam().resume);
}

// The blank after the address is trimmed but its final slash is kept. No key and no effort are
// set, so the golden text has neither apiKey nor reasoningEffort.
records::LocalConnection ollama() {
    records::LocalConnection c;
    c.server = records::LocalServer::Ollama;
    c.baseUrl = "http://127.0.0.1:11434/v1/ ";
    c.model = "llama3:8b";
    c.vision = false;
    return c;
}

// The id and the model go to different places: "smart" becomes both id and wireModel, and
// "gpt-6.2-astra" appears only as modelId.
vintrel::Tier smart_tier() {
    vintrel::Tier t;
    t.id = "smart";
    t.name = "Smart";
    t.model = "gpt-6.2-astra";
    t.reasoning_effort = "high";
    t.vision = true;
    t.max_prompt_tokens = 260000;
    t.max_output_tokens = 32000;
    return t;
}

// The efforts lack "xhigh" on purpose: the Copilot case asks for it and must get "high", which
// this model does offer.
ModelInfo gpt5() {
    ModelInfo m;
    m.id = "gpt-5";
    m.name = "GPT-5";
    m.efforts = {"low", "high"};
    return m;
}

// Builds the hosted setup in two steps, as a turn does: first the provider with its product
// headers, then the header that names the turn. The base address gains "/v1" on the way.
ProviderSetup vintrel_turn() {
    vintrel::ServiceConfig service;
    service.api_base = "https://api.vintrel.example";
    service.web_base = "https://vintrel.example";
    // The return type must be spelled out, since a coroutine lambda can't deduce it. The token
    // itself must not show in the parameters, where the provider is reduced to
    // hasBearerTokenProvider.
    BearerTokenProvider bearer = []() -> boost::asio::awaitable<std::expected<std::string, std::string>> {
        co_return "id-token";
    };
    auto setup = vintrel_setup(service, {{"X-Vintrel-App-Version", "1.2.3"}, {"X-Vintrel-Product", "quillmere"}},
                               bearer, smart_tier());
    return with_turn_header(std::move(setup), "turn-7");
}

// Copilot keeps telemetry on and has no remoteSession key; the other three turn both off. Those
// three name their model as provider, slash, slug: "llama3:8b" on "local" becomes
// "local/llama3-8b", with the original spelling kept in wireModel. The padded key " sk-test " must
// come out trimmed.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Golden,
    ::testing::Values(
        GoldenCase{"copilot",
                   copilot_setup(records::CopilotProvider{"gpt-5", "xhigh"},
                                 {gpt5()}),
                   R"("enableSessionTelemetry":true,"embeddingCacheStorage":"in-memory","enableSessionStore":false,)",
                   R"("reasoningEffort":"high","model":"gpt-5"})",
                   // A resumed Copilot session keeps its model and leaves a custom provider.
                   R"("reasoningEffort":"high","defaultProvider":null})"},
        GoldenCase{"byok", byok_setup(openai_connection(), std::string_view(" sk-test ")),
                   R"("enableSessionTelemetry":false,"remoteSession":"off","embeddingCacheStorage":"in-memory","enableSessionStore":false,)",
                   R"("reasoningEffort":"high","providers":[{"name":"work","type":"openai","baseUrl":"https://api.example/v1",)"
                   R"("apiKey":"sk-test"}],"models":[{"id":"gpt-4o-mini","provider":"work","wireModel":"gpt-4o mini",)"
                   R"("maxPromptTokens":120000,"capabilities":{"supports":{"toolCalls":true,"vision":true}}}],)"
                   R"("defaultProvider":"work","model":"work/gpt-4o-mini"})",
                   R"("reasoningEffort":"high","providers":[{"name":"work","type":"openai","baseUrl":"https://api.example/v1",)"
                   R"("apiKey":"sk-test"}],"models":[{"id":"gpt-4o-mini","provider":"work","wireModel":"gpt-4o mini",)"
                   R"("maxPromptTokens":120000,"capabilities":{"supports":{"toolCalls":true,"vision":true}}}],)"
                   R"("defaultProvider":"work","model":"work/gpt-4o-mini"})"},
        GoldenCase{"local", local_setup(ollama()),
                   R"("enableSessionTelemetry":false,"remoteSession":"off","embeddingCacheStorage":"in-memory","enableSessionStore":false,)",
                   R"("providers":[{"name":"local","type":"openai","baseUrl":"http://127.0.0.1:11434/v1/","modelProvider":"ollama"}],)"
                   R"("models":[{"id":"llama3-8b","provider":"local","wireModel":"llama3:8b",)"
                   R"("capabilities":{"supports":{"toolCalls":true,"vision":false}}}],"defaultProvider":"local","model":"local/llama3-8b"})",
                   R"("providers":[{"name":"local","type":"openai","baseUrl":"http://127.0.0.1:11434/v1/","modelProvider":"ollama"}],)"
                   R"("models":[{"id":"llama3-8b","provider":"local","wireModel":"llama3:8b",)"
                   R"("capabilities":{"supports":{"toolCalls":true,"vision":false}}}],"defaultProvider":"local","model":"local/llama3-8b"})"},
        GoldenCase{"vintrel", vintrel_turn(),
                   R"("enableSessionTelemetry":false,"remoteSession":"off","embeddingCacheStorage":"in-memory","enableSessionStore":false,)",
                   R"("reasoningEffort":"high","providers":[{"name":"vintrel","type":"openai","wireApi":"responses",)"
                   R"("baseUrl":"https://api.vintrel.example/v1","headers":{"X-Vintrel-App-Version":"1.2.3",)"
                   R"("X-Vintrel-Product":"quillmere","X-Vintrel-Turn":"turn-7"},"hasBearerTokenProvider":true}],)"
                   R"("models":[{"id":"smart","provider":"vintrel","wireModel":"smart","modelId":"gpt-6.2-astra","name":"Smart",)"
                   R"("maxPromptTokens":260000,"maxOutputTokens":32000,"capabilities":{"supports":{"toolCalls":true,"vision":true}}}],)"
                   R"("defaultProvider":"vintrel","model":"vintrel/smart"})",
                   R"("reasoningEffort":"high","providers":[{"name":"vintrel","type":"openai","wireApi":"responses",)"
                   R"("baseUrl":"https://api.vintrel.example/v1","headers":{"X-Vintrel-App-Version":"1.2.3",)"
                   R"("X-Vintrel-Product":"quillmere","X-Vintrel-Turn":"turn-7"},"hasBearerTokenProvider":true}],)"
                   R"("models":[{"id":"smart","provider":"vintrel","wireModel":"smart","modelId":"gpt-6.2-astra","name":"Smart",)"
                   R"("maxPromptTokens":260000,"maxOutputTokens":32000,"capabilities":{"supports":{"toolCalls":true,"vision":true}}}],)"
                   R"("defaultProvider":"vintrel","model":"vintrel/smart"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProviderSetups, FallBacksAndFlags) {
    auto c = openai_connection();
    // A name with a blank inside can't be used as a provider name, so "byok" replaces it in the
    // provider entry and in front of the model's slash alike.
    c.name = "has space";
    c.vision.reset();
    // A key made of blanks counts as no key at all, so api_key is empty rather than an empty
    // string.
    auto blank_key = byok_setup(c, std::string_view("   "));
    EXPECT_EQ(blank_key.model, "byok/gpt-4o-mini");
    EXPECT_EQ(blank_key.providers.at(0).name, "byok");
    EXPECT_EQ(blank_key.providers.at(0).api_key, std::nullopt);
    EXPECT_TRUE(blank_key.vision);
    EXPECT_EQ(blank_key.kind, EngineKind::Byok);

    auto tier = smart_tier();
    // An empty effort becomes no effort, which keeps reasoningEffort from being written with an
    // empty value.
    tier.reasoning_effort = "";
    auto hosted = vintrel_setup({}, {}, nullptr, tier);
    EXPECT_EQ(hosted.effort, std::nullopt);
    EXPECT_TRUE(hosted.service.has_value());
    EXPECT_EQ(hosted.headers.size(), 0u);
    EXPECT_EQ(vintrel_turn().headers.at("X-Vintrel-Turn"), "turn-7");

    // A Copilot session resumed to register its tools again names its model.
    auto copilot = copilot_setup(records::CopilotProvider{}, {});
    // With no model chosen and no model list to check against, the setup falls back to "auto".
    EXPECT_EQ(copilot.model, "auto");
    auto again = resume_session_config(settings(), copilot, true);
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(again.find("model"), nullptr);
    EXPECT_EQ(again.find("model")->as_string(), "auto");
    // Without a prompt the content key is left out, but the environment_context section is still
    // removed.
    EXPECT_EQ(json::write(system_message_config(std::nullopt)),
              R"({"mode":"customize","sections":{"environment_context":{"action":"remove"}}})");
}

}  // namespace
}  // namespace quillmere::ai

#include <gtest/gtest.h>
#include "test-support/missing.hpp"

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ai/provider_checks.hpp"
#include "tl-http/testing/node_url.hpp"

namespace quillmere::ai {
namespace {

using records::AiProvider;
using records::ByokConnection;
using records::LocalConnection;

ByokConnection good_connection() {
    ByokConnection c{};
    c.name = "work";
    c.type = "openai";
    c.baseUrl = "https://api.example.com/v1";
    c.model = "gpt-5";
    return c;
}

struct ByokRow {
    const char* name;
    std::function<void(ByokConnection&)> change;
    const char* sentence;  // empty: accepted
    std::function<void(const ByokConnection&)> check = nullptr;
};
void PrintTo(const ByokRow& row, std::ostream* os) { *os << row.name; }

const std::string name_sentence = "Name the connection with letters, digits, - and _ (up to 64).";
const std::string https_sentence = "Use the provider's https address.";
const std::string model_sentence = "Name the model (or Azure deployment) to use.";
const std::string limits_sentence = "Token limits must be positive.";

const std::vector<ByokRow> byok_rows = {
    {"name with blanks around", [](auto& c) { c.name = "  work  "; }, "", [](auto& c) { EXPECT_EQ(c.name, "work"); }},
    {"name with a blank inside", [](auto& c) { c.name = "my work"; }, name_sentence.c_str()},
    {"name with a dot", [](auto& c) { c.name = "my.work"; }, name_sentence.c_str()},
    {"empty name", [](auto& c) { c.name = ""; }, name_sentence.c_str()},
    {"name of 65", [](auto& c) { c.name = std::string(65, 'a'); }, name_sentence.c_str()},
    {"name of 64", [](auto& c) { c.name = std::string(64, 'a'); }, ""},
    {"type in capitals", [](auto& c) { c.type = " OpenAI "; }, "", [](auto& c) { EXPECT_EQ(c.type, "openai"); }},
    {"type foundry", [](auto& c) { c.type = "foundry"; }, "The provider type is openai, azure or anthropic."},
    {"a bad name and a bad type", [](auto& c) { c.name = "a b"; c.type = "x"; }, name_sentence.c_str()},
    {"empty address", [](auto& c) { c.baseUrl = ""; }, "`` isn't a web address."},
    {"host name, port and path without a scheme", [](auto& c) { c.baseUrl = "host:8080/v1"; }, https_sentence.c_str()},
    {"IPv4 address, port and path without a scheme", [](auto& c) { c.baseUrl = "127.0.0.1:8080/v1"; },
     "`127.0.0.1:8080/v1` isn't a web address."},
    {"http on 127.0.0.1 with a port", [](auto& c) { c.baseUrl = "http://127.0.0.1:8080/v1"; }, ""},
    {"http on localhost", [](auto& c) { c.baseUrl = "http://LocalHost/v1"; }, ""},
    {"http on [::1]", [](auto& c) { c.baseUrl = "http://[::1]:9/v1"; }, ""},
    {"http on another host", [](auto& c) { c.baseUrl = "http://api.example.com/v1"; }, https_sentence.c_str()},
    {"ftp", [](auto& c) { c.baseUrl = "ftp://api.example.com/v1"; }, https_sentence.c_str()},
    {"the preset's placeholder", [](auto& c) { c.baseUrl = "https://<resource>.openai.azure.com"; },
     "Fill in your resource's name in the address."},
    {"trailing slashes", [](auto& c) { c.baseUrl = " https://api.example.com/v1// "; }, "",
     [](auto& c) { EXPECT_EQ(c.baseUrl, "https://api.example.com/v1"); }},
    {"model of 200 bytes", [](auto& c) { c.model = std::string(200, 'm'); }, ""},
    {"model of 201 bytes", [](auto& c) { c.model = std::string(201, 'm'); }, model_sentence.c_str()},
    {"model with the placeholder", [](auto& c) { c.model = "<deployment>"; }, model_sentence.c_str()},
    {"model of blanks", [](auto& c) { c.model = "  "; }, model_sentence.c_str()},
    {"wire API with blanks", [](auto& c) { c.wireApi = " responses "; }, "",
     [](auto& c) { EXPECT_EQ(c.wireApi, "responses"); }},
    {"wire API with a capital", [](auto& c) { c.wireApi = "Responses"; }, "The API is completions or responses."},
    {"empty wire API", [](auto& c) { c.wireApi = "  "; }, "", [](auto& c) { EXPECT_FALSE(c.wireApi); }},
    {"Azure version on openai", [](auto& c) { c.azureApiVersion = "2024-10-21"; }, "",
     [](auto& c) { EXPECT_FALSE(c.azureApiVersion); }},
    {"Azure version on azure", [](auto& c) { c.type = "Azure"; c.azureApiVersion = " 2024-10-21 "; }, "",
     [](auto& c) { EXPECT_EQ(c.azureApiVersion, "2024-10-21"); }},
    {"empty optional texts", [](auto& c) { c.modelId = " "; c.effort = ""; }, "",
     [](auto& c) { EXPECT_FALSE(c.modelId); EXPECT_FALSE(c.effort); }},
    {"prompt limit 0", [](auto& c) { c.maxPromptTokens = 0; }, limits_sentence.c_str()},
    {"negative output limit", [](auto& c) { c.maxOutputTokens = -5; }, limits_sentence.c_str()},
    {"positive limits", [](auto& c) { c.maxPromptTokens = 1; c.maxOutputTokens = 9; }, ""},
    {"preset and vision untouched", [](auto& c) { c.preset = " azure "; c.vision = false; }, "",
     [](auto& c) { EXPECT_EQ(c.preset, " azure "); EXPECT_EQ(c.vision, false); }},
};

struct ByokChecks : ::testing::TestWithParam<ByokRow> {};

TEST_P(ByokChecks, AnswerTheCleanedConnectionOrTheFirstRulesSentence) {
    ByokConnection c = good_connection();
    GetParam().change(c);
    auto checked = validate_byok_connection(c);
    if (*GetParam().sentence) {
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), GetParam().sentence);
        return;
    }
    ASSERT_TRUE(checked) << checked.error();
    if (GetParam().check) GetParam().check(*checked);
}
INSTANTIATE_TEST_SUITE_P(Table, ByokChecks, ::testing::ValuesIn(byok_rows));

TEST(LocalChecks, AllowAnyHttpAndKeepWhatTheyDoNotCheck) {
    LocalConnection c{};
    c.server = records::LocalServer::Ollama;
    c.baseUrl = "  http://gpu-box:11434/v1/ ";
    c.model = " llama3 ";
    c.wireApi = "whatever";
    c.maxPromptTokens = 0;
    c.maxOutputTokens = -1;
    auto checked = normalized(c);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->baseUrl, "http://gpu-box:11434/v1");
    EXPECT_EQ(checked->model, "llama3");
    EXPECT_EQ(checked->wireApi, "whatever");
    EXPECT_EQ(checked->maxPromptTokens, 0);
    EXPECT_EQ(checked->maxOutputTokens, -1);

    c.baseUrl = "not an address";
    EXPECT_EQ(normalized(c).error(), "`not an address` isn't a web address.");
    c.baseUrl = "http://localhost:1234/v1";
    c.model = std::string(201, 'm');
    EXPECT_EQ(normalized(c).error(), "Choose the model the server should run.");
    c.model = "<placeholder>";
    EXPECT_TRUE(normalized(c));
}

TEST(ProviderChecks, CleanTiersAndCopilotOptions) {
    auto tier = [](std::string t) -> std::string {
        auto out = normalized(AiProvider{records::VintrelProvider{std::move(t)}});
        return out ? std::get<records::VintrelProvider>(out->value).tier : "! " + out.error();
    };
    EXPECT_EQ(tier("  Smart-2 "), "smart-2");
    for (std::string bad : std::vector<std::string>{"", "fast_one", "a b", std::string(33, 'a'), "caf\xc3\xa9"})
        EXPECT_EQ(tier(bad), "! Choose one of Vintrel AI's tiers.") << bad;
    EXPECT_EQ(tier(std::string(32, 'a')), std::string(32, 'a'));

    auto copilot = [](std::optional<std::string> model, std::optional<std::string> effort) {
        auto out = normalized(AiProvider{records::CopilotProvider{std::move(model), std::move(effort)}});
        return std::get<records::CopilotProvider>(out->value);
    };
    EXPECT_FALSE(copilot(" auto ", std::nullopt).model);
    EXPECT_EQ(copilot("Auto", std::nullopt).model, "Auto");
    EXPECT_FALSE(copilot(std::string(101, 'm'), std::nullopt).model);
    EXPECT_EQ(copilot(" gpt-5 ", " high ").effort, "high");
    EXPECT_FALSE(copilot(std::nullopt, std::string(101, 'e')).effort);
    EXPECT_FALSE(copilot(std::nullopt, "  ").effort);
}

// Addresses that try to pass plain http off as this computer, and the forms of this
// computer's own addresses. "" is accepted.
struct AddressRow {
    const char* address;
    const char* sentence;
};
void PrintTo(const AddressRow& row, std::ostream* os) { *os << row.address; }

const std::string userinfo_sentence = "Take the user name and password (the part before \"@\") out of the address.";

const AddressRow plain_http_rows[] = {
    // A user name in front of the real host: libcurl sends the request to attacker.test.
    {"http://127.0.0.1\\@attacker.test:8080/v1", userinfo_sentence.c_str()},
    {"http://127.0.0.1@attacker.test/v1", userinfo_sentence.c_str()},
    {"http://127.0.0.1:8080@attacker.test/v1", userinfo_sentence.c_str()},
    {"https://127.0.0.1\\@attacker.test/v1", userinfo_sentence.c_str()},
    {"http://attacker.test@127.0.0.1/v1", userinfo_sentence.c_str()},
    {"http://:sk-key@localhost/v1", userinfo_sentence.c_str()},
    {"https://user:pass@api.example.com/v1", userinfo_sentence.c_str()},
    {"http://127.0.0.1%40attacker.test/v1", "`http://127.0.0.1%40attacker.test/v1` isn't a web address."},
    {"http:\\\\attacker.test\\@127.0.0.1/v1", "`http:\\\\attacker.test\\@127.0.0.1/v1` isn't a web address."},
    {"http://attacker.test#@127.0.0.1", https_sentence.c_str()},
    {"http://127.0.0.1#@attacker.test", ""},
    // IPv4 written in decimal, hexadecimal and octal.
    {"http://2130706433:8080/v1", ""},
    {"http://0x7f000001/v1", ""},
    {"http://0x7f.1/v1", ""},
    {"http://0177.0.0.1/v1", ""},
    {"http://3232235777/v1", https_sentence.c_str()},
    {"http://0xc0a80101/v1", https_sentence.c_str()},
    {"http://127.0.0.1.attacker.test/v1", https_sentence.c_str()},
    // IPv6.
    {"http://[::1]:8080/v1", ""},
    {"http://[0:0:0:0:0:0:0:1]/v1", ""},
    {"http://[::ffff:127.0.0.1]/v1", https_sentence.c_str()},
    {"http://[::1%25lo]/v1", https_sentence.c_str()},
    {"http://[::2]/v1", https_sentence.c_str()},
    // Trailing dots are looked up by name, so they may lead anywhere.
    {"http://127.0.0.1./v1", https_sentence.c_str()},
    {"http://localhost./v1", https_sentence.c_str()},
    // Upper case.
    {"HTTP://LOCALHOST:1234/v1", ""},
    {"http://LOCALHOST.attacker.test/v1", https_sentence.c_str()},
    {"http://localhost.attacker.test/v1", https_sentence.c_str()},
};

struct PlainHttp : ::testing::TestWithParam<AddressRow> {};

TEST_P(PlainHttp, GoesOnlyToThisComputerAndNeverThroughAUserName) {
    auto checked = check_provider_address(GetParam().address, false);
    EXPECT_EQ(checked ? std::string() : checked.error(), GetParam().sentence);
    ByokConnection c = good_connection();
    c.baseUrl = GetParam().address;
    auto saved = validate_byok_connection(c);
    EXPECT_EQ(saved ? std::string() : saved.error(), GetParam().sentence);
}
INSTANTIATE_TEST_SUITE_P(Tricks, PlainHttp, ::testing::ValuesIn(plain_http_rows));

// What the check lets through names the host that the Copilot runtime's own parser (Node's
// `URL`) reaches too, so a turn goes where the check looked.
TEST(PlainHttp, AcceptedAddressesReachTheSameHostForNode) {
    std::vector<std::string> accepted;
    std::vector<std::string> hosts;
    for (const auto& row : plain_http_rows)
        if (!*row.sentence) {
            accepted.emplace_back(row.address);
            hosts.push_back(check_provider_address(row.address, false)->host);
        }
    auto node = tl::http::testing::node_url_lines(accepted, "u.protocol.slice(0, -1) + ' ' + u.hostname");
    if (node.empty()) QM_SKIP_MISSING() << "node is not installed";
    ASSERT_EQ(node.size(), accepted.size());
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        std::string host = hosts[i];
        for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(node[i], "http " + host) << accepted[i];
    }
}

}  // namespace
}  // namespace quillmere::ai

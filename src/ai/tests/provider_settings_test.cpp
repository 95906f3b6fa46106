/*
 * Tests how keys for named connections are kept in a keyring and how a chosen provider is written
 * to and read from the settings. The key tests work on an in-memory vault, going through the
 * credential store and also straight to the vault, to see what was written or to plant foreign
 * content. The settings tests check that each provider kind has its own remembered place beside
 * the active choice in `ai`, and which of the two wins on reading.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ai/provider_settings.hpp"

namespace quillmere::ai {
namespace {

namespace json = tl::json;
namespace platform = tl::platform;
using records::AiProvider;
using records::ByokConnection;

struct Keyring {
    // Declared ahead of the store because the store is built from it. Both share one vault, so a
    // test can look at or change what the store works on.
    std::shared_ptr<platform::MemoryVault> vault = std::make_shared<platform::MemoryVault>();
    platform::CredentialStore store{vault};

    // Puts raw content under a connection's target, as another program might have left it.
    void put_raw(std::string_view name, std::string_view content) {
        // Covers exactly the characters of the view, without a terminating zero, and skips the
        // JSON that store_byok_key would write.
        auto bytes = std::as_bytes(std::span<const char>(content.data(), content.size()));
        ASSERT_TRUE(vault->write(byok_credential_target(name), "", bytes));
    }
    // The key, "(none)", or "(failed) " and the sentence.
    std::string read(std::string_view name) {
        // The result has two layers: the outer one fails when the keyring cannot be read, the
        // inner one is empty when there is no key.
        auto key = read_byok_key(store, name);
        if (!key) return "(failed) " + key.error();
        if (!*key) return "(none)";
        return std::string((*key)->text());
    }
};

TEST(ByokKeys, AreStoredTrimmedUnderTheTrimmedName) {
    Keyring k;
    EXPECT_EQ(byok_credential_target(" my-openai "), "Vintrel/BYOK/my-openai");
    ASSERT_TRUE(store_byok_key(k.store, " my-openai ", "  sk-123 \n"));
    auto entry = k.vault->read("Vintrel/BYOK/my-openai");
    // Checks both layers: the read worked, and an entry was there.
    ASSERT_TRUE(entry && *entry);
    EXPECT_EQ((*entry)->user_name, "my-openai");
    // Blanks and the line break around the key are gone, and the key is wrapped in an object
    // instead of stored bare.
    EXPECT_EQ((*entry)->secret.text(), R"({"apiKey":"sk-123"})");
    // Names that differ only by blanks address the same credential.
    EXPECT_EQ(k.read("my-openai"), "sk-123");
    EXPECT_EQ(k.read("\tmy-openai"), "sk-123");
    ASSERT_TRUE(store_byok_key(k.store, "my-openai", "sk-456"));
    EXPECT_EQ(k.read("my-openai"), "sk-456");
    // The second store overwrote the first entry; padded spellings of the name did not add others.
    EXPECT_EQ(k.vault->size(), 1u);
}

TEST(ByokKeys, ReadTheShapesOtherProgramsLeave) {
    struct Row {
        const char* name;
        const char* content;
        const char* key;
    };
    // The first usable string wins: api_key goes before key even when it stands later in the
    // object, and an apiKey that is a number gives way to key. Bare strings are trimmed. Valid
    // JSON without a usable key means no key, not a failure.
    const Row rows[] = {
        {"api_key before key", R"({"key":"k3","api_key":"k2"})", "k2"},
        {"a number apiKey is passed over", R"({"apiKey":7,"key":"k3"})", "k3"},
        {"a bare string", R"(" sk-bare ")", "sk-bare"},
        {"an empty string", R"("")", "(none)"},
        {"blanks", R"({"apiKey":"   "})", "(none)"},
        {"null", "null", "(none)"},
        {"a list", R"(["sk"])", "(none)"},
        {"an object without a key", R"({"token":"sk"})", "(none)"},
    };
    for (const auto& row : rows) {
        // A new vault per row, so nothing planted by an earlier row can answer.
        Keyring k;
        k.put_raw("c", row.content);
        EXPECT_EQ(k.read("c"), row.key) << row.name;
    }
}

TEST(ByokKeys, FailuresAreTheStoresSentences) {
    Keyring k;
    EXPECT_EQ(k.read("never"), "(none)");  // absent, not a sentence
    // Text that is not JSON is a failure, unlike the valid but keyless shapes above.
    k.put_raw("bad", "{not json");
    EXPECT_EQ(k.read("bad"), "(failed) The \"Vintrel/BYOK/bad\" credential in the keyring can't be read.");
    // From here the vault refuses calls until it is given nullopt. The sentence now carries the
    // vault's own reason instead of the complaint about the content.
    k.vault->fail_with("The collection is locked.");
    EXPECT_EQ(k.read("bad"),
              "(failed) Quillmere couldn't read \"Vintrel/BYOK/bad\" from the keyring: The collection is locked.");
    // The refusal covers writing as well as reading.
    EXPECT_FALSE(store_byok_key(k.store, "bad", "sk"));
    // A key far above any real one is refused by size, naming the target.
    k.vault->fail_with(std::nullopt);
    auto big = store_byok_key(k.store, "big", std::string(3000, 'k'));
    ASSERT_FALSE(big);
    EXPECT_NE(big.error().find("Vintrel/BYOK/big"), std::string::npos) << big.error();
}

ByokConnection connection(std::string name, std::string model = "m") {
    ByokConnection c;
    c.name = std::move(name);
    c.baseUrl = "https://x.example/v1";
    c.model = std::move(model);
    return c;
}

TEST(ByokKeys, ViewsSayHasKeyOnlyForAKeyThatCouldBeRead) {
    Keyring k;
    ASSERT_TRUE(store_byok_key(k.store, "keyed", "sk-1"));
    k.put_raw("blank", R"({"apiKey":""})");
    // One connection has a key, one has no entry and one has an entry with an empty key. The views
    // keep that order, and the last two look the same.
    auto rows = byok_connection_views({connection("keyed"), connection("none"), connection("blank")}, k.store);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].connection, connection("keyed"));
    EXPECT_TRUE(rows[0].hasKey);
    EXPECT_FALSE(rows[1].hasKey);
    EXPECT_FALSE(rows[2].hasKey);
    // A locked keyring is a failed read: no key shown, no failure.
    k.vault->fail_with("locked");
    rows = byok_connection_views({connection("keyed")}, k.store);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].hasKey);
}

TEST(ProviderSettings, ApplyKeepsEachPlaceInStep) {
    records::Settings s{};
    s.byok = {connection("a"), connection("b")};

    apply_provider(s, AiProvider{records::CopilotProvider{"gpt", std::nullopt}});
    EXPECT_EQ(s.model, "gpt");
    EXPECT_EQ(s.effort, std::nullopt);
    EXPECT_EQ(s.ai.kind(), records::ProviderKind::Copilot);

    // The same name replaces in place; another name is appended; no trimming.
    apply_provider(s, AiProvider{connection("a", "m2")});
    apply_provider(s, AiProvider{connection("a ", "m3")});
    // Two entries became three: "a" was replaced where it stood and "a " was added at the end.
    // Names here are compared exactly, while the keyring target trims them.
    ASSERT_EQ(s.byok.size(), 3u);
    EXPECT_EQ(s.byok[0], connection("a", "m2"));
    EXPECT_EQ(s.byok[1], connection("b"));
    EXPECT_EQ(s.byok[2], connection("a ", "m3"));
    EXPECT_EQ(s.ai, AiProvider{connection("a ", "m3")});
    EXPECT_EQ(s.model, "gpt");  // the Copilot choice stays for later

    records::LocalConnection local{};
    local.baseUrl = "http://127.0.0.1:11434/v1";
    local.model = "qwen";
    apply_provider(s, AiProvider{local});
    EXPECT_EQ(s.local, local);

    apply_provider(s, AiProvider{records::VintrelProvider{"smart"}});
    EXPECT_EQ(s.tier, "smart");
    EXPECT_EQ(s.ai, AiProvider{records::VintrelProvider{"smart"}});
    // Choosing another provider leaves the local connection as it was, so it can be chosen again
    // later.
    EXPECT_EQ(s.local, local);
}

TEST(ProviderSettings, ActiveProviderReadsTheCurrentPlaces) {
    records::Settings s{};
    s.model = "claude";
    s.effort = "high";
    s.ai = AiProvider{records::CopilotProvider{"stale", "low"}};
    // The settings' own model and effort win over the copy in `ai`. The inner parentheses keep the
    // macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(active_provider(s), AiProvider{(records::CopilotProvider{"claude", "high"})});

    s.byok = {connection("work", "edited")};
    s.ai = AiProvider{connection("work", "old")};
    // The name finds the entry in the list, and the edited entry replaces the older copy.
    EXPECT_EQ(active_provider(s), AiProvider{connection("work", "edited")});
    s.ai = AiProvider{connection("gone", "old")};
    // With no entry of that name the copy in `ai` is used as it is.
    EXPECT_EQ(active_provider(s), AiProvider{connection("gone", "old")});

    s.tier = "fast";
    s.ai = AiProvider{records::VintrelProvider{"smart"}};
    // The opposite of the Copilot case: the tier in `ai` counts, and the "fast" kept beside it is
    // ignored.
    EXPECT_EQ(active_provider(s), AiProvider{records::VintrelProvider{"smart"}});
}

}  // namespace
}  // namespace quillmere::ai

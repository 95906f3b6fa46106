/*
 * Checks CredentialStore against an in-memory vault, so no real keyring is touched. The tests keep
 * their own pointer to the vault beside the store: through it they look at the raw stored text,
 * plant secrets the store itself would not write, and make the vault fail. Results have two
 * layers, an outer one for failure and an inner optional for a missing entry. The last test looks
 * at SecretBytes alone and how it wipes its buffer.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "platform/credentials.hpp"

namespace tl::platform {
namespace {

// A view without a copy: the text must outlive it. The length comes from the string_view, so no
// terminating zero is included.
std::span<const std::byte> bytes(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// GoogleTest builds a new fixture for each test, so each starts with an empty vault. `vault_` must
// stay declared before `store_`, because members are initialised in that order and the store is
// given the vault.
class Store : public ::testing::Test {
  protected:
    std::shared_ptr<MemoryVault> vault_ = std::make_shared<MemoryVault>();
    CredentialStore store_{vault_};
};

// A missing entry is a success holding an empty optional, not an error, and removing it succeeds
// too.
TEST_F(Store, MissingEntryIsNoneAndRemovesFine) {
    auto got = store_.get("Vintrel/Account");
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
    EXPECT_TRUE(store_.remove("Vintrel/Account").has_value());
    auto user = store_.user_name("Vintrel/Account");
    ASSERT_TRUE(user.has_value());
    EXPECT_FALSE(user->has_value());
}

TEST_F(Store, PutThenGetGivesTheValueAndUserName) {
    auto value = json::Value::object();
    value.add("apiKey", "sk-test");
    ASSERT_TRUE(store_.put("Vintrel/BYOK/work", "work", value).has_value());
    auto got = store_.get("Vintrel/BYOK/work");
    ASSERT_TRUE(got.has_value() && got->has_value());
    // The first `*` unwraps the result, the second the optional inside it.
    EXPECT_EQ(**got, value);
    EXPECT_EQ(store_.user_name("Vintrel/BYOK/work").value(), std::optional<std::string>("work"));
    // Kept as compact JSON text.
    auto raw = vault_->read("Vintrel/BYOK/work");
    EXPECT_EQ((*raw)->secret.text(), "{\"apiKey\":\"sk-test\"}");
}

TEST_F(Store, SecondPutReplacesValueAndUserName) {
    ASSERT_TRUE(store_.put("t", "first", json::Value("one")).has_value());
    ASSERT_TRUE(store_.put("t", "second", json::Value("two")).has_value());
    // The target name alone identifies an entry: a different user name replaces the old one
    // instead of adding a second entry.
    EXPECT_EQ(vault_->size(), 1u);
    EXPECT_EQ(**store_.get("t"), json::Value("two"));
    EXPECT_EQ(*store_.user_name("t").value(), "second");
}

// The stored text is JSON, quotes included, which is how a plain string comes back as a string. An
// empty user name is kept as "" and not turned into none.
TEST_F(Store, StringValueReadsBackAsAString) {
    ASSERT_TRUE(store_.put("t", "", json::Value("just text")).has_value());
    auto got = store_.get("t");
    EXPECT_TRUE((*got)->is_string());
    EXPECT_EQ(*store_.user_name("t").value(), "");
}

TEST_F(Store, SizeCapIsExactly2560Bytes) {
    // A JSON string of n characters is n + 2 bytes of text.
    std::string fits(2558, 'k');
    // 2558 + 2 quotes = 2560 bytes is accepted; one more "k" makes 2561 and is refused. The letter
    // needs no escaping, so the count is exact.
    ASSERT_TRUE(store_.put("t", "u", json::Value(fits)).has_value());
    auto refused = store_.put("big", "u", json::Value(fits + "k"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "\"big\" is too large for the keyring (2560 bytes at most).");
    // The refused value must leave nothing behind in the vault.
    EXPECT_FALSE(vault_->read("big")->has_value());
}

struct SecretCase {
    const char* what;
    std::string secret;
    bool readable;
};

// GoogleTest finds this by argument lookup and prints the case's description in place of the
// struct's raw bytes.
void PrintTo(const SecretCase& c, std::ostream* os) {
    *os << c.what;
}

class StoredSecret : public ::testing::TestWithParam<SecretCase> {};

TEST_P(StoredSecret, IsReadAsOneJsonValue) {
    auto vault = std::make_shared<MemoryVault>();
    CredentialStore store(vault);
    // Written straight into the vault, because put turns a JSON value into text and so can't
    // produce the malformed secrets.
    ASSERT_TRUE(vault->write("Vintrel/Account", "uid", bytes(GetParam().secret)).has_value());
    auto got = store.get("Vintrel/Account");
    if (GetParam().readable) {
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_TRUE(got->has_value());
    } else {
        ASSERT_FALSE(got.has_value());
        // One fixed sentence for each unreadable secret; it names the entry and shows none of its
        // content.
        EXPECT_EQ(got.error(),
                  "The \"Vintrel/Account\" credential in the keyring can't be read.");
    }
}

// Whitespace may follow the one value, other characters may not. The last case is a quoted string,
// so its 0xFF byte, which never occurs in UTF-8, is the reason it fails.
INSTANTIATE_TEST_SUITE_P(Secrets, StoredSecret,
                         ::testing::Values(SecretCase{"object", "{\"a\":1}", true},
                                           SecretCase{"value followed by blanks and line breaks",
                                                      "{\"a\":1} \r\n\t", true},
                                           SecretCase{"value followed by another character",
                                                      "{\"a\":1}x", false},
                                           SecretCase{"empty secret", "", false},
                                           SecretCase{"not JSON", "sk-plain-key", false},
                                           SecretCase{"invalid UTF-8", "\"\xff\"", false}));

// Each sentence joins the operation, the entry's name and the vault's own reason. get and
// user_name share the reading sentence; put and remove have their own.
TEST_F(Store, SystemFailuresAreWrappedInTheStoresSentences) {
    vault_->fail_with("the keyring that holds it is locked");
    EXPECT_EQ(store_.get("Vintrel/Account").error(),
              "Quillmere couldn't read \"Vintrel/Account\" from the keyring: the keyring that "
              "holds it is locked");
    EXPECT_EQ(store_.user_name("Vintrel/Account").error(),
              "Quillmere couldn't read \"Vintrel/Account\" from the keyring: the keyring that "
              "holds it is locked");
    EXPECT_EQ(store_.put("Vintrel/Account", "u", json::Value(1)).error(),
              "Quillmere couldn't keep \"Vintrel/Account\" in the keyring: the keyring that "
              "holds it is locked");
    EXPECT_EQ(store_.remove("Vintrel/Account").error(),
              "Quillmere couldn't remove \"Vintrel/Account\" from the keyring: the keyring "
              "that holds it is locked");
}

TEST(SecretBytes, ClearOverwritesTheBytesItHeld) {
    std::string text = "refresh-token-123";
    SecretBytes secret(bytes(text));
    // Pointer and size are taken before clear, since afterwards the size is 0 and the loop below
    // would check nothing.
    const std::byte* data = secret.bytes().data();
    std::size_t size = secret.size();
    // The buffer stays allocated after clear (the vector keeps its capacity), so it can be read.
    secret.clear();
    EXPECT_EQ(secret.size(), 0u);
    for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(data[i], std::byte{0});
}

}  // namespace
}  // namespace tl::platform

/*
 * Tests how files embedded in the program are found, unpacked and given a script policy. Site
 * compresses a few short texts into a table and hands it out together with script hashes. One
 * shared instance serves the lookup, unpacking and policy tests, while the cases of a missing
 * entry page and of damaged data build their own tables.
 */
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "brotli_fixture.hpp"
#include "platform/shell/assets.hpp"

namespace tl::platform::shell {
namespace {

// A small site with pages reached through each fallback step, sorted by key.
struct Site {
    // Owns the compressed bytes; the table's entries only view them, so the Site must outlive
    // whatever uses its assets.
    std::vector<std::vector<std::uint8_t>> blobs;
    std::vector<EmbeddedAsset> table;
    std::array<std::string_view, 1> global{"'sha256-shell'"};
    // Declared before `pages`, whose initializer uses it, because members are initialized in the
    // order of declaration.
    std::array<std::string_view, 2> index_hashes{"'sha256-one'", "'sha256-two'"};
    std::array<PageScriptHashes, 1> pages{{{"/index.html", index_hashes}}};

    explicit Site(std::vector<std::pair<std::string_view, std::string_view>> files) {
        blobs.reserve(files.size());
        for (auto [key, text] : files) {
            blobs.push_back(compress(text));
            const bool html = key.ends_with(".html");
            // The last field is the size before compression, which unpacking is checked against.
            table.push_back({key, html ? "text/html" : "text/css", blobs.back(), text.size()});
        }
    }
    EmbeddedAssets assets() const { return {table, global, pages}; }
};

const Site site({{"/about.html", "about"},
                 {"/docs/index.html", "docs"},
                 {"/index.html", "entry"},
                 {"/splash.css", "splash"}});

struct LookupCase {
    const char* path;
    const char* key;
};

void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << '"' << c.path << "\" -> " << c.key;
}

class AssetLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, TriesTheKeyThenHtmlThenIndexThenTheEntryPage) {
    const auto* asset = find_asset(site.assets(), GetParam().path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->key, GetParam().key);
}

// "/about" has no key of its own and gains ".html"; "/docs" fails both ways and gains
// "/index.html"; "/designs/42" fails all three and gets the entry page. "/splash" shows that other
// extensions are not tried, and "//splash.css" that a doubled slash is not collapsed.
INSTANTIATE_TEST_SUITE_P(Paths, AssetLookup,
                         ::testing::Values(LookupCase{"", "/index.html"},
                                           LookupCase{"/", "/index.html"},
                                           LookupCase{"/splash.css", "/splash.css"},
                                           LookupCase{"splash.css", "/splash.css"},
                                           LookupCase{"/about", "/about.html"},
                                           LookupCase{"/about.html", "/about.html"},
                                           LookupCase{"/docs", "/docs/index.html"},
                                           LookupCase{"/designs/42", "/index.html"},
                                           LookupCase{"/splash", "/index.html"},
                                           LookupCase{"//splash.css", "/index.html"}));

TEST(AssetLookup, NoEntryPageMeansNothingToServe) {
    const std::vector<std::pair<std::string_view, std::string_view>> files{
        {"/splash.css", "splash"}};
    // Without "/index.html" the last fallback has nothing to give, so the lookup ends in null,
    // while an exact key still works.
    const Site bare(files);
    EXPECT_EQ(find_asset(bare.assets(), "/designs/42"), nullptr);
    EXPECT_EQ(find_asset(bare.assets(), ""), nullptr);
    EXPECT_NE(find_asset(bare.assets(), "/splash.css"), nullptr);
}

TEST(AssetBytes, DecompressedEachTime) {
    const auto* asset = asset_by_key(site.assets(), "/docs/index.html");
    ASSERT_NE(asset, nullptr);
    // The second round shows that unpacking leaves the stored bytes intact.
    for (int i = 0; i < 2; ++i) {
        auto bytes = asset_bytes(*asset);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "docs");
    }
}

TEST(AssetBytes, DamagedDataIsASentenceNotACrash) {
    const std::vector<std::uint8_t> garbage{0xff, 0x00, 0x13, 0x37};
    const auto good = compress("entry page");
    // "entry page" is 10 bytes long. The cases are data that isn't valid Brotli, sound data with a
    // recorded size of 4 and of 40, and a stream cut in half whose recorded size is right.
    const EmbeddedAsset cases[] = {
        {"/index.html", "text/html", garbage, 10},
        {"/index.html", "text/html", good, 4},   // longer than the table says
        {"/index.html", "text/html", good, 40},  // shorter than the table says
        {"/index.html", "text/html", std::span(good).first(good.size() / 2), 10},
    };
    for (const auto& asset : cases) {
        auto bytes = asset_bytes(asset);
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error(), "The embedded file /index.html is damaged and cannot be served.");
    }
}

TEST(PagePolicy, AddsScriptSrcWithTheShellsAndThePagesHashes) {
    EXPECT_EQ(page_policy(site.assets(), "default-src 'self'", "/index.html"),
              "default-src 'self'; script-src 'self' 'sha256-shell' 'sha256-one' 'sha256-two'");
    // This page has no hashes listed, so only the shell's own remains.
    EXPECT_EQ(page_policy(site.assets(), "default-src 'self'", "/about.html"),
              "default-src 'self'; script-src 'self' 'sha256-shell'");
    EXPECT_TRUE(is_html(*asset_by_key(site.assets(), "/about.html")));
    EXPECT_FALSE(is_html(*asset_by_key(site.assets(), "/splash.css")));
}

TEST(PagePolicy, ScriptHashIsThePolicysSha256Source) {
    EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(script_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // A SHA-256 digest is 32 bytes, or 44 characters of padded Base64; with "sha256-" and two
    // quotes that makes 44 + 7 + 2 = 53.
    EXPECT_EQ(script_hash_source("window.x = 1;").size(), 53u);
}

}  // namespace
}  // namespace tl::platform::shell

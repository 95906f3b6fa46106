/*
 * Compares the asset table built into the program with the page build in the directory
 * QM_WEB_DIST, which is read from disk while the tests run. The first tests check that both hold
 * the same files and bytes, that named files are present and that content types fit the
 * extensions. The later ones cover the lookup of request paths and the page policy, whose script
 * hashes are worked out again from the entry page on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/embedded_assets.hpp"

namespace quillmere::config {
namespace {

namespace fs = std::filesystem;
using tl::platform::shell::asset_bytes;
using tl::platform::shell::find_asset;
using tl::platform::shell::script_hash_source;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string key_of(const fs::path& file) {
    // Table keys are rooted at the build directory: its file assets/a.css becomes "/assets/a.css".
    // generic_string keeps the forward slashes on Windows too.
    return "/" + fs::relative(file, QM_WEB_DIST).generic_string();
}

TEST(EmbeddedAssets, EveryBuiltFileIsEmbeddedWhole) {
    const auto assets = embedded_assets();
    std::set<std::string> built;
    for (const auto& entry : fs::recursive_directory_iterator(QM_WEB_DIST)) {
        // The recursive walk also yields directories, which have no entry of their own in the
        // table.
        if (!entry.is_regular_file()) continue;
        const std::string key = key_of(entry.path());
        built.insert(key);
        SCOPED_TRACE(key);
        const auto* asset = tl::platform::shell::asset_by_key(assets, key);
        ASSERT_NE(asset, nullptr);
        auto bytes = asset_bytes(*asset);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        const std::string expected = read_file(entry.path());
        // Must stop the test on a mismatch: std::equal below gets only the start of the expected
        // text and would read past its end if the asset were longer.
        ASSERT_EQ(bytes->size(), expected.size());
        // The file is read as char, which may be signed: byte 0xE9 would then be -23 and differ
        // from 233 without the cast.
        EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), expected.begin(),
                               [](std::uint8_t a, char b) { return a == std::uint8_t(b); }));
        // The margin leaves room for files that compression can't shrink: a 10-byte file may take
        // up to 73 bytes.
        EXPECT_LT(asset->brotli.size(), expected.size() + 64) << "stored compressed";
    }
    std::set<std::string> embedded;
    for (const auto& a : assets.table) embedded.insert(std::string(a.key));
    // The loop above finds built files that are missing from the table; comparing the sets also
    // finds entries whose file is no longer built.
    EXPECT_EQ(embedded, built) << "the table holds exactly the built files";
    EXPECT_TRUE(std::is_sorted(assets.table.begin(), assets.table.end(),
                               [](const auto& a, const auto& b) { return a.key < b.key; }))
        << "lookup is a binary search";
}

TEST(EmbeddedAssets, ThePageShellAndItsFilesAreThere) {
    const auto assets = embedded_assets();
    for (const char* key : {"/index.html", "/splash.css", "/favicon.svg"}) {
        EXPECT_NE(tl::platform::shell::asset_by_key(assets, key), nullptr) << key;
    }
    bool entry_module = false, app_styles = false;
    for (const auto& a : assets.table) {
        // The middle of the name changes with the build, so only its start and its ending are
        // compared.
        entry_module |= a.key.starts_with("/assets/index-") && a.key.ends_with(".js");
        app_styles |= a.key.starts_with("/assets/index-") && a.key.ends_with(".css");
    }
    EXPECT_TRUE(entry_module);
    EXPECT_TRUE(app_styles);
}

// The built name of an asset: "/assets/{name}-{8-character hash}{extension}".
bool is_built_name(std::string_view key, std::string_view name, std::string_view extension) {
    const std::string prefix = "/assets/" + std::string(name) + "-";
    // The exact length keeps a short name from matching a longer one. For "welcome-hero" and
    // ".webp" it is 21 + 8 + 5 = 34, while the key of "welcome-hero-light" has 40 characters and
    // is turned down although it starts with the same prefix.
    return key.size() == prefix.size() + 8 + extension.size() && key.starts_with(prefix) &&
           key.ends_with(extension);
}

TEST(EmbeddedAssets, EveryIllustrationAndBothOnDemandModulesAreThere) {
    const auto assets = embedded_assets();
    struct Wanted {
        const char* name;
        const char* extension;
        const char* content_type;
    };
    const Wanted wanted[] = {
        {"welcome-hero-light", ".webp", "image/webp"},
        {"welcome-hero", ".webp", "image/webp"},
        {"empty-gallery", ".webp", "image/webp"},
        {"empty-bed", ".webp", "image/webp"},
        {"copilot-chat", ".webp", "image/webp"},
        {"no-results", ".webp", "image/webp"},
        {"export-done", ".webp", "image/webp"},
        {"error-state", ".webp", "image/webp"},
        {"name-tag", ".webp", "image/webp"},
        {"about-banner-light", ".webp", "image/webp"},
        {"about-banner", ".webp", "image/webp"},
        {"reveal", ".js", "text/javascript"},
        {"THIRD-PARTY-NOTICES", ".js", "text/javascript"},
    };
    for (const auto& w : wanted) {
        SCOPED_TRACE(w.name);
        const auto found = std::find_if(assets.table.begin(), assets.table.end(), [&](const auto& a) {
            return is_built_name(a.key, w.name, w.extension);
        });
        // Ends the test here because the lines below dereference the iterator.
        ASSERT_NE(found, assets.table.end());
        EXPECT_EQ(found->content_type, w.content_type);
        auto bytes = asset_bytes(*found);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        EXPECT_GT(bytes->size(), 100u);
    }
}

struct TypeCase {
    const char* extension;
    const char* content_type;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.extension;
}

TEST(EmbeddedAssets, EachKindIsServedWithItsContentType) {
    const TypeCase cases[] = {
        {".html", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"},
        {".webp", "image/webp"},
    };
    int checked = 0;
    for (const auto& a : embedded_assets().table) {
        const std::string ext = fs::path(std::string(a.key)).extension().string();
        const auto row = std::find_if(std::begin(cases), std::end(cases),
                                      [&](const TypeCase& c) { return ext == c.extension; });
        // A file with an extension outside the list is passed over, not failed.
        if (row == std::end(cases)) continue;
        SCOPED_TRACE(::testing::PrintToString(*row));
        EXPECT_EQ(a.content_type, row->content_type) << a.key;
        ++checked;
    }
    // Since unlisted files are skipped, this floor keeps the test from passing when hardly
    // anything was compared.
    EXPECT_GE(checked, 5);
}

struct PathCase {
    const char* path;
    const char* key;
};

// The quotes keep the empty path visible in the test output.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << '"' << c.path << '"';
}

class EntryPageFallback : public ::testing::TestWithParam<PathCase> {};

TEST_P(EntryPageFallback, PathsThatNameNoAssetYieldTheEntryPage) {
    const auto* asset = find_asset(embedded_assets(), GetParam().path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->key, GetParam().key);
}

// The empty path, "/" and paths without an asset, such as "/designs/42", give the entry page.
// "splash.css" shows that a missing leading slash still finds the asset.
INSTANTIATE_TEST_SUITE_P(
    Paths, EntryPageFallback,
    ::testing::Values(PathCase{"", "/index.html"}, PathCase{"/", "/index.html"},
                      PathCase{"/designs/42", "/index.html"}, PathCase{"/index", "/index.html"},
                      PathCase{"/splash.css", "/splash.css"}, PathCase{"splash.css", "/splash.css"},
                      PathCase{"/favicon.svg", "/favicon.svg"}));

// The bodies of the page's script elements that have no src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = html.find("<script", at)) != std::string::npos) {
        const auto open_end = html.find('>', at);
        // Without a '>' the search starts at npos and finds nothing either, so one check after
        // both searches is enough.
        const auto close = html.find("</script>", open_end);
        if (open_end == std::string::npos || close == std::string::npos) break;
        // Only the opening tag is searched, so " src=" inside a script's body doesn't count. For
        // "<script>a</script>" open_end is 7 and close is 9, which gives a body of 9 - 7 - 1 = 1
        // character.
        if (html.substr(at, open_end - at).find(" src=") == std::string::npos)
            out.push_back(html.substr(open_end + 1, close - open_end - 1));
        // Going on from the closing tag skips the body, so a "<script" inside it isn't taken for
        // another element.
        at = close;
    }
    return out;
}

TEST(PagePolicy, AllowsBothInlineScriptsOfTheEntryPageByHashAndNoNonce) {
    const auto assets = embedded_assets();
    const std::string html = read_file(fs::path(QM_WEB_DIST) / "index.html");
    const auto scripts = inline_scripts(html);
    ASSERT_EQ(scripts.size(), 2u) << "the theme bootstrap and the splash script";
    std::string hashes;
    for (const auto& s : scripts) {
        const std::string h = script_hash_source(s);
        // A SHA-256 source has 53 characters: two quotes, the seven of "sha256-" and 44 of base64.
        EXPECT_EQ(h.size(), 53u);
        hashes += " " + h;
    }
    const std::string base = policy_text(app_config().csp);
    const std::string policy = tl::platform::shell::page_policy(assets, base, "/index.html");
    // The whole text is compared, so the hashes must follow 'self' in the order of the scripts on
    // the page.
    EXPECT_EQ(policy, base + "; script-src 'self'" + hashes);
    EXPECT_EQ(policy.find("nonce"), std::string::npos);
}

}  // namespace
}  // namespace quillmere::config

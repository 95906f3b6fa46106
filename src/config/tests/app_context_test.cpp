/*
 * Checks how the application context is put together from the configuration and a table of
 * embedded files. The tables are tiny and their entries carry no bytes, since the outcomes here
 * turn on the keys: one table has /index.html, the other lacks it. The first test follows a
 * successful build, the second the refusal, which must read the same from both entry points.
 */
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "config/app_context.hpp"

namespace quillmere::config {
namespace {

using tl::platform::shell::EmbeddedAsset;
using tl::platform::shell::EmbeddedAssets;

constexpr std::array<EmbeddedAsset, 2> with_entry_page{{
    {"/index.html", "text/html", {}, 0},
    {"/splash.css", "text/css", {}, 0},
}};
constexpr std::array<EmbeddedAsset, 1> without_entry_page{{
    {"/splash.css", "text/css", {}, 0},
}};

TEST(AppContext, CarriesTheConfigurationPackageAndAssets) {
    auto ctx = build_app_context(EmbeddedAssets{with_entry_page, {}, {}});
    ASSERT_TRUE(ctx.has_value()) << ctx.error();
    EXPECT_EQ(ctx->package.product_name, "Quillmere");
    EXPECT_EQ(ctx->package.version, (SemVer{1, 2, 0}));
    EXPECT_EQ(ctx->package.description, ctx->config.identity.description);
    EXPECT_EQ(ctx->package.package_name, "tinkerloom");
    // Equal addresses show that the context refers to the caller's table and holds no copy of the
    // entries.
    EXPECT_EQ(ctx->assets.table.data(), with_entry_page.data());
    EXPECT_EQ(ctx->config.windows.size(), 1u);
}

TEST(AppContext, AnEmbeddedPageWithoutEntryPageStopsStartUp) {
    const EmbeddedAssets assets{without_entry_page, {}, {}};
    auto direct = app_context(assets);
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error(), "The embedded page has no /index.html.");
    auto threaded = build_app_context(assets);
    ASSERT_FALSE(threaded.has_value());
    EXPECT_EQ(threaded.error(), direct.error());
}

}  // namespace
}  // namespace quillmere::config

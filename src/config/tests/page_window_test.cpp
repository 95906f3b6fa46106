#include <gtest/gtest.h>

#include <string>

#include "config/app_config.hpp"
#include "config/app_context.hpp"
#include "config/embedded_assets.hpp"
#include "platform/shell/window.hpp"

namespace quillmere::config {
namespace {

constexpr int wait_ms = 60'000;

// The real page build in the real window, under the configured policy.
TEST(EmbeddedPageWindow, ThePageShellRunsUnderTheConfiguredPolicy) {
    auto ctx = build_app_context(embedded_assets());
    ASSERT_TRUE(ctx.has_value()) << ctx.error();
    auto main = main_window(ctx->config);
    ASSERT_TRUE(main.has_value()) << main.error();
    const WindowConfig& w = **main;

    tl::platform::shell::PageWindowOptions options;
    options.title = w.title;
    options.width = static_cast<int>(w.width);
    options.height = static_cast<int>(w.height);
    options.min_width = static_cast<int>(w.min_width.value_or(0));
    options.min_height = static_cast<int>(w.min_height.value_or(0));
    options.base_policy = policy_text(ctx->config.csp);
    options.assets = ctx->assets;
    options.grants = ctx->config.grants;
    auto window = tl::platform::shell::open_page_window(options);
    ASSERT_TRUE(window.has_value()) << window.error();
    auto& page = **window;
    page.load("/");
    ASSERT_TRUE(page.wait_loaded(wait_ms));

    auto run = [&](std::string_view body) {
        auto r = page.run_script(body, wait_ms);
        EXPECT_TRUE(r.has_value()) << r.error();
        return r.value_or("");
    };
    EXPECT_EQ(run("return document.title;"), "\"Quillmere\"");
    // The theme bootstrap ran (it set the theme; the page clears its inline background once it
    // has drawn) and so did the splash script.
    EXPECT_EQ(run("return document.documentElement.dataset.theme;"), "\"light\"");
    EXPECT_EQ(run("return window.__quillmereSplash === true;"), "true");
    // The splash's stylesheet was let in by the policy (the splash itself may be gone once the
    // page is up), and the page reaches the command channel.
    EXPECT_EQ(run("return [...document.styleSheets].some((sheet) => [...sheet.cssRules].some("
                  "(rule) => rule.selectorText === '#splash' && rule.style.zIndex === '2147483647'));"),
              "true");
    EXPECT_EQ(run("try { await __quillmereShell.invoke('system_info'); }"
                  " catch (e) { return e; }"),
              "\"Command system_info not found\"");
}

}  // namespace
}  // namespace quillmere::config

#include <gtest/gtest.h>

#include "app/startup.hpp"

namespace quillmere::app {
namespace {

TEST(WindowBackground, FollowsTheAppearanceAndTheDesktopForSystem) {
    using records::Appearance;
    const config::Rgba light{251, 251, 247, 255}, dark{24, 24, 27, 255};
    EXPECT_EQ(window_background(Appearance::Light, true), light);
    EXPECT_EQ(window_background(Appearance::Dark, false), dark);
    EXPECT_EQ(window_background(Appearance::System, false), light);
    EXPECT_EQ(window_background(Appearance::System, true), dark);
}

struct EndpointRow {
    std::optional<std::string> value;
    bool replaced;
    bool insecure;
};

TEST(UpdateEndpoint, OnlySecureOrLoopbackAddressesReplaceTheFeed) {
    const std::vector<EndpointRow> rows = {
        {std::nullopt, false, false},
        {"https://updates.example.com/feed.json", true, false},
        {"http://127.0.0.1:8080/feed", true, true},
        {"http://localhost/feed", true, true},
        {"http://[::1]:9/feed", true, true},
        {"http://example.com/feed", false, false},
        {"http://localhost.example.com/feed", false, false},
        {"http://127.0.0.1@example.com/feed", false, false},
        {"ftp://updates.example.com/feed", false, false},
        {"https://", false, false},
        {"", false, false},
    };
    for (const auto& row : rows) {
        config::AppConfig config = config::app_config();
        auto before = config.updater.endpoints;
        std::map<std::string, std::string, std::less<>> env;
        if (row.value) env.emplace("QUILLMERE_UPDATE_ENDPOINT", *row.value);
        apply_update_endpoint_override(config, tl::platform::fixed_environment(env));
        SCOPED_TRACE(row.value.value_or("(unset)"));
        if (row.replaced) {
            EXPECT_EQ(config.updater.endpoints, std::vector<std::string>{*row.value});
        } else {
            EXPECT_EQ(config.updater.endpoints, before);
        }
        EXPECT_EQ(config.updater.dangerous_insecure_transport_protocol, row.insecure);
    }
}

}  // namespace
}  // namespace quillmere::app

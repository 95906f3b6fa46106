/*
 * Checks three things about starting the program: which background colour the window gets, which
 * update address from the environment may replace the configured feed, and what is cleared from
 * the data folder. The first two call one function with literal inputs and compare the result. The
 * last plants leftovers on disk, calls start() and then polls, since the clearing may still be
 * going on when start() returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/startup.hpp"
#include "support.hpp"

namespace quillmere::app {
namespace {

// The second argument, whether the desktop is dark, counts only for System. Light is therefore
// tried with true and Dark with false, so a wrong use of the desktop's state would show.
TEST(WindowBackground, FollowsTheAppearanceAndTheDesktopForSystem) {
    using records::Appearance;
    const config::Rgba light{251, 251, 247, 255}, dark{24, 24, 27, 255};
    EXPECT_EQ(window_background(Appearance::Light, true), light);
    EXPECT_EQ(window_background(Appearance::Dark, false), dark);
    EXPECT_EQ(window_background(Appearance::System, false), light);
    EXPECT_EQ(window_background(Appearance::System, true), dark);
}

struct EndpointRow {
    // None leaves the variable unset, which is a different input from an empty text; both must
    // keep the feed.
    std::optional<std::string> value;
    std::optional<std::string> endpoint;  // none: the configured feed stays
    bool insecure;
};

TEST(UpdateEndpoint, OnlySecureOrLoopbackAddressesReplaceTheFeed) {
    const std::vector<EndpointRow> rows = {
        {std::nullopt, std::nullopt, false},
        {"  https://192.0.2.10/latest.json \n", "https://192.0.2.10/latest.json", false},
        {"https://updates.example.com/feed.json", "https://updates.example.com/feed.json", false},
        {"http://127.0.0.5:8080/m.json", "http://127.0.0.5:8080/m.json", true},
        {"http://LOCALHOST/m.json", "http://localhost/m.json", true},
        {"http://[::1]:9000/m.json", "http://[::1]:9000/m.json", true},
        {"HTTPS://Updates.Example.com:443", "https://updates.example.com/", false},
        {"http://192.168.1.2/m.json", std::nullopt, false},
        {"http://example.com/feed", std::nullopt, false},
        {"http://localhost.example.com/feed", std::nullopt, false},
        {"http://127.0.0.1@example.com/feed", std::nullopt, false},
        {"ftp://localhost/m", std::nullopt, false},
        {"https://", std::nullopt, false},
        {"no address at all", std::nullopt, false},
        {"", std::nullopt, false},
        {"   ", std::nullopt, false},
    };
    for (const auto& row : rows) {
        // Taken afresh for each row, so that one row's override cannot carry over into the next.
        config::AppConfig config = config::app_config();
        auto before = config.updater.endpoints;
        std::map<std::string, std::string, std::less<>> env;
        if (row.value) env.emplace("QUILLMERE_UPDATE_ENDPOINT", *row.value);
        apply_update_endpoint_override(config, tl::platform::fixed_environment(env));
        SCOPED_TRACE(row.value.value_or("(unset)"));
        if (row.endpoint) {
            EXPECT_EQ(config.updater.endpoints, std::vector<std::string>{*row.endpoint});
        } else {
            EXPECT_EQ(config.updater.endpoints, before);
        }
        // Checked for refused rows too: a refused http address must not leave insecure transport
        // switched on.
        EXPECT_EQ(config.updater.dangerous_insecure_transport_protocol, row.insecure);
    }
}

struct Leftovers : testing::AppFixture {};

TEST_F(Leftovers, ACrashsHalfMadeAndHalfDeletedFoldersAndTemporaryFilesGoAfterStartAndDesignsStay) {
    const fs::path projects = data / "projects";
    const std::string design = "0a3c1e55-6d5c-4c1e-9c88-0f6b3c1d2e4f";
    // The third leftover lies inside a design, so creating it also creates the design's revisions
    // folder, which has to survive.
    const std::vector<fs::path> leftovers{projects / ".building-Ab12Cd", projects / ".deleted-x",
                                          projects / design / "revisions" / ".building-Ef34Gh"};
    for (const fs::path& folder : leftovers) {
        fs::create_directories(folder / "inner");
        testing::write_text(folder / "inner" / "model.bin", "left");
    }
    ASSERT_TRUE(fs::exists(leftovers.back() / "inner" / "model.bin"));
    // A create cut short, and temporary files of writes cut short anywhere in the data folder.
    std::vector<fs::path> left_files{data / ".0f0f0f0f-0000-4000-8000-000000000001.saving",
                                     projects / design / ".0f0f0f0f-0000-4000-8000-000000000002.saving"};
    const fs::path half_made = projects / "0f0f0f0f-0000-4000-8000-000000000003";
    fs::create_directories(half_made / "revisions");
    left_files.push_back(half_made / ".0f0f0f0f-0000-4000-8000-000000000004.saving");
    for (const fs::path& file : left_files) {
        testing::write_text(file, "{\"id\":");
        // Set five minutes back, so the files are clearly older than the start that follows.
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    }
    // Added after the loop, because it is a folder and the loop writes text to each path.
    left_files.push_back(half_made);
    start();
    // Both waits share this one deadline. Running out of time is not an error in itself; the
    // checks after the waits then report what is still there.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto any_left = [&] {
        return std::any_of(leftovers.begin(), leftovers.end(), [](const fs::path& folder) { return fs::exists(folder); });
    };
    while (any_left() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(any_left());
    while (std::any_of(left_files.begin(), left_files.end(), [](const fs::path& f) { return fs::exists(f); }) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const fs::path& file : left_files) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::is_directory(projects / design / "revisions"));
}

}  // namespace
}  // namespace quillmere::app

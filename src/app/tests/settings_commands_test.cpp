// The settings commands and the graphics commands through the dispatcher.
#include <gtest/gtest.h>

#include <chrono>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "graphics.hpp"
#include "support.hpp"

namespace quillmere::app::testing {
namespace {

using tl::platform::AdapterInfo;

// Adapter memory is given here in bytes, while `graphics_info` answers in MiB: 8192 * mib comes
// back as `"memory":8192`.
constexpr std::uint64_t mib = 1ull << 20;
const AdapterInfo integrated{"Intel Iris Xe Graphics", 0x8086, 0x9A49, 0, false};
const AdapterInfo discrete{"NVIDIA GeForce RTX 4060 Laptop GPU", 0x10DE, 0x28A0, 8192 * mib, false};

// ---- a change that cannot be written -------------------------------------------------------

struct UnwrittenChanges : AppFixture, ::testing::WithParamInterface<SettingsChange> {
    // The app starts while settings.json is still free, so the obstacle made in the test body
    // meets only the command's write and not the start.
    UnwrittenChanges() { start(); }
};

TEST_P(UnwrittenChanges, AnswerTheWritesTextAndChangeNothing) {
    const auto& c = GetParam();
    // Both answers are taken before the write is blocked, so a change that reached memory but not
    // the disk would show as a difference afterwards.
    const std::string view = call_text("get_settings");
    const std::string graphics = call_text("graphics_info");
    // A folder where settings.json would go makes every write of it fail.
    fs::create_directories(data / "settings.json" / "blocked");
    auto answer = call_text(c.command, c.args);
    EXPECT_TRUE(answer.starts_with("err Couldn't save \u201csettings.json\u201d: ")) << answer;
    EXPECT_EQ(call_text("get_settings"), view);
    EXPECT_EQ(call_text("graphics_info"), graphics);
    // The inner folder keeps settings.json from being empty, so a plain remove cannot clear it;
    // finding it still there shows that the failed write did not delete what stood in its way.
    EXPECT_TRUE(fs::is_directory(data / "settings.json" / "blocked"));
}

// The same list drives the read-only folder test of the session host, so an entry added to it has
// to fail cleanly in both situations.
INSTANTIATE_TEST_SUITE_P(Commands, UnwrittenChanges, ::testing::ValuesIn(settings_changes));

struct SettingsCommands : AppFixture {};

// Three steps, each followed by a probe: off and written, on but not written, on and written. Only
// the last may signal.
TEST_F(SettingsCommands, TheUpdateCheckIsWokenOnlyByAWrittenSwitchToOn) {
    start();
    // The wake-up keeps one notification until it is waited for: a wait begun now returns at
    // once when the command signalled, and otherwise gives way to the short pause.
    auto woken = [&] {
        // The lambda captures nothing and takes the pointer by value, so the coroutine's own frame
        // keeps `updates` alive across its suspensions.
        auto probe = [](std::shared_ptr<Updates> updates) -> boost::asio::awaitable<bool> {
            using namespace boost::asio::experimental::awaitable_operators;
            auto notified = updates->wake.notified();
            auto pause = tl::runtime::sleep_for(std::chrono::milliseconds(50));
            // The operator finishes with whichever wait ends first and cancels the other; the
            // index of the result names the winner, 0 for the notification and 1 for the pause.
            auto either = std::move(notified) || std::move(pause);
            auto first = co_await std::move(either);
            co_return first.index() == 0;
        };
        return app->runtime->block_on(probe(app->updates));
    };
    EXPECT_NE(
        call_text("set_check_for_updates", R"({"on":false})").find("\"checkForUpdates\":false"),
        std::string::npos);
    EXPECT_FALSE(woken());
    // The file has to go first, because a folder cannot be created under a path that is a regular
    // file.
    fs::remove(data / "settings.json");
    fs::create_directories(data / "settings.json" / "blocked");
    EXPECT_TRUE(call_text("set_check_for_updates", R"({"on":true})").starts_with("err "));
    EXPECT_FALSE(woken());
    // With the obstacle gone the same call can be written, so the probe after it differs from the
    // one before only by the success of the write.
    fs::remove_all(data / "settings.json");
    EXPECT_NE(call_text("set_check_for_updates", R"({"on":true})").find("\"checkForUpdates\":true"),
              std::string::npos);
    EXPECT_TRUE(woken());
}

TEST_F(SettingsCommands, TheStoredAppearanceAgainLeavesTheFileUntouched) {
    start();
    EXPECT_EQ(call_text("set_appearance", R"({"appearance":"dark"})"), "ok null");
    const auto written = fs::last_write_time(data / "settings.json");
    const auto text = file_text(data / "settings.json");
    // The file is dated back an hour because a rewrite would hold the same text and might fall
    // within the same clock tick; against the older time any rewrite shows.
    fs::last_write_time(data / "settings.json", written - std::chrono::hours(1));
    EXPECT_EQ(call_text("set_appearance", R"({"appearance":"dark"})"), "ok null");
    EXPECT_EQ(fs::last_write_time(data / "settings.json"), written - std::chrono::hours(1));
    EXPECT_EQ(file_text(data / "settings.json"), text);
}

// The stored provider is Copilot with gpt-5. Setting the tier changes `tier` alone, while setting
// the model reaches into the provider and changes both its model and its effort.
TEST_F(SettingsCommands, TierAndModelMoveTheProviderOnlyWhenItIsOfTheirKind) {
    fs::create_directories(data);
    write_text(data / "settings.json",
               R"({"ai":{"kind":"copilot","model":"gpt-5"},"model":"gpt-5"})");
    start();
    ASSERT_TRUE(desktop().set_tier("deep").has_value());
    auto view = desktop().settings_view();
    EXPECT_EQ(view.tier, "deep");
    // This has to stop the test on another kind, since the `std::get` below would throw.
    ASSERT_EQ(view.ai.kind(), records::ProviderKind::Copilot);
    EXPECT_EQ(std::get<records::CopilotProvider>(view.ai.value).model, "gpt-5");

    ASSERT_TRUE(desktop().set_model("claude-x", "high").has_value());
    view = desktop().settings_view();
    // A reference into `view`, so `view` must not be assigned again while `copilot` is in use.
    const auto& copilot = std::get<records::CopilotProvider>(view.ai.value);
    EXPECT_EQ(copilot.model, "claude-x");
    EXPECT_EQ(copilot.effort, "high");
    EXPECT_NE(file_text(data / "settings.json").find(R"("tier":"deep")"), std::string::npos);
}

TEST_F(SettingsCommands, ABambuPathThatIsNoLongerAFileLeavesTheViewButStaysStored) {
    start();
    const fs::path program = base / "bambu-studio";
    // An empty file is enough for the path to be accepted here.
    write_text(program, "");
    auto view = desktop().set_bambu_path(program.string());
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ(view->bambu, program.string());
    fs::remove(program);
    // No command runs between the removal and this call: the view leaves the path out by itself,
    // while the record and settings.json still hold it.
    EXPECT_EQ(desktop().settings_view().bambu, std::nullopt);
    EXPECT_EQ(desktop().settings_record().bambu, program.string());
    EXPECT_NE(file_text(data / "settings.json").find(program.string()), std::string::npos);
}

// ---- graphics ------------------------------------------------------------------------------

struct GraphicsCommands : AppFixture {
    // `high` and `low` are the adapters in the two orders of preference. Settings and adapters
    // must both be in place before `start()`. `stored_gpu` goes into the JSON unescaped, so it
    // must hold no quotes or backslashes.
    void start_on(std::vector<AdapterInfo> high, std::vector<AdapterInfo> low,
                  std::string_view stored_gpu) {
        fs::create_directories(data);
        write_text(data / "settings.json", R"({"gpu":")" + std::string(stored_gpu) + R"("})");
        adapters = std::make_shared<tl::platform::FixedAdapters>(std::move(high), std::move(low));
        start();
    }
};

// The start of the answer up to the last comma; each test adds the preference, the applied flag
// and the closing brace. The adapters stand in the order of the `high` list.
constexpr std::string_view laptop_adapters =
    R"("adapters":[{"name":"NVIDIA GeForce RTX 4060 Laptop GPU","vendor":"NVIDIA",)"
    R"("memory":8192,"software":false},{"name":"Intel Iris Xe Graphics","vendor":"Intel",)"
    R"("memory":0,"software":false}],"highPerformance":"NVIDIA GeForce RTX 4060 Laptop GPU",)"
    R"("hybrid":true,)";

// The two lists are led by different adapters, which makes the machine hybrid; with the preference
// stored as well, the switch is added and `applied` turns true.
TEST_F(GraphicsCommands, ALaptopPreferringTheFastAdapterHasItForcedAtStart) {
    start_on({discrete, integrated}, {integrated, discrete}, "highPerformance");
    EXPECT_EQ(webview_browser_args(desktop()),
              std::string(tl::platform::webview_base_args) + " --force_high_performance_gpu");
    EXPECT_EQ(call_text("graphics_info"), "ok {" + std::string(laptop_adapters) +
                                              R"("preference":"highPerformance","applied":true})");
}

TEST_F(GraphicsCommands, AChangedPreferenceIsStoredButTakesEffectAtTheNextStart) {
    start_on({discrete, integrated}, {integrated, discrete}, "system");
    // Asked for before the preference changes, so these arguments carry no switch; `applied` stays
    // false afterwards although the new preference is stored and shown.
    EXPECT_EQ(webview_browser_args(desktop()), tl::platform::webview_base_args);
    EXPECT_EQ(call_text("set_gpu_preference", R"({"preference":"highPerformance"})"),
              "ok {" + std::string(laptop_adapters) +
                  R"("preference":"highPerformance","applied":false})");
    EXPECT_NE(file_text(data / "settings.json").find(R"("gpu":"highPerformance")"),
              std::string::npos);
    EXPECT_FALSE(desktop().gpu->get().applied);
    EXPECT_EQ(call_text("graphics_info"), "ok {" + std::string(laptop_adapters) +
                                              R"("preference":"highPerformance","applied":false})");
}

// One card leads both lists, so there is nothing to choose between: `highPerformance` is null and
// `applied` false, yet the stored preference is still reported as it is.
TEST_F(GraphicsCommands, ADesktopWithOneCardIsNeverForced) {
    const AdapterInfo card{"AMD Radeon RX 7600", 0x1002, 0x7480, 8192 * mib, false};
    start_on({card}, {card}, "highPerformance");
    EXPECT_EQ(webview_browser_args(desktop()), tl::platform::webview_base_args);
    EXPECT_EQ(call_text("graphics_info"),
              R"(ok {"adapters":[{"name":"AMD Radeon RX 7600","vendor":"AMD","memory":8192,)"
              R"("software":false}],"highPerformance":null,"hybrid":false,)"
              R"("preference":"highPerformance","applied":false})");
}

TEST_F(GraphicsCommands, AQueryBeforeTheWindowTakesTheSnapshotUnapplied) {
    // The last field is false as for the real cards, yet the expected list is empty, so leaving
    // this adapter out does not depend on that field.
    const AdapterInfo basic{"Microsoft Basic Render Driver", 0x1414, 0x008C, 0, false};
    start_on({basic}, {basic}, "system");
    EXPECT_EQ(call_text("graphics_info"),
              R"(ok {"adapters":[],"highPerformance":null,"hybrid":false,)"
              R"("preference":"system","applied":false})");
}

TEST_F(GraphicsCommands, APreferenceThatIsNotOneOfTheTwoWordsIsRefused) {
    start_on({discrete, integrated}, {integrated, discrete}, "system");
    const std::string before = file_text(data / "settings.json");
    // A word in the wrong case, a value of the wrong type and a missing key; the last has a
    // sentence of its own, checked whole.
    for (const char* args : {R"({"preference":"HighPerformance"})", R"({"preference":1})", "{}"}) {
        auto answer = call_text("set_gpu_preference", args);
        EXPECT_TRUE(answer.starts_with("err ")) << answer;
        if (std::string_view(args) == "{}") {
            EXPECT_EQ(answer, "err command set_gpu_preference missing required key preference");
        } else {
            EXPECT_TRUE(answer.starts_with(
                "err invalid args `preference` for command `set_gpu_preference`: "))
                << answer;
        }
    }
    EXPECT_EQ(file_text(data / "settings.json"), before);
    EXPECT_NE(call_text("graphics_info").find(R"("preference":"system")"), std::string::npos);
}

}  // namespace
}  // namespace quillmere::app::testing

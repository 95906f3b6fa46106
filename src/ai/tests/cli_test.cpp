// The engine against the real GitHub Copilot command-line program, offline and signed out, in
// a temporary HOME. The program unpacks its supporting files into XDG_CACHE_HOME on its first
// run; that folder is kept in the build tree between runs.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "ai/engine.hpp"
#include "tl-copilot/install.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct RealCli : ::testing::Test {
    fs::path home;
    tl::runtime::Runtime rt;

    void SetUp() override {
        ::unsetenv("QM_TEST_COPILOT_PROGRAM");
        auto program = tl::copilot::installed_program();
        if (!program) GTEST_SKIP() << "the Copilot command-line program is not installed (" << program.error()
                                   << "); scripts/setup installs it";
        home = fs::temp_directory_path() / ("qm-copilot-home-" + std::to_string(::getpid()));
        fs::create_directories(home);
        fs::create_directories(QM_CLI_CACHE);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", QM_CLI_CACHE, 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / ".state").c_str(), 1);
        for (const char* token : {"COPILOT_GITHUB_TOKEN", "GH_TOKEN", "GITHUB_TOKEN"}) ::unsetenv(token);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!home.empty()) fs::remove_all(home, ignored);
    }
};

TEST_F(RealCli, AnswersSignedOutAndRestartsAfterItsChildIsKilled) {
    Engine engine;
    auto status = rt.block_on(engine.auth_status());
    EXPECT_EQ(write_auth_status(status),
              R"({"signedIn":false,"login":null,"host":null,"error":"Sign in to GitHub Copilot to design with chat.","timedOut":false})");
    auto models = rt.block_on(engine.list_models(false));
    ASSERT_FALSE(models);
    // The sentence holds the runtime's own -32603 message.
    EXPECT_EQ(models.error().rfind("Could not list Copilot models: ", 0), 0u) << models.error();
    EXPECT_NE(models.error().find("Not authenticated"), std::string::npos) << models.error();
    EXPECT_EQ(engine.generation(), 0u);

    auto client = rt.block_on(engine.start_copilot_runtime());
    ASSERT_TRUE(client) << client.error();
    EXPECT_EQ((*client)->version(), "1.0.102");
    auto first_pid = (*client)->pid();
    ::kill(static_cast<pid_t>(first_pid), SIGKILL);
    client->reset();

    // The lost connection stops the runtime; the next command starts a fresh one.
    auto lost = rt.block_on(engine.list_models(true));
    ASSERT_FALSE(lost);
    EXPECT_EQ(engine.generation(), 1u);
    auto fresh = rt.block_on(engine.start_copilot_runtime());
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_NE((*fresh)->pid(), first_pid);
    auto again = rt.block_on(engine.auth_status());
    EXPECT_FALSE(again.signed_in);
    EXPECT_EQ(again.error, "Sign in to GitHub Copilot to design with chat.");
    rt.block_on(engine.stop_runtime());
}

}  // namespace
}  // namespace quillmere::ai

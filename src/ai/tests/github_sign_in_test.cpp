// The GitHub sign-in against a scripted login program: a shell script that plays the Copilot
// program's `login --device-code` as each test asks (QM_FAKE_LOGIN), and hands every other
// start to the scripted fake runtime, which answers the status checks after it.
#include <gtest/gtest.h>
#include "test-support/missing.hpp"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "ai/github_sign_in.hpp"
#include "fake_script.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tl::copilot::testing::FakeScript;

constexpr const char* signed_in = R"({"result": {"isAuthenticated": true, "authType": "user", "login": "octo", "host": "https://github.com"}})";
constexpr const char* models = R"({"result": {"models": [{"id": "gpt-5", "name": "GPT-5"}]}})";

// The "code" mode cuts both the address and the code in two with a pause, wraps them in colour
// sequences and sends them through different pipes, so the reader has to join pieces and strip
// escapes before it can match. "wait" and "silent" use exec so that sleep replaces the shell:
// killing the program then leaves no child behind that holds the pipes open.
constexpr const char* login_script = R"SH(#!/bin/sh
if [ "$1" = login ]; then
  echo "args $*" >> "$QM_FAKE_LOGIN_LOG"
  echo "env NO_COLOR=$NO_COLOR FORCE_COLOR=$FORCE_COLOR" >> "$QM_FAKE_LOGIN_LOG"
  case "$QM_FAKE_LOGIN" in
    code)
      printf '\033[1mTo sign in, open \033[4mhttps://github.com/login/de'
      sleep 0.2
      printf 'vice\033[0m,\n'
      # The two pipes are read side by side: the code follows once the address is through.
      sleep 0.3
      printf 'and enter the code \033[32mAB12-' >&2
      sleep 0.2
      printf 'CD34\033[0m.\n' >&2
      sleep 0.3
      exit 0 ;;
    wait) echo "Open https://github.com/login/device and enter WXYZ-1234"; exec sleep 30 ;;
    silent) exec sleep 30 ;;
    fail) printf 'one\ntwo\r\nthree  \n\n four\n'; exit 1 ;;
    blank) printf '\n\n  \n'; exit 1 ;;
    nocode) echo "Open https://github.com/login/device to continue"; exit 0 ;;
  esac
fi
exec "$QM_FAKE_RUNTIME" "$@"
)SH";

struct GitHubSignIn : ::testing::Test {
    tl::runtime::Runtime rt;
    // Replaced by each script() call, which lets one test run several scripted logins in turn.
    std::optional<FakeScript> fake;
    fs::path program;
    // Guards `shown`, which the show_code hook fills while the cancelling thread may be reading
    // it.
    std::mutex mutex;
    std::vector<DeviceLogin> shown;

    void SetUp() override {
#ifndef QM_AUTOMATION
        QM_SKIP_MISSING() << "the fake runtime is read only by test builds (QM_AUTOMATION=ON)";
#endif
    }
    // The runtime's status answers after the login, and what the login program does.
    void script(const std::string& status, const std::string& mode) {
        // Each test calls this before it builds its engine, so that the program and the variables
        // are in place when something is started.
        fake.emplace(std::string(R"([{"methods": {"auth.getStatus": [)") + status + R"(], "models.list": [)" +
                     models + "]}}]");
        program = fake->dir / "copilot";
        // The temporary stream closes at the end of this statement. The file must be complete and
        // no longer open for writing before it is run, or the start could fail with "text file
        // busy".
        std::ofstream(program) << login_script;
        ::chmod(program.c_str(), 0755);
        ::setenv("QM_TEST_COPILOT_PROGRAM", program.c_str(), 1);
        ::setenv("QM_FAKE_RUNTIME", QM_COPILOT_FAKE, 1);
        ::setenv("QM_FAKE_COPILOT_SCRIPT", fake->script().c_str(), 1);
        ::setenv("QM_FAKE_COPILOT_LOG", fake->log().c_str(), 1);
        ::setenv("QM_FAKE_LOGIN_LOG", (fake->dir / "login.log").c_str(), 1);
        ::setenv("QM_FAKE_LOGIN", mode.c_str(), 1);
    }
    static EngineLimits quick() {
        EngineLimits l;
        l.status_first = 5s;
        l.status_later = 5s;
        l.retry_pause = 10ms;
        l.stop = 1s;
        return l;
    }
    // The hooks hold a pointer to the fixture, so they must not outlive the test. run() keeps to
    // this by blocking until the sign-in has ended.
    GitHubSignInHooks hooks(bool editing = false) {
        GitHubSignInHooks h;
        h.edit_running = [editing] { return editing; };
        h.show_code = [this](const DeviceLogin& login) {
            std::lock_guard lock(mutex);
            shown.push_back(login);
        };
        return h;
    }
    // Folds success and failure into one string, so a test can compare the whole outcome in one
    // line.
    std::string run(Engine& engine, GitHubSignInLimits limits = {}, bool editing = false) {
        auto out = rt.block_on(sign_in_github(engine, hooks(editing), limits));
        return out ? "ok " + write_auth_status(*out) : "err " + out.error();
    }
    // A log that was never written reads as "", which a test below uses to show that the login
    // program didn't start.
    std::string login_log() {
        std::ifstream in(fake->dir / "login.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(GitHubSignIn, ShowsTheCodeOnceThenConfirmsWithAFreshRuntime) {
    script(signed_in, "code");
    Engine engine(Engine::Config{}, quick());
    // Starts a runtime before the sign-in, so that there is an old one to replace.
    ASSERT_TRUE(rt.block_on(engine.start_copilot_runtime()));
    const auto before = engine.generation();
    EXPECT_EQ(run(engine),
              R"(ok {"signedIn":true,"login":"octo","host":"https://github.com","error":null,"timedOut":false})");
    // One call, although the program writes its output in four pieces.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (DeviceLogin{"https://github.com/login/device", "AB12-CD34"}));
    EXPECT_GT(engine.generation(), before);  // the runtime that read the old sign-in was stopped
    // One start is the runtime from the beginning of the test, the other the fresh one that
    // confirms the sign-in.
    EXPECT_EQ(fake->count("spawn"), 2u);
    EXPECT_EQ(login_log(), "args login --device-code --host https://github.com\nenv NO_COLOR=1 FORCE_COLOR=0\n");
    // The slot is free again.
    EXPECT_TRUE(engine.sign_in_slot().begin());
}

TEST_F(GitHubSignIn, FailuresOfTheLoginProgramAreItsSentences) {
    struct Row {
        const char* mode;
        std::string answer;
        std::size_t codes;
    };
    // "fail" prints one, two, three and four with a CR, trailing blanks and an empty line in
    // between; the last three lines with text are cleaned and joined to "two three four". "blank"
    // leaves no text, so the exit code is named instead. "nocode" exits with 0, and that is enough
    // to go on to the status check without a code being shown.
    const std::vector<Row> rows = {
        {"fail", "err GitHub sign-in did not finish: two three four", 0},
        {"blank", "err GitHub sign-in did not finish (exit code: 1).", 0},
        {"nocode", R"(ok {"signedIn":true,"login":"octo","host":"https://github.com","error":null,"timedOut":false})", 0},
    };
    for (const auto& row : rows) {
        script(signed_in, row.mode);
        shown.clear();
        Engine engine(Engine::Config{}, quick());
        EXPECT_EQ(run(engine), row.answer) << row.mode;
        EXPECT_EQ(shown.size(), row.codes) << row.mode;
    }
}

TEST_F(GitHubSignIn, ACancelOrTheTimeLimitEndsTheProgram) {
    for (std::string mode : {"wait", "silent"}) {
        script(signed_in, mode);
        Engine engine(Engine::Config{}, quick());
        std::atomic<bool> done{false};
        std::thread canceller([&] {
            // A cancel reaches only a registered sign-in: keep asking until it has ended (in
            // "wait", only once the code is shown).
            while (!done.load()) {
                std::this_thread::sleep_for(20ms);
                // Taken before `shown` is read, since the sign-in may be adding to it at this
                // moment.
                std::lock_guard lock(mutex);
                if (mode == "silent" || !shown.empty()) engine.cancel_sign_in();
            }
        });
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(run(engine), "err Sign-in cancelled.") << mode;
        done.store(true);
        canceller.join();
        // The program would sleep for 30 seconds, so ending within 20 proves that it wasn't waited
        // out.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 20s) << "the program was not killed";
    }
    script(signed_in, "silent");
    Engine engine(Engine::Config{}, quick());
    GitHubSignInLimits short_code;
    // Far shorter than the program's 30 seconds, so the time limit is what ends this run.
    short_code.code_lifetime = 300ms;
    EXPECT_EQ(run(engine, short_code), "err The sign-in code expired. Start again.");
    EXPECT_EQ(fake->count("spawn"), 0u);  // no status check after a failed login
}

TEST_F(GitHubSignIn, OneAtATimeAndNeverDuringAnEdit) {
    script(signed_in, "code");
    Engine engine(Engine::Config{}, quick());
    EXPECT_EQ(run(engine, {}, true), "err Wait for the current edit to finish before signing in.");
    // Holds the slot by hand, as a running sign-in would, so the refusal doesn't depend on timing.
    auto held = engine.sign_in_slot().begin();
    ASSERT_TRUE(held);
    EXPECT_EQ(run(engine), "err A sign-in is already in progress.");
    engine.sign_in_slot().finish();
    // Empty after both refusals: each came before the login program was started.
    EXPECT_EQ(login_log(), "");
}

TEST_F(GitHubSignIn, AnAccessCopilotNeverConfirmsIsReportedAfterItsTries) {
    // The login itself succeeds at once, but each status answer says that the user isn't
    // authenticated.
    script(R"({"result": {"isAuthenticated": false, "statusMessage": "No seat"}})", "nocode");
    Engine engine(Engine::Config{}, quick());
    GitHubSignInLimits limits;
    limits.confirm_pause = 50ms;
    std::string answer = run(engine, limits);
    // rfind with position 0 tests for a prefix. What follows the colon is left open.
    EXPECT_EQ(answer.rfind("err GitHub accepted the sign-in, but Copilot did not confirm access: ", 0), 0u) << answer;
    // A lower bound, so further status calls don't break the test.
    EXPECT_GE(fake->count("call auth.getStatus"), 4u);
}

TEST(ExitStatusText, IsDecimalOrHexWithTheHighBit) {
    EXPECT_EQ(exit_status_text(1), "exit code: 1");
    // With the high bit set the int is negative (-1073741819), which would tell a reader little.
    // It is shown as its unsigned bits in hex.
    EXPECT_EQ(exit_status_text(static_cast<int>(0xC0000005u)), "exit code: 0xc0000005");
}

}  // namespace
}  // namespace quillmere::ai

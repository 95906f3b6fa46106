// The settings through the program's --ipc-stdio host in a desktop session of its own, with a
// real gnome-keyring-daemon (libs/platform/tests/with_session.sh): changes outlive the process,
// the view's `hasKey` follows what the keyring holds, and a data folder that turns read-only
// keeps both the file and the view as they were.
#include <gtest/gtest.h>
#include "test-support/missing.hpp"

#include <unistd.h>

#include <cstdlib>

#include "child_process.hpp"
#include "support.hpp"
#include "tl-base/json.hpp"

namespace quillmere::app::testing {
namespace {

struct SessionHost : ::testing::Test {
    fs::path base = fresh_folder("session");
    fs::path data = base / "data";

    void SetUp() override {
        if (const char* why = std::getenv("QM_SESSION_UNAVAILABLE")) GTEST_SKIP() << why;
    }
    ~SessionHost() override {
        std::error_code ignored;
        fs::permissions(data, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(base, ignored);
    }
    std::map<std::string, std::string> env() const {
        return {{"QUILLMERE_DATA_DIR", data.string()}};
    }

    // Sends one command and reads its answer line.
    static std::string ask(Child& child, int id, std::string_view cmd,
                           std::string_view args = "{}") {
        child.send(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + std::string(cmd) +
                   R"(","args":)" + std::string(args) + "}");
        return child.read_line();
    }
    // The "ok" value of an answer line, written back as compact JSON; the line itself when it
    // is not an answer.
    static std::string ok_of(const std::string& line) {
        auto value = tl::json::parse(line);
        const auto* ok = value ? value->find("ok") : nullptr;
        return ok ? tl::json::write(*ok) : line;
    }
};

int run(const std::string& command) {
    return std::system(command.c_str());
}

// ---- persistence -----------------------------------------------------------------------------

TEST_F(SessionHost, ASettingsChangeOutlivesARestart) {
    std::string view;
    {
        Child child({"--ipc-stdio"}, env());
        EXPECT_EQ(ask(child, 1, "set_appearance", R"({"appearance":"dark"})"),
                  R"({"id":1,"ok":null})");
        EXPECT_NE(ask(child, 2, "set_check_for_updates", R"({"on":false})")
                      .find(R"("checkForUpdates":false)"),
                  std::string::npos);
        EXPECT_NE(ask(child, 3, "set_gpu_preference", R"({"preference":"system"})")
                      .find(R"("preference":"system")"),
                  std::string::npos);
        view = ok_of(ask(child, 4, "get_settings"));
        child.finish();
        EXPECT_EQ(child.status(), 0) << child.err_text;
    }
    EXPECT_NE(view.find(R"("appearance":"dark","checkForUpdates":false)"), std::string::npos)
        << view;

    Child again({"--ipc-stdio"}, env());
    EXPECT_EQ(ok_of(ask(again, 1, "get_settings")), view);
    EXPECT_NE(ask(again, 2, "graphics_info").find(R"("preference":"system")"), std::string::npos);
    again.finish();
    EXPECT_EQ(again.status(), 0) << again.err_text;
}

// ---- the keyring -----------------------------------------------------------------------------

constexpr std::string_view store_key =
    "printf '{\"apiKey\":\"sk-test-123\"}' | secret-tool store --label='Quillmere test key' "
    "xdg:schema com.quillmere.desktop.Credential target 'Vintrel/BYOK/work' user ''";
constexpr std::string_view clear_key =
    "secret-tool clear xdg:schema com.quillmere.desktop.Credential target 'Vintrel/BYOK/work'";
constexpr std::string_view lock_keyring =
    "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
    "org.freedesktop.Secret.Service.Lock "
    "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null";

TEST_F(SessionHost, HasKeyFollowsTheKeyringAndALockedKeyringReadsAsNoKey) {
    fs::create_directories(data);
    write_text(data / "settings.json",
               R"({"byok":[{"name":"work","type":"openai","baseUrl":"https://api.example.com/v1",)"
               R"("model":"gpt-test"}]})");
    Child child({"--ipc-stdio"}, env());
    int id = 0;
    auto has_key = [&] {
        auto line = ask(child, ++id, "get_settings");
        EXPECT_EQ(line.find("sk-test"), std::string::npos) << "the key reached the page";
        if (line.find(R"("hasKey":true)") != std::string::npos) return std::optional(true);
        if (line.find(R"("hasKey":false)") != std::string::npos) return std::optional(false);
        ADD_FAILURE() << line;
        return std::optional<bool>();
    };
    EXPECT_EQ(has_key(), false);
    ASSERT_EQ(run(std::string(store_key)), 0);
    EXPECT_EQ(has_key(), true);
    ASSERT_EQ(run(std::string(clear_key)), 0);
    EXPECT_EQ(has_key(), false);
    ASSERT_EQ(run(std::string(store_key)), 0);
    EXPECT_EQ(has_key(), true);
    // Locked, the key is not read and nobody is asked for the password: the answer comes back
    // as if there were no key.
    ASSERT_EQ(run(std::string(lock_keyring)), 0);
    EXPECT_EQ(has_key(), false);
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    EXPECT_EQ(child.err_text.find("sk-test"), std::string::npos);
}

// ---- a data folder that turns read-only ------------------------------------------------------

struct ReadOnlyDataFolder : SessionHost, ::testing::WithParamInterface<SettingsChange> {
    // Permissions do not stop the superuser, so for it the folder is mounted read-only in the
    // program's own mount namespace instead.
    bool privileged = ::geteuid() == 0;

    std::vector<std::string> wrapper() const {
        if (!privileged) return {};
        return {"/usr/bin/unshare", "--mount", "--propagation", "private"};
    }
    void make_read_only(const Child& child) {
        if (!privileged) {
            fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
            return;
        }
        const std::string folder = "'" + data.string() + "'";
        ASSERT_EQ(run("nsenter --target " + std::to_string(child.pid()) +
                      " --mount sh -c \"mount "
                      "--bind " +
                      folder + " " + folder + " && mount -o remount,bind,ro " + folder + " " +
                      folder + "\""),
                  0);
    }
};

TEST_P(ReadOnlyDataFolder, TheWriteFailsAndFileAndViewStayAsTheyWere) {
    const auto& c = GetParam();
    if (privileged && run("command -v unshare >/dev/null && command -v nsenter >/dev/null") != 0)
        QM_SKIP_MISSING() << "unshare and nsenter (util-linux) are needed to make a folder read-only "
                        "for the superuser";
    fs::create_directories(data);
    write_text(data / "settings.json", R"({"appearance":"light","checkForUpdates":true})");
    const std::string file = file_text(data / "settings.json");
    const auto written = fs::last_write_time(data / "settings.json");

    Child child({"--ipc-stdio"}, env(), wrapper());
    const std::string view = ok_of(ask(child, 1, "get_settings"));
    const std::string graphics = ok_of(ask(child, 2, "graphics_info"));
    make_read_only(child);
    auto answer = ask(child, 3, c.command, c.args);
    EXPECT_TRUE(answer.starts_with("{\"id\":3,\"err\":\"Couldn't save \u201csettings.json\u201d: "))
        << answer;
    EXPECT_EQ(ok_of(ask(child, 4, "get_settings")), view);
    EXPECT_EQ(ok_of(ask(child, 5, "graphics_info")), graphics);
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    EXPECT_EQ(file_text(data / "settings.json"), file);
    EXPECT_EQ(fs::last_write_time(data / "settings.json"), written);
}

INSTANTIATE_TEST_SUITE_P(Commands, ReadOnlyDataFolder, ::testing::ValuesIn(settings_changes));

}  // namespace
}  // namespace quillmere::app::testing

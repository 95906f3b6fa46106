// The settings through the program's --ipc-stdio host in a desktop session of its own, with a
// real gnome-keyring-daemon (libs/platform/tests/with_session.sh): changes outlive the process,
// the view's `hasKey` is what the keyring held at start as the key commands keep it, and a
// data folder that turns read-only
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

// The view answers from memory: the keyring is read for the saved connections at start and
// when a connection is saved without a key, and the key commands keep the answer; a key stored
// behind the program's back shows from the next start or save. Locked, the keyring is not read
// and nobody is asked for the password: the answer is as if there were no key.
TEST_F(SessionHost, HasKeyIsReadAtStartAndKeptByTheKeyCommands) {
    fs::create_directories(data);
    const std::string work =
        R"({"name":"work","type":"openai","baseUrl":"https://api.example.com/v1","model":"gpt-test"})";
    write_text(data / "settings.json", R"({"byok":[)" + work + "]}");
    int id = 0;
    auto has_key = [&](const std::string& line) {
        EXPECT_EQ(line.find("sk-test"), std::string::npos) << "the key reached the page";
        if (line.find(R"("hasKey":true)") != std::string::npos) return std::optional(true);
        if (line.find(R"("hasKey":false)") != std::string::npos) return std::optional(false);
        ADD_FAILURE() << line;
        return std::optional<bool>();
    };
    auto at_start = [&] {
        Child child({"--ipc-stdio"}, env());
        const auto answer = has_key(ask(child, ++id, "get_settings"));
        child.finish();
        EXPECT_EQ(child.status(), 0) << child.err_text;
        return answer;
    };
    {
        Child child({"--ipc-stdio"}, env());
        EXPECT_EQ(has_key(ask(child, ++id, "get_settings")), false);
        ASSERT_EQ(run(std::string(store_key)), 0);
        EXPECT_EQ(has_key(ask(child, ++id, "get_settings")), false);
        // Saved without a key, the connection keeps the one the keyring holds.
        EXPECT_EQ(has_key(ask(child, ++id, "save_byok",
                              R"({"connection":)" + work + R"(,"apiKey":null,"activate":false})")),
                  true);
        EXPECT_EQ(has_key(ask(child, ++id, "get_settings")), true);
        const std::string removed = ask(child, ++id, "remove_byok", R"({"name":"work"})");
        EXPECT_EQ(removed.find("hasKey"), std::string::npos) << removed;
        EXPECT_EQ(has_key(ask(child, ++id, "save_byok",
                              R"({"connection":)" + work + R"(,"activate":false})")),
                  false);
        EXPECT_EQ(has_key(ask(child, ++id, "save_byok",
                              R"({"connection":)" + work +
                                  R"(,"apiKey":"sk-test-456","activate":false})")),
                  true);
        EXPECT_EQ(has_key(ask(child, ++id, "get_settings")), true);
        child.finish();
        EXPECT_EQ(child.status(), 0) << child.err_text;
        EXPECT_EQ(child.err_text.find("sk-test"), std::string::npos);
    }
    EXPECT_EQ(at_start(), true);
    ASSERT_EQ(run(std::string(clear_key)), 0);
    EXPECT_EQ(at_start(), false);
    ASSERT_EQ(run(std::string(store_key)), 0);
    EXPECT_EQ(at_start(), true);
    ASSERT_EQ(run(std::string(lock_keyring)), 0);
    EXPECT_EQ(at_start(), false);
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

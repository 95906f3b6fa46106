// The update road through the program's --ipc-stdio host against a scripted feed on loopback:
// the background check tells the page, and the installation replaces a stand-in "AppImage" (a
// script) atomically and starts it in the program's place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include "child_process.hpp"
#include "signing.hpp"
#include "support.hpp"
#include "tl-http/testing/fake_server.hpp"

namespace quillmere::app::testing {
namespace {

using tl::http::testing::FakeServer;
using tl::http::testing::Reply;
using updates::testing::SigningKey;

// Each test gets its own folder, feed and signing key. The order of the members matters: `target`
// and `marker` are built from `base`, so it must be initialised first. Nothing is written at
// `target` here; a test that installs has to put an old program there itself.
struct UpdatesHost : ::testing::Test {
    fs::path base = fresh_folder("updates-host");
    fs::path target = base / "Quillmere.AppImage";
    fs::path marker = base / "marker";
    FakeServer server;
    SigningKey key;

    ~UpdatesHost() override {
        std::error_code ignored;
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        fs::remove_all(base, ignored);
    }
    // `first_wait_ms` decides whether the background check takes part: "0" lets it run at once,
    // "3600000" puts it an hour off, beyond the test's life. The blanks around the endpoint are
    // deliberate: the address has to work with them.
    std::map<std::string, std::string> env(std::string first_wait_ms) const {
        return {{"QUILLMERE_DATA_DIR", (base / "data").string()},
                {"QUILLMERE_UPDATE_ENDPOINT", " " + server.origin() + "/latest.json "},
                {"QM_TEST_UPDATE_PUBKEY", key.pubkey()},
                {"QM_TEST_UPDATE_TARGET", target.string()},
                {"QM_TEST_UPDATE_FIRST_WAIT_MS", std::move(first_wait_ms)}};
    }
    // The stand-in for the new release: it notes how it was started and says its version.
    std::string package() const {
        // `printf` adds no newline, so the marker holds exactly the arguments. The 200,000 filler
        // bytes sit behind `#`, which makes the download larger without changing what the script
        // does.
        return fmt::format("#!/bin/sh\nprintf '%s' \"$*\" > '{}'\necho \"Quillmere 1.2.1\"\n",
                           marker.string()) +
               "# " + std::string(200'000, 'p') + "\n";
    }
    // The signature covers both the bytes and the version text, so "version:1.2.1" must change
    // together with the feed's version.
    void offer(const std::string& bytes) {
        server.script("GET /latest.json",
                      {Reply::json(200, fmt::format(R"({{"version":"1.2.1","notes":"Faster.","pub_date":"2026-12-01",)"
                                                    R"("platforms":{{"linux-x86_64":{{"url":"{}/q.AppImage","signature":"{}"}}}}}})",
                                                    server.origin(), key.sign(bytes, "version:1.2.1")))});
        server.script("GET /q.AppImage", {Reply(200, bytes)});
    }
};

constexpr std::string_view offered =
    R"({"version":"1.2.1","currentVersion":"1.2.0","notes":"Faster.","date":"2026-12-01"})";

TEST_F(UpdatesHost, TheBackgroundCheckTellsThePageOfANewRelease) {
    offer(package());
    Child child({"--ipc-stdio"}, env("0"));
    // Reading the event first makes sure the release has been found before `pending_update` asks
    // for it.
    EXPECT_EQ(child.read_line(), R"({"event":"update-available","payload":)" + std::string(offered) + "}");
    child.send(R"({"id":1,"cmd":"pending_update","args":{}})");
    EXPECT_EQ(child.read_line(), R"({"id":1,"ok":)" + std::string(offered) + "}");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

TEST_F(UpdatesHost, AnInstallationReplacesTheAppImageAndStartsIt) {
    write_text(target, "#!/bin/sh\necho old\n");
    fs::permissions(target, fs::perms::owner_all);
    const std::string bytes = package();
    offer(bytes);
    Child child({"--ipc-stdio"}, env("3600000"));
    child.send(R"({"id":1,"cmd":"install_update","args":{}})");
    std::vector<std::string> events;
    std::string line = child.read_line();
    // The number of progress events is not fixed, so the loop takes them until some other line
    // comes.
    while (line.starts_with(R"({"event":"update-progress")")) {
        events.push_back(line);
        line = child.read_line();
    }
    // The new program's first words, in place of the answer.
    EXPECT_EQ(line, "Quillmere 1.2.1");
    // This must stop the test, as `back()` on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), fmt::format(R"({{"event":"update-progress","payload":{{"downloaded":{0},"total":{0}}}}})",
                                         bytes.size()));
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    EXPECT_EQ(file_text(target), bytes);
    EXPECT_EQ(file_text(marker), "--ipc-stdio");
    EXPECT_TRUE((fs::status(target).permissions() & fs::perms::owner_exec) != fs::perms::none);
    // Nothing is left beside it.
    std::size_t files = 0;
    // The count does not descend into folders and skips them, so `data` adds nothing; the two
    // files are the target and the marker.
    for (const auto& entry : fs::directory_iterator(base)) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);
}

TEST_F(UpdatesHost, AFeedAddressThatIsNoWebAddressIsIgnoredWithAWarning) {
    auto vars = env("3600000");
    // This replaces the loopback address from `env`: plain http to another machine on the network.
    vars["QUILLMERE_UPDATE_ENDPOINT"] = "http://192.168.1.2/m.json";
    Child child({"--ipc-stdio"}, vars);
    child.finish();
    EXPECT_NE(child.err_text.find("Quillmere: QUILLMERE_UPDATE_ENDPOINT is ignored: `http://192.168.1.2/m.json` "
                                  "must use https, or http on this computer (127.0.0.1, localhost or [::1])."),
              std::string::npos)
        << child.err_text;
}

}  // namespace
}  // namespace quillmere::app::testing

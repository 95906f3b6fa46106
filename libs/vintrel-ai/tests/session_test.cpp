// The account client over the real Secret Service: run inside a private desktop session with a
// real gnome-keyring-daemon (libs/platform/tests/with_session.sh).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "tl-http/testing/fake_server.hpp"
#include "tl-runtime/runtime.hpp"
#include "vintrel/account_client.hpp"

namespace {

using namespace std::chrono_literals;
using tl::http::testing::FakeServer;
using tl::http::testing::Reply;

// Asks the separate `secret-tool` program and not the client's own vault, so the check does not
// rest on the code under test. The target stands in single quotes in a shell command and must
// contain none.
std::string lookup(const std::string& target) {
    std::string out;
    FILE* pipe = ::popen(("secret-tool lookup target '" + target + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    std::array<char, 512> buf;
    while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
    ::pclose(pipe);
    return out;
}

TEST(KeyringAccount, SignInKeepsTheAccountInTheKeyringAndNowhereElse) {
    // The variable's value is the reason no session could be had.
    if (const char* why = std::getenv("QM_SESSION_UNAVAILABLE")) GTEST_SKIP() << "desktop session unavailable: " << why;
    FakeServer server;
    // The secrets have distinct texts, so a failed search below tells which one got out.
    server.script("POST /v1/device/authorize",
                  {Reply::json(200, R"({"deviceCode":"DEVICE-SECRET","userCode":"WXYZ","verificationUri":"https://w/d","verificationUriComplete":"https://w/d?c","expiresIn":60,"interval":1})")});
    server.script("POST /v1/device/token", {Reply::json(200, R"({"uid":"u7","customToken":"CUSTOM-SECRET","deviceId":"dev7"})")});
    server.script("POST /identitytoolkit/v1/accounts:signInWithCustomToken",
                  {Reply::json(200, R"({"idToken":"ID-SECRET","refreshToken":"REFRESH-SECRET","expiresIn":"3600"})")});
    server.script("DELETE /v1/devices/dev7", {Reply(204)});

    vintrel::ServiceConfig config{server.origin(), "https://w", "AIzaSessionTestKey"};
    // Exchange and refresh go to the fake server too, so no request needs the hosted service.
    config.identity_base = server.origin() + "/identitytoolkit";
    config.token_base = server.origin() + "/securetoken";
    vintrel::Limits limits;
    limits.poll_unit = 5ms;
    auto store = std::make_shared<tl::platform::CredentialStore>(std::make_shared<tl::platform::SecretServiceVault>());
    auto client = *vintrel::AccountClient::create(config, "quillmere", "1.2.0", store, limits);
    tl::runtime::Runtime runtime;

    std::string events;
    ::testing::internal::CaptureStderr();
    auto result = runtime.block_on(client->sign_in_with_device_code(
        {"desk", "Linux (x86_64)"},
        [&](std::string_view name, const tl::json::Value& payload) { events += std::string(name) + tl::json::write(payload); }));
    // Fetched before the fatal assertion, which would otherwise leave the test with stderr still
    // captured.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result) << result.error().sentence();

    EXPECT_EQ(lookup("Vintrel/Account"), R"({"refreshToken":"REFRESH-SECRET","uid":"u7","deviceId":"dev7"})");
    // The refresh token belongs in the keyring alone; neither the log nor the events passed to the
    // callback may carry it or the others.
    for (std::string_view secret : {"DEVICE-SECRET", "CUSTOM-SECRET", "ID-SECRET", "REFRESH-SECRET", "AIzaSessionTestKey"}) {
        EXPECT_EQ(err.find(secret), std::string::npos) << secret;
        EXPECT_EQ(events.find(secret), std::string::npos) << secret;
    }

    EXPECT_TRUE(runtime.block_on(client->sign_out()));
    // Signing out must also remove the device at the service, with one request.
    EXPECT_EQ(server.count("DELETE /v1/devices/dev7"), 1u);
    // An empty answer means something here because the same lookup found the account before
    // sign-out.
    EXPECT_EQ(lookup("Vintrel/Account"), "");
    EXPECT_FALSE(client->try_load_stored_account());
    tl::http::wait_for_no_transfers(std::chrono::seconds(5));
}

}  // namespace

// The account client against the hosted authentication service's real local emulator (npm
// `firebase-tools`, its Auth emulator needs no Java and runs offline for a `demo-` project),
// with a scripted fake of the hosted service in front. Skips when firebase-tools is missing.
#include <gtest/gtest.h>
#include "test-support/missing.hpp"
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "tl-http/testing/fake_server.hpp"
#include "tl-runtime/runtime.hpp"
#include "vintrel/account_client.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tl::http::testing::FakeServer;
using tl::http::testing::Reply;
using vintrel::AccountClient;
using Kind = vintrel::AccountError::Kind;

// Given to the tool as `--project` and repeated in the REST paths, so the readiness probe and the
// admin call address the project the emulator was started with.
constexpr std::string_view project = "demo-quillmere";

// Unpadded base64 in the URL alphabet, as JWT segments need. Bytes shift into `acc` and leave it
// six bits at a time from the top; just the low `bits` bits still count, so older ones may run off
// the unsigned accumulator. "M" (01001101) gives index 19, `T`, and leaves 01.
std::string base64url(std::string_view in) {
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : in) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += table[(acc >> bits) & 63];
        }
    }
    // An input that is no multiple of three bytes leaves 2 or 4 bits, filled up with zeros to a
    // last index: the 01 left from "M" becomes 010000, 16, so the result is "TQ".
    if (bits > 0) out += table[(acc << (6 - bits)) & 63];
    return out;
}

// An unsigned custom token, which the emulator accepts.
std::string custom_token(std::string_view uid) {
    // JWT times are whole seconds since the epoch; `exp` lies one hour after `iat`.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Doubled braces are literal ones to fmt. The uid goes in unescaped, so it must hold no quote
    // or backslash.
    std::string payload = fmt::format(
        R"({{"uid":"{}","iss":"emulator@quillmere.test","sub":"emulator@quillmere.test","aud":"https://identitytoolkit.googleapis.com/google.identity.identitytoolkit.v1.IdentityToolkit","iat":{},"exp":{}}})",
        uid, now, now + 3600);
    // The closing dot with nothing after it is the empty signature segment that goes with `alg`
    // none.
    return base64url(R"({"alg":"none","typ":"JWT"})") + "." + base64url(payload) + ".";
}

// The probe is destroyed on return, so the port is no longer held by this process and the emulator
// can bind it.
int free_port() {
    FakeServer probe;
    return probe.port();
}

// One emulator process for the test binary, started by the first `get()` and stopped when the
// static is destroyed at exit. A failed start does not throw: `running()` stays false and `why()`
// holds the reason the fixture skips with.
class Emulator {
  public:
    // Users created by one test are still there for the next, so the tests keep to different uids.
    static Emulator& get() {
        static Emulator e;
        return e;
    }
    bool running() const { return ready_; }
    const std::string& why() const { return why_; }
    std::string origin() const { return fmt::format("http://127.0.0.1:{}", port_); }
    // The negative pid addresses the whole process group the child opened with `setsid`, so
    // processes started by the tool are stopped too.
    ~Emulator() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            int status = 0;
            // Up to 100 polls of 50 ms, five seconds, for an orderly exit. `waitpid` gives 0 while
            // the child runs; once it has reaped the child, the SIGKILL is for what is left of the
            // group and the last `waitpid` returns at once.
            for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        // The overload with an error code reports a failure without an exception, which must not
        // leave a destructor.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

  private:
    Emulator() {
        const fs::path tool = fs::path(QM_SOURCE_DIR) / "libs/vintrel-ai/tests/emulator/node_modules/.bin/firebase";
        if (!fs::exists(tool)) {
            why_ = "firebase-tools is not installed (scripts/setup installs it)";
            return;
        }
        port_ = free_port();
        // The pid in the name keeps the directories of runs side by side apart.
        dir_ = fs::temp_directory_path() / fmt::format("quillmere-auth-emulator-{}", ::getpid());
        fs::create_directories(dir_);
        // Every port the emulator suite opens is one of our own, so that runs side by side
        // never meet on the defaults.
        std::ofstream(dir_ / "firebase.json") << fmt::format(
            R"({{"emulators":{{"auth":{{"host":"127.0.0.1","port":{}}},"hub":{{"host":"127.0.0.1","port":{}}},)"
            R"("logging":{{"host":"127.0.0.1","port":{}}},"ui":{{"enabled":false}}}}}})",
            port_, free_port(), free_port());
        // The config stream was a temporary, closed at the end of its statement, so the file is
        // complete before the child reads it.
        pid_ = ::fork();
        // `setsid` makes the child's pid the id of a new group, which the destructor relies on. A
        // failed chdir or exec ends in `_exit`, so the child never goes on as a second test run.
        if (pid_ == 0) {
            ::setsid();
            if (::chdir(dir_.c_str()) != 0) ::_exit(127);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::setenv("HOME", dir_.c_str(), 1);
            ::setenv("FIREBASE_CLI_EXPERIMENTS", "", 1);
            ::setenv("NO_UPDATE_NOTIFIER", "1", 1);
            // `execl` needs a terminated string, which a string view does not promise.
            std::string p(project);
            ::execl(tool.c_str(), tool.c_str(), "emulators:start", "--only", "auth", "--project", p.c_str(), nullptr);
            ::_exit(127);
        }
        // Ready once its REST interface answers.
        tl::runtime::Runtime runtime;
        auto client = tl::http::Client::create(tl::http::local_options("probe", 1000ms));
        // 240 tries with pauses of 250 ms make up the 60 seconds; the time the requests take comes
        // on top.
        for (int i = 0; i < 240 && !ready_; ++i) {
            tl::http::Request r{"GET", origin() + "/emulator/v1/projects/" + std::string(project) + "/config", {}, {}};
            auto answer = runtime.block_on(client->send(std::move(r)));
            if (answer && answer->status == 200) ready_ = true;
            else std::this_thread::sleep_for(250ms);
        }
        tl::http::wait_for_no_transfers(2s);
        if (!ready_) why_ = "the Auth emulator did not start within 60 seconds";
    }
    // Stays -1 when the tool is missing, which tells the destructor that there is no process to
    // stop.
    pid_t pid_ = -1;
    int port_ = 0;
    fs::path dir_;
    bool ready_ = false;
    std::string why_;
};

// Service, vault and store are new for each test while the emulator is shared. The fake answers
// the device endpoints; exchange and refresh go to the emulator through the two base addresses.
class EmulatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Emulator::get().running()) QM_SKIP_MISSING() << Emulator::get().why();
        vault = std::make_shared<tl::platform::MemoryVault>();
        store = std::make_shared<tl::platform::CredentialStore>(vault);
        client = make_client();
    }
    void TearDown() override { tl::http::wait_for_no_transfers(5s); }

    // Clients made here share the fixture's store, so a second one knows just what the vault kept,
    // as after a restart.
    std::shared_ptr<AccountClient> make_client() {
        vintrel::ServiceConfig config{server.origin(), "https://w", "fake-api-key"};
        config.token_base = Emulator::get().origin() + "/securetoken.googleapis.com";
        config.identity_base = Emulator::get().origin() + "/identitytoolkit.googleapis.com";
        vintrel::Limits limits;
        limits.poll_unit = 5ms;
        return *AccountClient::create(config, "quillmere", "1.2.0", store, limits);
    }

    // Signs in `uid` through the device flow, the emulator doing the exchange.
    void sign_in(const std::string& uid) {
        // The first poll already brings a custom token, as if the user had approved at once.
        server.script("POST /v1/device/authorize",
                      {Reply::json(200, R"({"deviceCode":"dc","userCode":"U","verificationUri":"v","verificationUriComplete":"v","expiresIn":60,"interval":1})")});
        server.script("POST /v1/device/token",
                      {Reply::json(200, fmt::format(R"({{"uid":"{}","customToken":"{}","deviceId":"dev"}})", uid, custom_token(uid)))});
        auto result = runtime.block_on(client->sign_in_with_device_code({"d", "o"}, nullptr));
        // A fatal assertion leaves this helper alone; the calling test goes on with its next line.
        ASSERT_TRUE(result) << result.error().sentence();
    }
    std::string refresh_token() {
        auto a = client->load_stored_account();
        // A failed load and an empty vault both read as an empty string.
        return a && *a ? (*a)->refresh_token : "";
    }

    // Members are destroyed from the bottom up: the client goes before the store, the runtime and
    // the server.
    FakeServer server;
    tl::runtime::Runtime runtime;
    std::shared_ptr<tl::platform::MemoryVault> vault;
    std::shared_ptr<tl::platform::CredentialStore> store;
    std::shared_ptr<AccountClient> client;
};

TEST_F(EmulatorTest, ACustomTokenIsExchangedAndRefreshed) {
    sign_in("u-exchange");
    EXPECT_FALSE(refresh_token().empty());
    // A new client starts with no token in memory: the refresh goes to the emulator, which
    // answers in snake_case.
    client = make_client();
    auto token = runtime.block_on(client->refresh_id_token());
    ASSERT_TRUE(token) << token.error().sentence();
    EXPECT_FALSE(token->empty());
}

TEST_F(EmulatorTest, AnInvalidRefreshTokenForgetsTheAccount) {
    // The emulator never issued this token, so the refresh is refused; the account must then leave
    // the vault, or later starts would try it again.
    ASSERT_TRUE(client->save_stored_account({"not-a-refresh-token", "u-x", "dev"}));
    auto token = runtime.block_on(client->refresh_id_token());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().sentence(), "Sign in to Vintrel to use Vintrel AI.");
    EXPECT_FALSE(client->try_load_stored_account());
}

TEST_F(EmulatorTest, ADisabledUserIsSignedOut) {
    sign_in("u-disabled");
    auto http = tl::http::Client::create(tl::http::local_options("admin", 5000ms));
    // The emulator takes the literal token `owner` as admin rights, so no service account is
    // needed.
    tl::http::Request disable{"POST",
                              Emulator::get().origin() + "/identitytoolkit.googleapis.com/v1/projects/" + std::string(project) +
                                  "/accounts:update",
                              {{"Authorization", "Bearer owner"}, {"Content-Type", "application/json"}},
                              R"({"localId":"u-disabled","disableUser":true})"};
    auto answer = runtime.block_on(http->send(std::move(disable)));
    ASSERT_TRUE(answer && answer->status == 200) << (answer ? answer->body : answer.error().text);
    // The first client got its tokens before the user was disabled; a new one has to ask the
    // emulator.
    client = make_client();
    auto token = runtime.block_on(client->refresh_id_token());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().sentence(), "Sign in to Vintrel to use Vintrel AI.");
    EXPECT_FALSE(client->try_load_stored_account());
}

}  // namespace

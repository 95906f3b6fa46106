// The maker-account commands through the program's --ipc-stdio host, in a desktop session of
// its own with a real keyring (libs/platform/tests/with_session.sh), against a scripted fake of
// the hosted service and of the hosted authentication service's endpoints on loopback.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "child_process.hpp"
#include "support.hpp"
#include "tl-base/json.hpp"
#include "tl-http/testing/fake_server.hpp"

namespace quillmere::app::testing {
namespace {

using namespace std::chrono_literals;
using tl::http::testing::FakeServer;
using tl::http::testing::Reply;

std::string lookup(const std::string& target) {
    std::string out;
    FILE* pipe = ::popen(("secret-tool lookup target '" + target + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    std::array<char, 512> buf;
    while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
    ::pclose(pipe);
    return out;
}

constexpr std::string_view signed_out =
    R"({"signedIn":false,"email":null,"name":null,"balanceMicros":null,"status":null,"error":null,"configured":true})";
constexpr std::string_view authorization =
    R"({"deviceCode":"DEVICE-SECRET","userCode":"WXYZ","verificationUri":"https://w/d","verificationUriComplete":"https://w/d?c","expiresIn":600,"interval":1})";

struct VintrelHost : ::testing::Test {
    fs::path base = fresh_folder("vintrel");
    FakeServer server;

    void SetUp() override {
        if (const char* why = std::getenv("QM_SESSION_UNAVAILABLE")) GTEST_SKIP() << why;
        server.script("POST /v1/device/authorize", {Reply::json(200, std::string(authorization))});
        server.script("POST /securetoken/v1/token",
                      {Reply::json(200, R"({"id_token":"ID-SECRET-2","refresh_token":"REFRESH-SECRET","expires_in":"3600"})")});
        server.script("POST /identitytoolkit/v1/accounts:signInWithCustomToken",
                      {Reply::json(200, R"({"idToken":"ID-SECRET","refreshToken":"REFRESH-SECRET","expiresIn":"3600"})")});
        server.script("GET /v1/me", {Reply::json(200, R"({"uid":"u7","email":"a@b.c","displayName":"Ann","balanceMicros":-5,"status":"active"})")});
    }
    ~VintrelHost() override {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    std::map<std::string, std::string> env() const {
        return {{"QUILLMERE_DATA_DIR", (base / "data").string()},
                {"QM_TEST_VINTREL_API", server.origin()},
                {"QM_TEST_FIREBASE_TOKEN_BASE", server.origin() + "/securetoken"},
                {"QM_TEST_FIREBASE_IDENTITY_BASE", server.origin() + "/identitytoolkit"},
                {"QM_TEST_FIREBASE_API_KEY", "AIzaHostTestKey"}};
    }
    static void send(Child& child, int id, std::string_view cmd, std::string_view args = "{}") {
        child.send(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + std::string(cmd) + R"(","args":)" +
                   std::string(args) + "}");
    }
    // The answer to the command `id`, past any event before it; other commands' answers on the
    // way are kept in `others`.
    std::vector<std::string> others;
    std::string answer(Child& child, int id) {
        const std::string prefix = R"({"id":)" + std::to_string(id) + ",";
        for (;;) {
            std::string line = child.read_line();
            if (line.rfind(prefix, 0) == 0) return line;
            if (line.rfind(R"({"id":)", 0) == 0) others.push_back(line);
        }
    }
};

TEST_F(VintrelHost, SignInKeepsTheAccountAndAnswersTheStatus) {
    server.script("POST /v1/device/token", {Reply::json(200, R"({"uid":"u7","customToken":"CUSTOM-SECRET","deviceId":"dev7"})")});
    Child child({"--ipc-stdio"}, env());
    send(child, 1, "vintrel_status");
    EXPECT_EQ(child.read_line(), R"({"id":1,"ok":)" + std::string(signed_out) + "}");
    send(child, 2, "vintrel_sign_in");
    const std::string event = child.read_line();
    EXPECT_EQ(event,
              R"({"event":"vintrel-code","payload":{"userCode":"WXYZ","verificationUri":"https://w/d","verificationUriComplete":"https://w/d?c","expiresIn":600}})");
    EXPECT_EQ(child.read_line(),
              R"({"id":2,"ok":{"signedIn":true,"email":"a@b.c","name":"Ann","balanceMicros":-5,"status":"active","error":null,"configured":true}})");
    EXPECT_EQ(lookup("Vintrel/Account"), R"({"refreshToken":"REFRESH-SECRET","uid":"u7","deviceId":"dev7"})");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    std::ifstream in(base / "data" / "settings.json");
    std::string settings((std::istreambuf_iterator<char>(in)), {});
    for (std::string_view secret : {"DEVICE-SECRET", "CUSTOM-SECRET", "ID-SECRET", "REFRESH-SECRET", "AIzaHostTestKey"}) {
        EXPECT_EQ(child.err_text.find(secret), std::string::npos) << secret;
        EXPECT_EQ(event.find(secret), std::string::npos) << secret;
        EXPECT_EQ(settings.find(secret), std::string::npos) << secret;
    }
}

TEST_F(VintrelHost, ACancelWhilePollingEndsTheSignIn) {
    server.script("POST /v1/device/token", {Reply::json(400, R"({"error":{"code":"authorization_pending","message":"Waiting."}})")});
    Child child({"--ipc-stdio"}, env());
    send(child, 1, "vintrel_sign_in");
    EXPECT_NE(child.read_line().find(R"("event":"vintrel-code")"), std::string::npos);
    send(child, 2, "vintrel_sign_in");
    EXPECT_EQ(child.read_line(), R"({"id":2,"err":"A sign-in is already in progress."})");
    std::this_thread::sleep_for(1200ms);  // at least one poll
    send(child, 3, "vintrel_cancel_sign_in");
    std::set<std::string> answers{child.read_line(), child.read_line()};
    EXPECT_EQ(answers, (std::set<std::string>{R"({"id":3,"ok":null})", R"({"id":1,"err":"Sign-in cancelled."})"}));
    EXPECT_GE(server.count("POST /v1/device/token"), 1u);
    EXPECT_EQ(lookup("Vintrel/Account"), "");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

// The end of the input cancels a pending sign-in, whether it has shown its code yet or not: the
// program does not wait out the code's life for someone to enter it. The code here lives 30 s,
// so a program that waited would answer with the code's expiry instead.
struct EndCase {
    const char* name;
    bool code_shown;  // the input ends after the code's event, or right after the request
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
struct InputEnd : VintrelHost, ::testing::WithParamInterface<EndCase> {};

TEST_P(InputEnd, CancelsAPendingSignIn) {
    server.script("POST /v1/device/authorize",
                  {Reply::json(200, R"({"deviceCode":"D","userCode":"U","verificationUri":"https://w/d","verificationUriComplete":"https://w/d?c","expiresIn":30,"interval":1})")});
    server.script("POST /v1/device/token", {Reply::json(400, R"({"error":{"code":"authorization_pending","message":"Waiting."}})")});
    Child child({"--ipc-stdio"}, env());
    send(child, 1, "vintrel_sign_in");
    if (GetParam().code_shown) EXPECT_NE(child.read_line().find(R"("event":"vintrel-code")"), std::string::npos);
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    auto lines = child.remaining_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), R"({"id":1,"err":"Sign-in cancelled."})");
    EXPECT_EQ(lookup("Vintrel/Account"), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, InputEnd,
                         ::testing::Values(EndCase{"AfterTheCode", true}, EndCase{"BeforeTheCode", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VintrelHost, APendingSignInHoldsUpNoChangeAndSharesTheOneSignInSlot) {
    // A code that lives a few seconds: long enough for the calls below, short enough that a
    // sign-in that held the changes back would let them through well past the bound.
    server.script("POST /v1/device/authorize",
                  {Reply::json(200, R"({"deviceCode":"D","userCode":"U","verificationUri":"https://w/d","verificationUriComplete":"https://w/d?c","expiresIn":8,"interval":1})")});
    server.script("POST /v1/device/token", {Reply::json(400, R"({"error":{"code":"authorization_pending","message":"Waiting."}})")});
    // No login program: a GitHub sign-in that were let through would end at once.
    auto environment = env();
    environment["QM_TEST_COPILOT_PROGRAM"] = (base / "no-copilot").string();
    Child child({"--ipc-stdio"}, environment);
    send(child, 1, "create_project");
    EXPECT_NE(answer(child, 1).find(R"("ok":)"), std::string::npos);
    send(child, 2, "vintrel_sign_in");
    EXPECT_NE(child.read_line().find(R"("event":"vintrel-code")"), std::string::npos);
    // While the code is on screen, changes are answered at once.
    const std::pair<const char*, const char*> changes[] = {{"create_project", "{}"},
                                                           {"set_appearance", R"({"appearance":"dark"})"}};
    int id = 3;
    for (const auto& [cmd, args] : changes) {
        SCOPED_TRACE(cmd);
        const auto began = std::chrono::steady_clock::now();
        send(child, id, cmd, args);
        const std::string line = answer(child, id++);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 100ms);
        EXPECT_NE(line.find(R"("ok":)"), std::string::npos) << line;
    }
    // The GitHub sign-in has no slot of its own: it is refused, and its cancel ends this one.
    send(child, 5, "sign_in");
    EXPECT_EQ(answer(child, 5), R"({"id":5,"err":"A sign-in is already in progress."})");
    send(child, 6, "cancel_sign_in");
    EXPECT_EQ(answer(child, 6), R"({"id":6,"ok":null})");
    EXPECT_EQ(others.empty() ? answer(child, 2) : others.front(), R"({"id":2,"err":"Sign-in cancelled."})");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

TEST_F(VintrelHost, SignOutWithTheServiceSilentStillSignsOut) {
    server.script("POST /v1/device/token", {Reply::json(200, R"({"uid":"u7","customToken":"CUSTOM-SECRET","deviceId":"dev 7"})")});
    server.script("DELETE /v1/devices/dev%207", {Reply::hang()});
    Child child({"--ipc-stdio"}, env());
    send(child, 1, "vintrel_sign_in");
    child.read_line();  // the code
    EXPECT_NE(child.read_line().find(R"("signedIn":true)"), std::string::npos);
    const auto began = std::chrono::steady_clock::now();
    send(child, 2, "vintrel_sign_out");
    EXPECT_EQ(child.read_line(), R"({"id":2,"ok":)" + std::string(signed_out) + "}");
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, 4500ms);
    EXPECT_LT(took, 8000ms);
    EXPECT_EQ(server.count("DELETE /v1/devices/dev%207"), 1u);
    EXPECT_EQ(lookup("Vintrel/Account"), "");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

}  // namespace
}  // namespace quillmere::app::testing

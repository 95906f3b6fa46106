// The Copilot account commands through the program's --ipc-stdio host, with the scripted fake
// runtime in the real one's place (test builds read QM_TEST_COPILOT_PROGRAM).
#include <gtest/gtest.h>

#include "child_process.hpp"
#include "fake_script.hpp"
#include "support.hpp"

namespace quillmere::app::testing {
namespace {

using tl::copilot::testing::FakeScript;

// One scripted answer to models.list, ready to paste into a script. The second model is disabled
// by its policy and must not show up in the list the program gives.
constexpr const char* models = R"({"result": {"models": [
    {"id": "gpt-5", "name": "GPT-5", "vendor": "OpenAI", "modelPickerCategory": "versatile",
     "billing": {"multiplier": 1}, "capabilities": {"supports": {"vision": true}},
     "supportedReasoningEfforts": ["low", "medium"], "defaultReasoningEffort": "medium"},
    {"id": "hidden", "name": "Hidden", "policy": {"state": "disabled"}}]}})";
// The row expected for the first model above: the picker category becomes category, the multiplier
// 1 is written 1.0, and the price the script leaves out is null.
constexpr const char* gpt5_row =
    R"({"id":"gpt-5","name":"GPT-5","vendor":"OpenAI","category":"versatile","multiplier":1.0,"price":null,"vision":true,"efforts":["low","medium"],"defaultEffort":"medium"})";
// Expected ahead of the runtime's own models, and even when the runtime lists none.
constexpr const char* auto_row =
    R"({"id":"auto","name":"Auto","vendor":null,"category":null,"multiplier":null,"price":null,"vision":true,"efforts":[],"defaultEffort":null})";

struct AiHost : ::testing::Test {
    fs::path base = fresh_folder("ai");
    // Filled by each test with its own script, and before env() is called, which dereferences it.
    std::optional<FakeScript> fake;
    ~AiHost() override {
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the destructor.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    std::map<std::string, std::string> env() const {
        return {{"QUILLMERE_DATA_DIR", (base / "data").string()},
                {"QM_TEST_COPILOT_PROGRAM", QM_COPILOT_FAKE},
                {"QM_FAKE_COPILOT_SCRIPT", fake->script().string()},
                {"QM_FAKE_COPILOT_LOG", fake->log().string()}};
    }
    // args is pasted in as JSON, not as a string: send(child, 1, "sign_out") writes
    // {"id":1,"cmd":"sign_out","args":{}}.
    static void send(Child& child, int id, std::string_view cmd, std::string_view args = "{}") {
        child.send(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + std::string(cmd) + R"(","args":)" +
                   std::string(args) + "}");
    }
    static std::string ok(int id, std::string_view body) { return R"({"id":)" + std::to_string(id) + R"(,"ok":)" + std::string(body) + "}"; }
    // The text goes between the quotes unescaped, so a sentence with a quote or a backslash would
    // have to be passed already escaped.
    static std::string err(int id, std::string_view text) {
        return R"({"id":)" + std::to_string(id) + R"(,"err":")" + std::string(text) + "\"}";
    }
};

TEST_F(AiHost, StatusAndModelsShareOneRuntime) {
    // A single scripted entry for models.list serves all the calls this test makes to it.
    fake.emplace(std::string(R"([{"methods": {"auth.getStatus": [{"result": {"isAuthenticated": true, "authType": "user",
        "login": "octo", "host": "https://github.com"}}], "models.list": [)") + models + "]}}]");
    Child child({"--ipc-stdio"}, env());
    send(child, 1, "auth_status");
    EXPECT_EQ(child.read_line(), ok(1, R"({"signedIn":true,"login":"octo","host":"https://github.com","error":null,"timedOut":false})"));
    send(child, 2, "list_models", R"({"refresh":false})");
    const std::string list = "[" + std::string(auto_row) + "," + gpt5_row + "]";
    EXPECT_EQ(child.read_line(), ok(2, list));
    // The same question without a refresh is answered from the cache and adds no call to the count
    // below.
    send(child, 3, "list_models", R"({"refresh":false})");
    EXPECT_EQ(child.read_line(), ok(3, list));
    send(child, 4, "list_models", R"({"refresh":true})");
    EXPECT_EQ(child.read_line(), ok(4, list));
    // A missing refresh is refused by name rather than taken as false.
    send(child, 5, "list_models", "{}");
    EXPECT_EQ(child.read_line(), err(5, "command list_models missing required key refresh"));
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    // The status and the lists went through one process: a second runtime would have logged
    // another spawn.
    EXPECT_EQ(fake->count("spawn"), 1u);
    // One to confirm access, one load, one refresh.
    EXPECT_EQ(fake->count("call models.list"), 3u);
}

TEST_F(AiHost, ASignedOutRuntimeGivesItsSentences) {
    fake.emplace(R"([{"methods": {"auth.getStatus": [{"result": {"isAuthenticated": false, "statusMessage": "Not authenticated"}}],
        "models.list": [{"error": {"code": -32603, "message": "Not authenticated. Please authenticate first."}}]}}])");
    Child child({"--ipc-stdio"}, env());
    send(child, 1, "list_models", R"({"refresh":false})");
    // The sentence ends with the message of the models.list error, not with the shorter
    // statusMessage of the status answer.
    EXPECT_EQ(child.read_line(), err(1, "Could not list Copilot models: Not authenticated. Please authenticate first."));
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

// A kind of sign-in that the program cannot end itself, and the sentence that says where it has to
// be ended.
struct SignOutCase {
    const char* name;
    const char* auth_type;  // null: the key is left out
    const char* refusal;
};
// GoogleTest finds this by argument lookup and shows the case's name in a failure instead of the
// struct's bytes.
void PrintTo(const SignOutCase& c, std::ostream* os) { *os << c.name; }
// AiHost already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class SignOutRefusals : public AiHost, public ::testing::WithParamInterface<SignOutCase> {};

TEST_P(SignOutRefusals, NameWhereTheSignInLives) {
    // With "env" this adds , "authType": "env" after the login; with null it adds nothing, so the
    // key is truly absent rather than null.
    std::string type = GetParam().auth_type ? std::string(R"(, "authType": ")") + GetParam().auth_type + "\"" : "";
    fake.emplace(R"([{"methods": {"auth.getStatus": [{"result": {"isAuthenticated": true, "login": "octo")" + type + "}}]}}]");
    Child child({"--ipc-stdio"}, env());
    send(child, 1, "sign_out");
    EXPECT_EQ(child.read_line(), err(1, GetParam().refusal));
    child.finish();
    // The refusal rests on auth.getStatus alone: neither the current account is asked for nor a
    // logout tried.
    EXPECT_EQ(fake->count("call account."), 0u);
}

// "User" differs from the "user" that can sign out only in its capital, so the type is compared by
// exact case. A type that is missing ends in the same general sentence.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignOutRefusals,
    ::testing::Values(
        SignOutCase{"Env", "env",
                    "Copilot is using a token from an environment variable (COPILOT_GITHUB_TOKEN, GH_TOKEN or GITHUB_TOKEN). Remove it to sign out."},
        SignOutCase{"Token", "token",
                    "Copilot is using a token from an environment variable (COPILOT_GITHUB_TOKEN, GH_TOKEN or GITHUB_TOKEN). Remove it to sign out."},
        SignOutCase{"GhCli", "gh-cli", "Copilot is using your GitHub CLI sign-in. Run `gh auth logout` to remove it."},
        SignOutCase{"OtherCase", "User", "This sign-in is managed outside Quillmere."},
        SignOutCase{"NoType", nullptr, "This sign-in is managed outside Quillmere."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AiHost, SignOutLogsOutKeepsTheRuntimeAndEmptiesTheModelCache) {
    const std::string signed_in = R"({"result": {"isAuthenticated": true, "authType": "user", "login": "octo", "host": "https://github.com"}})";
    // One runtime throughout: signed in until the logout, signed out after it.
    fake.emplace("[{\"methods\": {\"auth.getStatus\": [" + signed_in + R"(, {"result": {"isAuthenticated": false}}],
                     "models.list": [)" + models + R"(, {"error": {"code": -32603, "message": "Not authenticated"}}],
                     "account.getCurrentAuth": [{"result": {"authInfo": {"type": "user", "login": "octo"}}}],
                     "account.logout": [{"result": {"hasMoreUsers": false, "authErrors": []}}]}}])");
    Child child({"--ipc-stdio"}, env());
    send(child, 1, "list_models", R"({"refresh":false})");
    // Fills the model cache, without which the last request would prove nothing about emptying it.
    EXPECT_NE(child.read_line().find(R"("id":"gpt-5")"), std::string::npos);
    send(child, 2, "sign_out");
    EXPECT_EQ(child.read_line(),
              ok(2, R"({"signedIn":false,"login":null,"host":null,"error":"Sign in to GitHub Copilot to design with chat.","timedOut":false})"));
    // The emptied cache asks the runtime again.
    send(child, 3, "list_models", R"({"refresh":false})");
    EXPECT_EQ(child.read_line(), err(3, "Could not list Copilot models: Not authenticated"));
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    // The logout has to pass on the authInfo that account.getCurrentAuth gave, with both its
    // fields.
    EXPECT_EQ(fake->count(R"(call account.logout {"authInfo":{"type":"user","login":"octo"}})"), 1u);
    // The sessions open on that runtime keep it: it was neither stopped nor started again.
    EXPECT_EQ(fake->count("spawn"), 1u);
    EXPECT_EQ(fake->count("call runtime.shutdown"), 0u);
}

// The ways the runtime says that nobody is signed in; each is a sign-out that succeeds.
struct NobodyCase {
    const char* name;
    const char* current;  // the answer to account.getCurrentAuth
};
void PrintTo(const NobodyCase& c, std::ostream* os) { *os << c.name; }
struct SignOutWithNobody : AiHost, ::testing::WithParamInterface<NobodyCase> {};

// The script has no answer for account.logout, and the count at the end checks that it was not
// called.
TEST_P(SignOutWithNobody, SkipsTheLogoutAndSucceeds) {
    // The parameter is pasted in as the whole result, so it must be JSON: "null" gives {"result":
    // null}.
    fake.emplace(std::string(R"([{"methods": {"auth.getStatus": [{"result": {"isAuthenticated": false}}],
        "account.getCurrentAuth": [{"result": )") + GetParam().current + "}]}}]");
    Child child({"--ipc-stdio"}, env());
    send(child, 1, "sign_out");
    EXPECT_EQ(child.read_line(),
              ok(1, R"({"signedIn":false,"login":null,"host":null,"error":"Sign in to GitHub Copilot to design with chat.","timedOut":false})"));
    child.finish();
    EXPECT_EQ(fake->count("call account.logout"), 0u);
}

// What the four have in common is that no authInfo object is present. Errors beside it do not turn
// the sign-out into a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignOutWithNobody,
    ::testing::Values(NobodyCase{"Null", "null"},
                      // What the pinned runtime answers with nobody signed in.
                      NobodyCase{"EmptyObject", "{}"},
                      NobodyCase{"OnlyErrors", R"({"authErrors": ["token expired"]})"},
                      NobodyCase{"NullAuthInfo", R"({"authInfo": null})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AiHost, AFailedLogoutIsItsSentence) {
    fake.emplace(R"([{"methods": {"auth.getStatus": [{"result": {"isAuthenticated": true, "authType": "user"}}],
        "account.getCurrentAuth": [{"result": {"authInfo": {"type": "user"}}}],
        "account.logout": [{"error": {"code": -32603, "message": "keychain locked"}}]}}])");
    Child child({"--ipc-stdio"}, env());
    send(child, 1, "sign_out");
    // The runtime's own message follows the fixed opening, so the user learns the cause.
    EXPECT_EQ(child.read_line(), err(1, "Could not sign out: keychain locked"));
    child.finish();
}

TEST_F(AiHost, TheRuntimeEndsWithTheProgram) {
    fake.emplace(R"([{"methods": {"models.list": [{"result": {"models": []}}]}}])");
    Child child({"--ipc-stdio"}, env());
    send(child, 1, "list_models", R"({"refresh":false})");
    // Waiting for this answer makes sure the runtime is up before the program is killed. SIGKILL
    // cannot be caught, so the program has no chance to stop its child, and the runtime has to end
    // without being told. The empty model list leaves just the auto row.
    EXPECT_EQ(child.read_line(), ok(1, "[" + std::string(auto_row) + "]"));
    ::kill(child.pid(), SIGKILL);
    child.finish();
    // The fake's process died with its parent: nothing in the log's process group is left.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string found;
    // Linux keeps a folder per process here. Entries that are not processes, or cannot be read,
    // give empty texts and match nothing.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string text((std::istreambuf_iterator<char>(cmdline)), {});
        std::ifstream environ_file(entry.path() / "environ");
        std::string env((std::istreambuf_iterator<char>(environ_file)), {});
        // The command line tells that it is the fake, and the log path that env() put in its
        // environment ties it to this script, so a fake serving another one is not mistaken for an
        // orphan. Both files separate their entries with NUL bytes, which a std::string search
        // passes over.
        if (text.find("copilot-fake") != std::string::npos && env.find(fake->log().string()) != std::string::npos)
            found = entry.path().filename().string();
    }
    EXPECT_EQ(found, "") << "an orphaned runtime is left";
}

}  // namespace
}  // namespace quillmere::app::testing

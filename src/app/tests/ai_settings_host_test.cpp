// The AI provider commands through the program's --ipc-stdio host, in a desktop session of its
// own with a real keyring (libs/platform/tests/with_session.sh), whose recording program is the
// default handler of web links: connections and their keys, the connection test against a
// scripted provider on loopback, the GitHub sign-in with a scripted login program (and the
// real pinned one, offline), Vintrel AI's tiers and hand-off against a scripted hosted
// service, and the local servers with a `foundry` of the test's own.
#include <gtest/gtest.h>
#include "test-support/missing.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <set>

#include "child_process.hpp"
#include "fake_script.hpp"
#include "support.hpp"
#include "tl-base/json.hpp"
#include "tl-http/testing/fake_server.hpp"

namespace quillmere::app::testing {
namespace {

using tl::http::testing::FakeServer;
using tl::http::testing::Reply;

// Standard error is thrown away and the exit status ignored, so a command that fails without
// output and one that has nothing to say both give "". Output is returned as printed, including a
// final newline if there is one.
std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    // fgets takes at most 511 characters a time, and appending the pieces puts longer lines back
    // together.
    std::array<char, 512> buf;
    while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
    ::pclose(pipe);
    return out;
}
// An entry that doesn't exist gives "", which is how the tests check that a key is gone. The
// target stands in single quotes in the shell command, so it must not contain one itself.
std::string lookup(const std::string& target) { return shell("secret-tool lookup target '" + target + "'"); }

std::string opened() {
    const char* log = std::getenv("QM_OPENED_LOG");
    return log ? file_text(log) : "";
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder, its own
// server and request ids counted from 1. The order of the fields matters: data is made from base.
struct AiSettingsHost : ::testing::Test {
    fs::path base = fresh_folder("ai-settings");
    fs::path data = base / "data";
    FakeServer server;
    int id = 0;

    void SetUp() override {
        // The variable's text becomes the reason shown for the skip. Skipping here keeps the test
        // body from running at all, so no test touches a keyring that isn't there.
        if (const char* why = std::getenv("QM_SESSION_UNAVAILABLE")) GTEST_SKIP() << why;
    }
    // The error_code form is used because an exception leaving a destructor would end the whole
    // test run. What can't be removed is left behind.
    ~AiSettingsHost() override {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    // Points the program at this test's folder and at the loopback server. The path prefixes keep
    // the services apart on one server: a token request arrives as /securetoken/v1/token.
    std::map<std::string, std::string> env() const {
        return {{"QUILLMERE_DATA_DIR", data.string()},
                {"QM_TEST_VINTREL_API", server.origin()},
                {"QM_TEST_VINTREL_WEB", "https://web.test"},
                {"QM_TEST_FIREBASE_TOKEN_BASE", server.origin() + "/securetoken"},
                {"QM_TEST_FIREBASE_IDENTITY_BASE", server.origin() + "/identitytoolkit"},
                {"QM_TEST_FIREBASE_API_KEY", "AIzaHostTestKey"}};
    }
    // Sends one request line and returns the next line the program writes, which isn't checked to
    // be the answer to it: an event or the answer to an earlier request may come first. The args
    // go in unescaped, so they must already be valid JSON. The id rises before it is used, so the
    // first request has id 1.
    std::string ask(Child& child, std::string_view cmd, std::string_view args = "{}") {
        child.send(R"({"id":)" + std::to_string(++id) + R"(,"cmd":")" + std::string(cmd) + R"(","args":)" +
                   std::string(args) + "}");
        return child.read_line();
    }
    // The failure sentence of an answer line, or the line itself when it is no failure.
    static std::string err_of(const std::string& line) {
        // Returning the whole line when there is no failure sentence makes a failed comparison
        // show what really arrived.
        auto value = tl::json::parse(line);
        const auto* e = value ? value->find("err") : nullptr;
        return e && e->is_string() ? e->as_string() : line;
    }
    // The success of an answer line written back as JSON, or the line itself.
    static std::string ok_of(const std::string& line) {
        // A text result keeps its JSON quotes, so expected sentences have to be written with them.
        auto value = tl::json::parse(line);
        const auto* ok = value ? value->find("ok") : nullptr;
        return ok ? tl::json::write(*ok) : line;
    }
    static bool has(const std::string& line, std::string_view part) { return line.find(part) != std::string::npos; }
};

// ---- connections, keys and the provider -----------------------------------------------------

TEST_F(AiSettingsHost, ConnectionsKeepTheirKeysInTheKeyringOnly) {
    // The replies are used in order: the first connection test gets three models, the second gets
    // the 401.
    server.script("GET /v1/models", {Reply::json(200, R"({"data":[{"id":"a"},{"id":"b"},{"id":"c"}]})"),
                                     Reply::json(401, "{}")});
    // The spaces, the capitals in the type and the slash at the end of the address are deliberate:
    // the saved connection must come back as "work", "openai" and an address ending in /v1.
    const std::string connection = R"({"name":" work ","type":"OpenAI","baseUrl":")" + server.origin() +
                                   R"(/v1/","model":"gpt-test"})";
    Child child({"--ipc-stdio"}, env());
    // The tier is set first because the last step, removing the connection, expects to fall back
    // to it.
    EXPECT_TRUE(has(ask(child, "set_tier", R"({"tier":" Fast "})"), R"("tier":"fast")"));
    std::string saved = ask(child, "save_byok", R"({"connection":)" + connection + R"(,"apiKey":" sk-secret-1 ","activate":true})");
    EXPECT_TRUE(has(saved, R"("ai":{"kind":"byok","name":"work","type":"openai","baseUrl":")" + server.origin() + R"(/v1","model":"gpt-test"})")) << saved;
    EXPECT_TRUE(has(saved, R"("hasKey":true)")) << saved;
    // The keyring holds a small JSON object and not the bare key, and the spaces typed around the
    // key are gone.
    EXPECT_EQ(lookup("Vintrel/BYOK/work"), R"({"apiKey":"sk-secret-1"})");

    // The empty key field uses the stored key, for the same address only.
    EXPECT_EQ(ok_of(ask(child, "test_byok", R"({"connection":)" + connection + R"(,"apiKey":null})")),
              R"("Connected: 127.0.0.1 accepted the key and lists 3 models.")");
    // An assertion that stops the test, since the next line reads the first element.
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(*server.received()[0].header("authorization"), "Bearer sk-secret-1");
    // A typed key goes before the stored one, so this request uses up the scripted 401.
    EXPECT_EQ(err_of(ask(child, "test_byok", R"({"connection":)" + connection + R"(,"apiKey":"sk-other"})")), "127.0.0.1 didn't accept the key (HTTP 401).");
    // The name is the saved one but the address differs, so the stored key must not be used and
    // the empty field counts as no key. Otherwise a changed address could receive a key that was
    // saved for another host.
    EXPECT_EQ(err_of(ask(child, "test_byok",
                  R"({"connection":{"name":"work","baseUrl":"http://localhost:9/v1","model":"m"},"apiKey":""})")), "Enter the API key.");
    EXPECT_EQ(server.received().size(), 2u);

    // Choosing: the saved fields win over the page's copy; an unsaved name is refused.
    EXPECT_TRUE(has(ask(child, "set_provider", R"({"provider":{"kind":"copilot","model":" auto ","effort":"high"}})"),
                    R"("effort":"high","ai":{"kind":"copilot","effort":"high"})"));
    // The page names another address and model, but the answer carries the stored address, because
    // only the name picks the connection.
    EXPECT_TRUE(has(ask(child, "set_provider", R"({"provider":{"kind":"byok","name":"work","baseUrl":"https://elsewhere.test","model":"x"}})"),
                    R"("ai":{"kind":"byok","name":"work","type":"openai","baseUrl":")" + server.origin()));
    EXPECT_EQ(err_of(ask(child, "set_provider", R"({"provider":{"kind":"byok","name":"other","baseUrl":"https://a.test","model":"x"}})")), "Save the connection first.");

    // A settings write that fails is the answer; the key stored before it stays stored.
    fs::remove(data / "settings.json");
    // A folder with something in it now stands where the settings file belongs, and a file can't
    // be written or renamed over that.
    fs::create_directories(data / "settings.json" / "in-the-way");
    std::string refused = ask(child, "save_byok", R"({"connection":)" + connection + R"(,"apiKey":"sk-secret-2","activate":true})");
    EXPECT_TRUE(has(refused, R"("err":)")) << refused;
    // The second key has replaced the first although the settings write failed, which shows that
    // the key is stored before the settings are written.
    EXPECT_EQ(lookup("Vintrel/BYOK/work"), R"({"apiKey":"sk-secret-2"})");
    fs::remove_all(data / "settings.json");

    // Removing the connection in use falls back to Vintrel AI with the remembered tier.
    std::string removed = ask(child, "remove_byok", R"({"name":"work"})");
    // The settings file was deleted above and its replacement failed, so the remembered tier can't
    // have come from disk: the running program still holds it.
    EXPECT_TRUE(has(removed, R"("ai":{"kind":"vintrel","tier":"fast"})")) << removed;
    EXPECT_TRUE(has(removed, R"("byok":[])")) << removed;
    EXPECT_EQ(lookup("Vintrel/BYOK/work"), "");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    // The keys must appear neither in the settings nor in the program's error output, and that
    // includes the one that was only tested and never saved.
    for (std::string_view secret : {"sk-secret-1", "sk-secret-2", "sk-other"}) {
        EXPECT_FALSE(has(file_text(data / "settings.json"), secret)) << secret;
        EXPECT_FALSE(has(child.err_text, secret)) << secret;
    }
}

// "127.0.0.1\@localhost" looks like this computer to a browser's rules, but libcurl reads a
// user name and sends the request to the host after "@": the key must not travel at all.
TEST_F(AiSettingsHost, AnAddressWithAUserNameIsRefusedBeforeTheKeyTravels) {
    // The server would answer if a request came, so the check for an empty list of requests below
    // means that none was sent, not that one failed.
    server.script("GET /v1/models", {Reply::json(200, R"({"data":[]})")});
    const std::string connection = R"({"name":"tricked","baseUrl":"http://127.0.0.1\\@localhost:)" +
                                   std::to_string(server.port()) + R"(/v1","model":"m"})";
    const std::string sentence = "Take the user name and password (the part before \"@\") out of the address.";
    Child child({"--ipc-stdio"}, env());
    EXPECT_EQ(err_of(ask(child, "test_byok", R"({"connection":)" + connection + R"(,"apiKey":"sk-secret-3"})")), sentence);
    // Saving has to refuse the address as well, before it stores anything: the keyring and the
    // settings are checked for the name afterwards.
    EXPECT_EQ(err_of(ask(child, "save_byok", R"({"connection":)" + connection +
                                                 R"(,"apiKey":"sk-secret-3","activate":true})")),
              sentence);
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    EXPECT_TRUE(server.received().empty());
    EXPECT_EQ(lookup("Vintrel/BYOK/tricked"), "");
    EXPECT_FALSE(has(file_text(data / "settings.json"), "tricked"));
}

TEST_F(AiSettingsHost, TheConnectionTestAnswersEachReplyWithItsSentence) {
    // Stopping the server leaves an origin whose port no longer answers, which stands for a
    // service that isn't running.
    FakeServer gone;
    gone.stop();
    server.script("GET /forbidden/models", {Reply::json(403, "{}")});
    server.script("GET /missing/models", {Reply(404, "no")});
    server.script("GET /broken/models", {Reply(500, "oops")});
    // Two replies, because both anthropic rows end at this path: /claude gets /v1 added, while
    // /claude/v1/ already has it and must not get it twice.
    server.script("GET /claude/v1/models", {Reply::json(200, R"({"data":[{"id":"c1"},{"id":"c2"}]})"),
                                            Reply::json(200, R"({"data":[{"id":"c1"},{"id":"c2"}]})")});
    // The answer is a part of the raw line and names "ok" or "err" itself, so one loop can check
    // successes and failures. The row for the closed port stops after the colon because the rest
    // is the network error's own wording.
    struct Row {
        const char* name;
        std::string type, base, answer;
    };
    const std::string at = server.origin();
    const std::vector<Row> rows = {
        {"403", "openai", at + "/forbidden", R"("err":"127.0.0.1 didn't accept the key (HTTP 403).")"},
        {"404", "openai", at + "/missing", R"("err":"Nothing answers at that address on 127.0.0.1 (HTTP 404). Check the base URL.")"},
        {"500", "openai", at + "/broken", R"("err":"127.0.0.1 answered with HTTP 500.")"},
        {"a closed port", "openai", gone.origin() + "/v1", R"("err":"Couldn't reach 127.0.0.1: )"},
        {"anthropic without /v1", "anthropic", at + "/claude", R"("ok":"Connected: 127.0.0.1 accepted the key and lists 2 models.")"},
        {"anthropic with /v1", "anthropic", at + "/claude/v1/", R"("ok":"Connected: 127.0.0.1 accepted the key and lists 2 models.")"},
    };
    Child child({"--ipc-stdio"}, env());
    for (const auto& row : rows) {
        std::string answer = ask(child, "test_byok",
                                 R"({"connection":{"name":"t","type":")" + row.type + R"(","baseUrl":")" + row.base +
                                     R"(","model":"m"},"apiKey":"sk-row"})");
        EXPECT_TRUE(has(answer, row.answer)) << row.name << ": " << answer;
        // No sentence may repeat the key, whether the test succeeded or failed.
        EXPECT_FALSE(has(answer, "sk-row")) << row.name;
    }
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    EXPECT_EQ(server.count("GET /claude/v1/models"), 2u);
    // Five of the six rows reach this server. The anthropic ones must carry the key in x-api-key,
    // the others in authorization.
    for (const auto& r : server.received()) {
        const std::string* key = r.header(r.path().starts_with("/claude") ? "x-api-key" : "authorization");
        ASSERT_NE(key, nullptr) << r.target;
        EXPECT_TRUE(has(*key, "sk-row")) << r.target;
    }
}

// ---- the GitHub sign-in ---------------------------------------------------------------------

constexpr const char* login_script = R"SH(#!/bin/sh
if [ "$1" = login ]; then
  case "$(cat "$QM_FAKE_LOGIN_MODE")" in
    code)
      printf 'Open \033[1;4mhttps://github.com/login/dev'; sleep 0.2; printf 'ice\033[0m\n'
      # The two pipes are read side by side: the code follows once the address is through.
      sleep 0.3; printf 'and enter \033[32mQM12-' >&2; sleep 0.2; printf 'AB34\033[0m\n' >&2
      sleep 0.2; exit 0 ;;
    wait) echo "Enter WXYZ-9876 at https://github.com/login/device"; exec sleep 30 ;;
    blank) printf '\n  \n'; exit 1 ;;
    three) printf 'a\nb\nc\nd\n'; exit 2 ;;
  esac
fi
exec "$QM_FAKE_RUNTIME" "$@"
)SH";

// Runs one program through four sign-ins, each with another behaviour of the login script. Request
// ids run on through the test, so the ids in the expected lines depend on the order of the calls.
TEST_F(AiSettingsHost, SignInShowsTheCodeFromBothStreamsAndEndsAsAsked) {
    // Called with anything but "login", the script hands over to the fake runtime, which answers
    // from this list. The account in the final answer comes from here and not from the login's
    // output.
    tl::copilot::testing::FakeScript fake(
        R"([{"methods": {"auth.getStatus": [{"result": {"isAuthenticated": true, "authType": "user", "login": "octo", "host": "https://github.com"}}],)"
        R"( "models.list": [{"result": {"models": [{"id": "gpt-5", "name": "GPT-5"}]}}]}}])");
    const fs::path program = base / "copilot";
    const fs::path mode = base / "mode";
    write_text(program, login_script);
    ::chmod(program.c_str(), 0755);
    auto environment = env();
    environment["QM_TEST_COPILOT_PROGRAM"] = program.string();
    environment["QM_FAKE_RUNTIME"] = QM_COPILOT_FAKE;
    environment["QM_FAKE_COPILOT_SCRIPT"] = fake.script().string();
    environment["QM_FAKE_COPILOT_LOG"] = fake.log().string();
    // The environment is fixed once the program starts, so it carries the path of a file. The
    // script reads the file at each login, which lets the test change the behaviour between
    // requests.
    environment["QM_FAKE_LOGIN_MODE"] = mode.string();
    Child child({"--ipc-stdio"}, environment);

    write_text(mode, "code");
    // The script breaks the address after "dev" and the code after "QM12-", writes them to
    // different streams and colours both. The event must wait until both are whole and must carry
    // them without the colour codes.
    EXPECT_EQ(ask(child, "sign_in"), R"({"event":"login-code","payload":{"url":"https://github.com/login/device","code":"QM12-AB34"}})");
    EXPECT_EQ(child.read_line(),
              R"({"id":1,"ok":{"signedIn":true,"login":"octo","host":"https://github.com","error":null,"timedOut":false}})");

    // Here the address and the code come on one line, and the script then sleeps, which keeps the
    // sign-in open for the next two requests.
    write_text(mode, "wait");
    EXPECT_EQ(ask(child, "sign_in"), R"({"event":"login-code","payload":{"url":"https://github.com/login/device","code":"WXYZ-9876"}})");
    EXPECT_EQ(err_of(ask(child, "sign_in")), "A sign-in is already in progress.");
    // The answer to the cancel request and that of the cancelled sign-in may come in either order,
    // so they are compared as a set. A braced list is evaluated from left to right, so the request
    // is sent before the second line is read.
    std::set<std::string> answers{ask(child, "cancel_sign_in"), child.read_line()};
    EXPECT_EQ(answers, (std::set<std::string>{R"({"id":4,"ok":null})", R"({"id":2,"err":"Sign-in cancelled."})"}));

    // The output is only white space, so there are no words to quote and the sentence gives the
    // exit code instead.
    write_text(mode, "blank");
    EXPECT_EQ(err_of(ask(child, "sign_in")), "GitHub sign-in did not finish (exit code: 1).");
    // Of the four lines a, b, c and d the last three are quoted, joined by spaces, and the exit
    // code 2 is left out.
    write_text(mode, "three");
    EXPECT_EQ(err_of(ask(child, "sign_in")), "GitHub sign-in did not finish: b c d");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

// Nobody is left to enter the code once the input ends: the sign-in is cancelled then, and the
// program ends without waiting for the login program.
TEST_F(AiSettingsHost, TheEndOfTheInputCancelsAGitHubSignIn) {
    tl::copilot::testing::FakeScript fake(R"([{"methods": {"auth.getStatus": [{"result": {"isAuthenticated": false}}]}}])");
    const fs::path program = base / "copilot";
    const fs::path mode = base / "mode";
    write_text(program, login_script);
    ::chmod(program.c_str(), 0755);
    write_text(mode, "wait");
    auto environment = env();
    environment["QM_TEST_COPILOT_PROGRAM"] = program.string();
    environment["QM_FAKE_RUNTIME"] = QM_COPILOT_FAKE;
    environment["QM_FAKE_COPILOT_SCRIPT"] = fake.script().string();
    environment["QM_FAKE_COPILOT_LOG"] = fake.log().string();
    environment["QM_FAKE_LOGIN_MODE"] = mode.string();
    Child child({"--ipc-stdio"}, environment);
    // Waiting for the event makes sure that the login is running before the input ends.
    EXPECT_EQ(ask(child, "sign_in"), R"({"event":"login-code","payload":{"url":"https://github.com/login/device","code":"WXYZ-9876"}})");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    // The open request still gets its answer, and nothing else follows it.
    EXPECT_EQ(child.remaining_lines(), std::vector<std::string>{R"({"id":1,"err":"Sign-in cancelled."})"});
}

TEST_F(AiSettingsHost, TheRealProgramOfflineFailsWithItsOwnWords) {
    if (!fs::exists(QM_COPILOT_PROGRAM)) QM_SKIP_MISSING() << "the pinned Copilot program is not installed";
    auto environment = env();
    environment["QM_TEST_COPILOT_PROGRAM"] = QM_COPILOT_PROGRAM;
    Child child({"--ipc-stdio"}, environment);
    std::string answer = ask(child, "sign_in");
    // Only the start of the sentence and two words of the program's message are compared, since
    // the rest is its own text.
    EXPECT_TRUE(has(answer, R"("err":"GitHub sign-in did not finish: )")) << answer;
    EXPECT_TRUE(has(answer, "Login failed")) << answer;
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

// With nobody signed in to GitHub, the real program's sign-out is a sign-out that succeeds.
TEST_F(AiSettingsHost, TheRealProgramSignsOutNobody) {
    if (!fs::exists(QM_COPILOT_PROGRAM)) QM_SKIP_MISSING() << "the pinned Copilot program is not installed";
    auto environment = env();
    environment["QM_TEST_COPILOT_PROGRAM"] = QM_COPILOT_PROGRAM;
    // An empty home folder keeps an account stored under the user's real one from being found, or
    // signed out, by this test.
    environment["HOME"] = (base / "home").string();
    fs::create_directories(base / "home");
    Child child({"--ipc-stdio"}, environment);
    // The answer is a success although it has an "error" text: that field tells the user to sign
    // in and doesn't mean that the command failed.
    EXPECT_EQ(ok_of(ask(child, "sign_out")),
              R"({"signedIn":false,"login":null,"host":null,"error":"Sign in to GitHub Copilot to design with chat.","timedOut":false})");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

// ---- Vintrel AI's tiers and pages -----------------------------------------------------------

constexpr const char* tiers = R"({"default":"balanced","tiers":[{"id":"fast","name":"Fast","description":"Quick.",)"
                              R"("model":"m1","reasoningEffort":"low","vision":false,"minStartMicros":1000,)"
                              R"("maxPromptTokens":9,"maxOutputTokens":9},{"id":"balanced","name":"Balanced",)"
                              R"("description":"Both.","model":"m2","reasoningEffort":"medium","vision":true,)"
                              R"("minStartMicros":0,"maxPromptTokens":9,"maxOutputTokens":9}]})";

// ---- without a keyring ----------------------------------------------------------------------

// A desktop without a Secret Service: the session bus's address names no socket. Storing and
// removing a key say that the keyring isn't there and what to do, and lose nothing; reading finds
// nothing stored, so a chat on the default provider asks for the sign-in it lacks.
struct NoKeyringCase {
    // Also the last part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* cmd;
    const char* args;    // with {design} and {epoch} for a new design's
    const char* answer;  // the failure sentence
};
// GoogleTest finds this by the argument's type and prints the case's name, where it would
// otherwise print the bytes of the struct.
void PrintTo(const NoKeyringCase& c, std::ostream* os) { *os << c.name; }
// The first base brings the fixture and the second brings GetParam, so the cases share the folder,
// server and helpers of the other tests.
struct NoKeyring : AiSettingsHost, ::testing::WithParamInterface<NoKeyringCase> {};

TEST_P(NoKeyring, AnswersWhatToDoAndLosesNothing) {
    server.script("GET /v1/tiers", {Reply::json(200, tiers)});
    const std::string connection = R"({"name":"work","type":"openai","baseUrl":"https://api.example/v1","model":"m"})";
    // The settings are written before the program starts, so the test has to make the folder
    // itself.
    fs::create_directories(data);
    const std::string settings = R"({"byok":[)" + connection + "]}";
    write_text(data / "settings.json", settings);
    auto environment = env();
    // Nothing creates this socket, so every connection to the session bus fails.
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (base / "no-bus").string();
    Child child({"--ipc-stdio"}, environment);
    // Each case makes a design, though only the chat uses it, because its id and epoch aren't
    // known until the program answers.
    const auto view = tl::json::parse(ok_of(ask(child, "create_project")));
    ASSERT_TRUE(view && view->find("id")) << "no design";
    std::string args = GetParam().args;
    // Replaces the first occurrence of each placeholder and leaves the arguments alone when there
    // is none. The id lands inside quotes already in the text, while the epoch goes in as a bare
    // number.
    for (auto [name, value] : {std::pair{std::string("{design}"), view->find("id")->as_string()},
                               std::pair{std::string("{epoch}"), std::to_string(view->find("epoch")->as_uint())}})
        if (auto at = args.find(name); at != std::string::npos) args.replace(at, name.size(), value);
    // The answer, past the turn's progress events.
    std::string answer = ask(child, GetParam().cmd, args);
    while (answer.rfind(R"({"event":)", 0) == 0) answer = child.read_line();
    EXPECT_EQ(err_of(answer), GetParam().answer);
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    // Compared character for character, so even rewriting the same settings in another form would
    // count as a change.
    EXPECT_EQ(file_text(data / "settings.json"), settings);
}

// The last argument names each test after its case instead of its index.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoKeyring,
    ::testing::Values(
        NoKeyringCase{"SaveAKey", "save_byok",
                      R"({"connection":{"name":"work","type":"openai","baseUrl":"https://api.example/v1","model":"m"},"apiKey":"sk-1","activate":true})",
                      "Quillmere couldn't keep \"Vintrel/BYOK/work\" in the keyring: no system keyring is running. "
                      "Start your desktop's keyring (such as GNOME Keyring or KWallet) and try again."},
        NoKeyringCase{"RemoveAKey", "remove_byok", R"({"name":"work"})",
                      "Quillmere couldn't remove \"Vintrel/BYOK/work\" from the keyring: no system keyring is running. "
                      "Start your desktop's keyring (such as GNOME Keyring or KWallet) and try again."},
        NoKeyringCase{"ChatOnTheDefaultProvider", "chat",
                      R"({"id":"{design}","epoch":{epoch},"prompt":"Make a box.","images":[],"models":[]})",
                      "Sign in to Vintrel to use Vintrel AI."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AiSettingsHost, TiersAreKeptAndPagesOpenSignedInOnlyOnTheSite) {
    server.script("GET /v1/tiers", {Reply::json(200, tiers)});
    Child child({"--ipc-stdio"}, env());
    // The model, the reasoning effort and the prompt and output limits that the service sends are
    // missing here. Whole lines are compared, so passing one of them on to the page would fail the
    // test.
    const std::string rows =
        R"({"default":"balanced","tiers":[{"id":"fast","name":"Fast","description":"Quick.","minStartMicros":1000,"vision":false},)"
        R"({"id":"balanced","name":"Balanced","description":"Both.","minStartMicros":0,"vision":true}]})";
    EXPECT_EQ(ask(child, "vintrel_tiers"), R"({"id":1,"ok":)" + rows + "}");
    EXPECT_EQ(ask(child, "vintrel_tiers"), R"({"id":2,"ok":)" + rows + "}");
    // Two answers but one request: the second came from the kept tiers.
    EXPECT_EQ(server.count("GET /v1/tiers"), 1u);
    EXPECT_TRUE(fs::exists(data / "vintrel" / "vintrel-tiers.json"));

    // Page names must match exactly, so the capital letter is enough for a refusal. The support
    // page after it opens without an account.
    EXPECT_EQ(err_of(ask(child, "open_vintrel", R"({"page":"Credits"})")), "Unknown page.");
    EXPECT_EQ(ask(child, "open_vintrel", R"({"page":"support"})"), R"({"id":4,"ok":null})");

    // Signed in: the hand-off's address is opened only when it lies on the site.
    ASSERT_EQ(std::system("printf '{\"refreshToken\":\"REFRESH-SECRET\",\"uid\":\"u7\",\"deviceId\":\"dev7\"}' | "
                          "secret-tool store --label='Quillmere test account' xdg:schema com.quillmere.desktop.Credential "
                          "target 'Vintrel/Account' user ''"),
              0);
    server.script("POST /securetoken/v1/token",
                  {Reply::json(200, R"({"id_token":"ID-SECRET","refresh_token":"REFRESH-SECRET","expires_in":"3600"})")});
    server.script("POST /v1/handoff", {Reply::json(200, R"({"url":"https://web.test.evil.example/account/credits"})"),
                                       Reply::json(200, R"({"url":"https://web.test/account/credits?ticket=T1"})")});
    // Both calls succeed: when the address is refused, the plain credits page is opened instead,
    // without a ticket.
    EXPECT_EQ(ask(child, "open_vintrel", R"({"page":"credits"})"), R"({"id":5,"ok":null})");
    EXPECT_EQ(ask(child, "open_vintrel", R"({"page":"credits"})"), R"({"id":6,"ok":null})");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    auto lines = opened();
    // The text stops at "version=" so that the test doesn't depend on the program's version.
    EXPECT_TRUE(has(lines, "https://web.test/account/support/new?kind=bug&product=quillmere&version=")) << lines;
    // The line breaks on both sides show that the first page was opened without a ticket and that
    // the one with the ticket came directly after it.
    EXPECT_TRUE(has(lines, "\nhttps://web.test/account/credits\nhttps://web.test/account/credits?ticket=T1\n")) << lines;
    EXPECT_FALSE(has(lines, "evil")) << lines;
    auto handoffs = server.received();
    // The server also received the requests for tiers and the token, so only the hand-offs are
    // kept before counting.
    std::erase_if(handoffs, [](const auto& r) { return r.path() != "/v1/handoff"; });
    ASSERT_EQ(handoffs.size(), 2u);
    EXPECT_EQ(handoffs[0].body, R"({"path":"/account/credits"})");
    EXPECT_FALSE(has(child.err_text, "SECRET"));
}

// ---- local model servers --------------------------------------------------------------------

TEST_F(AiSettingsHost, LocalServersAreFoundWithTheAddressFoundryReports) {
    FakeServer foundry_service;
    server.script("GET /ollama/v1/models", {Reply::json(200, R"({"data":[{"id":"llama3"}]})")});
    foundry_service.script("GET /v1/models", {Reply::json(200, R"({"data":[{"id":"phi-4"}]})")});
    const fs::path bin = base / "bin";
    fs::create_directories(bin);
    // The address is printed inside a sentence and followed by "/, PID 9", so the program has to
    // cut it out and add /v1 itself.
    write_text(bin / "foundry", "#!/bin/sh\necho 'Service is Started on " + foundry_service.origin() + "/, PID 9'\n");
    ::chmod((bin / "foundry").c_str(), 0755);
    auto environment = env();
    // The test's folder comes first so that this foundry is run even when a real one is installed.
    // The rest of the path stays for other commands.
    environment["PATH"] = bin.string() + ":" + std::getenv("PATH");
    // Nothing is scripted under /lms, so LM Studio has to be missing from the answer. The address
    // given for Foundry Local is a dummy, and the expected answer has the reported one in its
    // place.
    environment["QM_TEST_LOCAL_SERVERS"] = R"([{"server":"ollama","baseUrl":")" + server.origin() +
                                           R"(/ollama/v1"},{"server":"lm-studio","baseUrl":")" + server.origin() +
                                           R"(/lms/v1"},{"server":"foundry-local","baseUrl":"http://127.0.0.1:1/v1"}])";
    Child child({"--ipc-stdio"}, environment);
    EXPECT_EQ(ask(child, "detect_local_models"),
              R"({"id":1,"ok":[{"server":"ollama","label":"Ollama","baseUrl":")" + server.origin() +
                  R"(/ollama/v1","models":["llama3"]},{"server":"foundry-local","label":"Foundry Local","baseUrl":")" +
                  foundry_service.origin() + R"(/v1","models":["phi-4"]}]})");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

}  // namespace
}  // namespace quillmere::app::testing

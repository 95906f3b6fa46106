// The chat command end to end through the program's --ipc-stdio host: the real pinned Copilot
// program as the agent runtime, and a scripted OpenAI-compatible model server on 127.0.0.1
// that streams its answers as server-sent events. The tests run in a desktop session of their
// own (libs/platform/tests/with_session.sh): a real keyring holds the own-key connection's
// key, and a recording program is the default handler of web links.
#include <gtest/gtest.h>
#include "test-support/missing.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "child_process.hpp"
#include "support.hpp"
#include "tl-base/json.hpp"
#include "tl-copilot/install.hpp"
#include "tl-http/testing/fake_server.hpp"

namespace quillmere::app::testing {
namespace {

namespace json = tl::json;
using tl::http::testing::FakeServer;
using tl::http::testing::Received;
using tl::http::testing::Reply;
using namespace std::chrono_literals;

// ---- the model's answers ----------------------------------------------------------------------

std::string chunk(std::string_view delta, std::string_view finish = "null") {
    // `delta` and `finish` are pasted in as raw JSON. That lets the default be the bare literal
    // null, while a real finish reason has to arrive already quoted.
    return fmt::format(
        R"({{"id":"c1","object":"chat.completion.chunk","created":1,"model":"m","choices":[{{"index":0,"delta":{},"finish_reason":{}}}]}})",
        delta, finish);
}
// Writes the text as a JSON string with its own quotes, so callers must not add quotes around it.
std::string json_text(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}
// A body that doesn't parse, isn't an object, or has no boolean `stream` counts as not asking for
// a stream.
bool wants_stream(const Received& request) {
    auto body = json::parse(request.body);
    const json::Value* stream = body && body->is_object() ? body->find("stream") : nullptr;
    return stream && stream->is_bool() && stream->as_bool();
}
// One answer of the model, streamed as server-sent events when the request asks for a stream.
Reply answer(const Received& request, const std::vector<std::string>& deltas, std::string_view message,
             std::string_view finish) {
    // The plain form uses `message` and ignores `deltas`; the streamed form below does the
    // reverse. Callers therefore pass the same content in both shapes.
    if (!wants_stream(request))
        return Reply::json(200, fmt::format(
            R"({{"id":"c1","object":"chat.completion","created":1,"model":"m","choices":[{{"index":0,"message":{},"finish_reason":"{}"}}],"usage":{{"prompt_tokens":10,"completion_tokens":3,"total_tokens":13}}}})",
            message, finish));
    std::string body;
    for (const auto& d : deltas) body += "data: " + chunk(d) + "\n\n";
    // The content chunks carry a null finish reason. A last chunk with an empty delta carries the
    // real one, and the [DONE] line then ends the stream. The blank line after each data line is
    // what closes a server-sent event.
    body += "data: " + chunk("{}", json_text(finish)) + "\n\n";
    body += "data: [DONE]\n\n";
    return Reply(200, body, {{"Content-Type", "text/event-stream"}});
}
// A call of one tool.
Reply tool_call(const Received& request, std::string_view name, std::string_view arguments, int n) {
    // In this protocol the arguments are a string that contains JSON, not a nested object, so "{}"
    // is encoded once more and goes out as a quoted string. `n` gives the call its id, such as
    // call_1, which a test can look for in the next request.
    const std::string call = fmt::format(R"([{{"index":0,"id":"call_{}","type":"function","function":{{"name":"{}","arguments":{}}}}}])",
                                         n, name, json_text(arguments));
    return answer(request, {R"({"role":"assistant","content":null,"tool_calls":)" + call + "}"},
                  R"({"role":"assistant","content":null,"tool_calls":)" + call + "}", "tool_calls");
}
// A reply in pieces.
Reply text_reply(const Received& request, const std::vector<std::string>& pieces) {
    // Each piece becomes one delta, so a streamed reply reaches the program in as many parts as
    // there are pieces. `whole` joins them for a request that didn't ask for a stream.
    std::vector<std::string> deltas;
    std::string whole;
    for (const auto& p : pieces) {
        deltas.push_back(R"({"role":"assistant","content":)" + json_text(p) + "}");
        whole += p;
    }
    return answer(request, deltas, R"({"role":"assistant","content":)" + json_text(whole) + "}", "stop");
}

// The tests that build send this recipe. It has two features, the number that the stored recipe is
// later checked for.
constexpr std::string_view two_features = R"({"recipe":{"version":3,"title":"Box","features":[
  {"id":"box","op":"add","at":[0,0,10],"shape":{"kind":"box","size":[30,20,20]}},
  {"id":"hole","op":"cut","at":[0,0,10],"shape":{"kind":"cylinder","radius":4,"height":30}}]}})";

// The model of a design turn: reads the model, builds two features, then answers.
struct DesignModel {
    // Atomic because the server calls the handler while the test's own thread is waiting for the
    // program's next line.
    std::atomic<int> posts{0};
    Reply operator()(const Received& r) {
        // The model list is answered before the counter is touched, so a GET at whatever moment
        // doesn't move the script on.
        if (r.method == "GET") return Reply::json(200, R"({"object":"list","data":[{"id":"m","object":"model"}]})");
        // The old value selects the step: the first POST sees 0 and asks for the model, the second
        // sees 1 and builds. Later ones fall to the text reply, so an additional request can't
        // start another tool call.
        switch (posts++) {
            case 0: return tool_call(r, "get_model", "{}", 1);
            case 1: return tool_call(r, "build_model", two_features, 2);
            default: return text_reply(r, {"Here is ", "your box."});
        }
    }
};

// ---- the host ----------------------------------------------------------------------------------

struct ChatHost : ::testing::Test {
    // Keep this above `data`: members are initialized in declaration order, and `data` is derived
    // from `base`.
    fs::path base = fresh_folder("chat");
    fs::path data = base / "data";
    FakeServer model;
    // Empty until start() runs, which leaves a test time to write its settings first. It also
    // stays empty when SetUp skips the test.
    std::optional<Child> child;
    // Shared by ask() and by the commands that tests send by hand, so no two commands of one
    // program have the same id.
    int next_id = 1;
    std::vector<json::Value> events;  // every event line so far, in order

    void SetUp() override {
        // A skip here returns from SetUp and the test body doesn't run, but TearDown still does.
        if (const char* why = std::getenv("QM_SESSION_UNAVAILABLE")) GTEST_SKIP() << why;
        auto program = tl::copilot::installed_program();
        if (!program) QM_SKIP_MISSING() << "the Copilot command-line program is not installed (" << program.error()
                                   << "); scripts/setup installs it";
        // An output file stream doesn't create folders, so the data folder has to exist before
        // write_settings() opens a file in it.
        fs::create_directories(data);
        fs::create_directories(QM_CLI_CACHE);
    }
    void TearDown() override {
        // A clean exit is part of each test that still has its program at the end. When ask() has
        // found the program dead it has already reported that and emptied `child`, so nothing is
        // finished twice.
        if (child) {
            child->finish();
            EXPECT_EQ(child->status(), 0) << child->err_text;
        }
    }
    ~ChatHost() override {
        // The destructor runs after TearDown, when the program has ended and no longer writes
        // below `base`. The error_code overload reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a following start().
    void write_settings(std::string_view settings) { std::ofstream(data / "settings.json") << settings; }
    void local_settings() {
        write_settings(fmt::format(R"({{"ai":{{"kind":"local","server":"custom","baseUrl":"{}/v1","model":"m"}}}})",
                                   model.origin()));
    }
    // insert() on a map leaves existing keys alone. A variable that a test passes in `more`
    // therefore wins over the fixture's value for the same name.
    void start(std::map<std::string, std::string> more = {}) {
        // The runtime unpacks its files once into the build tree's cache.
        more.insert({{"QUILLMERE_DATA_DIR", data.string()}, {"XDG_CACHE_HOME", QM_CLI_CACHE}});
        child.emplace(std::vector<std::string>{"--ipc-stdio"}, std::move(more));
    }
    // Sends a command and reads lines up to its answer; the events on the way are kept.
    json::Value ask(std::string_view cmd, std::string_view args = "{}") {
        // The id is taken before sending, and the loop below runs until a line with that id
        // arrives. A command that takes long, such as a chat turn, blocks here until it has ended.
        int id = next_id++;
        child->send(fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, cmd, args));
        for (;;) {
            std::string line = child->read_line();
            // An empty line is taken as the end of the program. finish() comes first so that the
            // status and error text are there to report. The empty object returned has neither
            // `ok` nor `err`, so the caller's own check fails next.
            if (line.empty()) {
                child->finish();
                ADD_FAILURE() << "the program ended (" << child->status() << "): " << child->err_text;
                child.reset();
                return json::Value::object();
            }
            auto value = json::parse(line);
            // Lines that aren't JSON are passed over rather than failing the test.
            if (!value) continue;
            // Events are sorted out before ids are compared, and are kept in arrival order, which
            // progress() and in_order() rely on.
            if (value->find("event")) {
                events.push_back(*value);
                continue;
            }
            // An answer with another id is dropped. A test that sends a command by hand must
            // therefore read that answer itself before it calls ask() again.
            if (const auto* n = value->find("id"); n && n->is_number() && n->as_number() == id) return *value;
        }
    }
    // Gives "" when the answer has no error string, so a test can compare the sentence or check
    // for emptiness without looking at the shape first.
    static std::string err_of(const json::Value& answer) {
        const auto* e = answer.is_object() ? answer.find("err") : nullptr;
        return e && e->is_string() ? e->as_string() : "";
    }
    // A new design: (id, epoch).
    std::pair<std::string, std::uint64_t> create() {
        auto view = ask("create_project");
        const auto* ok = view.find("ok");
        // EXPECT rather than ASSERT, because an ASSERT can stand only in a function that returns
        // void. A failure gives an empty id and epoch 0.
        EXPECT_TRUE(ok) << json::write(view);
        if (!ok) return {};
        return {ok->find("id")->as_string(), ok->find("epoch")->as_uint()};
    }
    json::Value chat(const std::string& id, std::uint64_t epoch, std::string_view prompt,
                     std::string_view images = "[]") {
        // `images` is pasted in as a JSON array, while the prompt is escaped here. The epoch is
        // the one the caller last got from the program.
        return ask("chat", fmt::format(R"({{"id":"{}","epoch":{},"prompt":{},"images":{},"models":[]}})", id, epoch,
                                       json_text(prompt), images));
    }
    // The model-progress events as "kind: text".
    std::vector<std::string> progress() const {
        // Kind and text are joined into one line so that in_order() can match on the kind, the
        // text or just the start of both.
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.find("event")->as_string() != "model-progress") continue;
            const auto* p = e.find("payload");
            out.push_back(p->find("kind")->as_string() + ": " + p->find("text")->as_string());
        }
        return out;
    }
    // Returns the turn of the first progress event. `events` isn't cleared between turns, so after
    // several turns this is still the first one's id.
    std::string turn_id() const {
        for (const auto& e : events)
            if (e.find("event")->as_string() == "model-progress") return e.find("payload")->find("turnId")->as_string();
        return "";
    }
    // What the program wrote on its error stream so far (only once it has ended).
    std::string child_errors() { return "\n" + child->err_text; }
    std::vector<Received> posts() const {
        // Requests for the model list are left out, which makes the size the number of answers
        // asked of the model. Each call copies what has been received up to then.
        std::vector<Received> out;
        for (auto& r : model.received())
            if (r.method == "POST") out.push_back(r);
        return out;
    }
};

// Whether `wanted` appear in `all` in this order (others may come between).
::testing::AssertionResult in_order(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
    // `at` is the number of wanted entries found so far. An entry matches as a prefix, and one
    // line satisfies at most one entry. With {"step: 1", "build: "} wanted, the lines "step: 1",
    // "delta: x", "build: Build 1: ok" take it to 1, 1 and 2, which is success.
    std::size_t at = 0;
    for (const auto& line : all)
        if (at < wanted.size() && line.rfind(wanted[at], 0) == 0) ++at;
    if (at == wanted.size()) return ::testing::AssertionSuccess();
    std::string text;
    // Lines are cut to 160 characters to keep the failure message readable.
    for (const auto& line : all) text += "\n  " + line.substr(0, 160);
    return ::testing::AssertionFailure() << "missing \"" << wanted[at] << "\" in order among:" << text;
}

TEST_F(ChatHost, ALocalModelReadsBuildsAndRepliesAndTheTurnCommitsARevision) {
    // The atomic counter makes DesignModel uncopyable, so the handler below captures it by
    // reference instead of holding it.
    DesignModel script;
    model.fallback([&script](const Received& r) { return script(r); });
    local_settings();
    start();
    auto [id, epoch] = create();
    auto answer = chat(id, epoch, "Make a box with a hole.");
    const auto* view = answer.find("ok");
    // The text after ASSERT_TRUE is evaluated only on failure. No progress line starts with
    // "(all)", so that in_order() call fails on purpose and its message lists all the progress.
    // The design is then reopened to show what was stored.
    ASSERT_TRUE(view) << json::write(answer) << in_order(progress(), {"(all)"}).message()
                      << json::write(*ask("open_project", fmt::format(R"({{"id":"{}"}})", id)).find("ok")->find("messages"));
    ASSERT_TRUE(view->find("revision")->is_string());
    EXPECT_EQ(view->find("revisionCount")->as_uint(), 1u);
    EXPECT_EQ(view->find("history")->as_array().back().find("label")->as_string(), "Make a box with a hole.");
    const auto& messages = view->find("messages")->as_array();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].find("text")->as_string(), "Make a box with a hole.");
    EXPECT_EQ(messages[1].find("text")->as_string(), "Here is your box.");
    EXPECT_EQ(view->find("recipe")->find("features")->as_array().size(), 2u);

    // Entries such as "build: Build 1: " stop where the wording isn't pinned. The two delta lines
    // show that the reply came through in the pieces the model sent, and the message line shows
    // them joined.
    EXPECT_TRUE(in_order(progress(), {"status: Connecting to the local model\u2026",
                                      "status: The local model is reading your request\u2026", "step: 1",
                                      "status: Reading the current model\u2026", "build: Build 1: ", "draft: 1", "restart: ", "delta: Here is ", "delta: your box.",
                                      "message: Here is your box."}));
    // Three model requests: the tool results went back to the model.
    ASSERT_EQ(posts().size(), 3u);
    // The ids given in the first two answers must turn up in the requests that follow them: call_1
    // in the second request and call_2 in the third.
    EXPECT_NE(posts()[1].body.find("call_1"), std::string::npos);
    EXPECT_NE(posts()[2].body.find("call_2"), std::string::npos);

    // No draft outlives the turn; the thumbnail comes later.
    EXPECT_EQ(err_of(ask("read_draft", fmt::format(R"({{"id":"{}","turn":"{}"}})", id, turn_id()))),
              "That draft is no longer current.");
    const fs::path thumbnail =
        data / "projects" / id / "revisions" / view->find("revision")->as_string() / "thumbnail.png";
    // Waits up to 300 times 100 ms, 30 seconds, because the file appears some time after the
    // answer. The check after the loop is what fails the test if it doesn't.
    for (int i = 0; i < 300 && !fs::exists(thumbnail); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::exists(thumbnail));
}

TEST_F(ChatHost, AnOwnKeyConnectionTakesItsKeyFromTheKeyring) {
    // secret-tool reads the secret from standard input, hence the printf pipe. The target
    // attribute ends in "work", the name of the connection in the settings below.
    ASSERT_EQ(std::system("printf '{\"apiKey\":\"sk-chat-1\"}' | secret-tool store --label='Quillmere test key' "
                          "xdg:schema com.quillmere.desktop.Credential target 'Vintrel/BYOK/work' user ''"),
              0);
    DesignModel script;
    model.fallback([&script](const Received& r) { return script(r); });
    // Written without outer braces because it is used twice: beside "kind" in the chosen provider,
    // and as an object of its own in the list of connections.
    const std::string connection =
        fmt::format(R"("name":"work","type":"openai","baseUrl":"{}/v1","model":"gpt-test")", model.origin());
    // In the format string {{{0}}} is a literal brace, the fragment, and a closing literal brace.
    // The index 0 lets one argument fill both places.
    write_settings(fmt::format(R"({{"ai":{{"kind":"byok",{0}}},"byok":[{{{0}}}]}})", connection));
    start();
    auto [id, epoch] = create();
    auto answer = chat(id, epoch, "Make a box with a hole.");
    ASSERT_TRUE(answer.find("ok")) << json::write(answer);
    EXPECT_TRUE(in_order(progress(), {"status: Connecting to your AI provider\u2026", "build: Build 1: ", "draft: 1",
                                      "message: Here is your box."}));
    ASSERT_EQ(posts().size(), 3u);
    for (const auto& post : posts()) {
        // The pointer is checked before it is read. The loop covers all three requests, so the key
        // must go with the follow-ups that carry tool results too.
        ASSERT_NE(post.header("Authorization"), nullptr);
        EXPECT_EQ(*post.header("Authorization"), "Bearer sk-chat-1");
    }
    // The key is nowhere in the data folder.
    for (const auto& file : files_below(data))
        EXPECT_EQ(file_text(file).find("sk-chat-1"), std::string::npos) << file;
    (void)std::system("secret-tool clear xdg:schema com.quillmere.desktop.Credential target 'Vintrel/BYOK/work'");
}

TEST_F(ChatHost, AModelThatReadsPicturesSeesTheViewItAskedFor) {
    // DesignModel has no step that renders, so this test scripts its own: build, render a section,
    // then answer in text.
    std::atomic<int> posts_seen{0};
    model.fallback([&posts_seen](const Received& r) {
        if (r.method == "GET") return Reply::json(200, R"({"object":"list","data":[{"id":"m","object":"model"}]})");
        switch (posts_seen++) {
            case 0: return tool_call(r, "build_model", two_features, 1);
            case 1: return tool_call(r, "render_view", R"({"section":{"axis":"z","offset":10}})", 2);
            default: return text_reply(r, {"The hole goes through."});
        }
    });
    // The same settings as local_settings() writes, plus `vision`, which declares that the model
    // can read pictures.
    write_settings(fmt::format(
        R"({{"ai":{{"kind":"local","server":"custom","baseUrl":"{}/v1","model":"m","vision":true}}}})", model.origin()));
    start();
    auto [id, epoch] = create();
    auto answer = chat(id, epoch, "Is the hole through?");
    ASSERT_TRUE(answer.find("ok")) << json::write(answer);
    EXPECT_TRUE(in_order(progress(), {"build: Build 1: ", "status: Rendering a view\u2026", "message: The hole goes through."}));
    ASSERT_EQ(posts().size(), 3u);
    // The request after the render carries one picture more than the one before it.
    const auto pictures = [](const std::string& body) {
        // Counts the starts of embedded PNG data addresses. Searching on from at + 1 leaves the
        // current match behind, so it isn't counted twice.
        std::size_t n = 0;
        for (auto at = body.find("data:image/png;base64,"); at != std::string::npos;
             at = body.find("data:image/png;base64,", at + 1))
            ++n;
        return n;
    };
    // The two requests are compared with each other rather than with a fixed number, so pictures
    // already present before the render don't matter.
    EXPECT_EQ(pictures(posts()[2].body), pictures(posts()[1].body) + 1);
}

// One answer of the model server and how the program must classify it. `reason` and `retry_after`
// are compared with the stored failure; the sentence shown to the user isn't part of the table.
struct ErrorCase {
    const char* name;
    int status;
    const char* body;
    const char* reason;
    const char* retry_after;  // the stored failure's retryAfter, or null
};
// Makes a failing case print its name instead of its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
class ProviderErrors : public ChatHost, public ::testing::WithParamInterface<ErrorCase> {};

// The same error meets each POST, so the turn fails however often the runtime tries again. The
// test then compares the answer to the chat command with what the reopened design has stored.
TEST_P(ProviderErrors, AreStoredAsWarningLines) {
    const auto& c = GetParam();
    model.fallback([&c](const Received& r) {
        // The model list still succeeds, so what fails is the request for an answer and not the
        // listing.
        if (r.method == "GET") return Reply::json(200, R"({"object":"list","data":[{"id":"m","object":"model"}]})");
        Reply reply = Reply::json(c.status, c.body);
        // Short, so that the runtime's own retries end soon.
        reply.headers.push_back({"Retry-After", "1"});
        return reply;
    });
    local_settings();
    start();
    auto [id, epoch] = create();
    auto answer = chat(id, epoch, "Make a box.");
    // The sentence isn't pinned. It must be present, and the stored line must be the same sentence
    // behind a warning sign.
    const std::string sentence = err_of(answer);
    ASSERT_FALSE(sentence.empty()) << json::write(answer);
    auto view = ask("open_project", fmt::format(R"({{"id":"{}"}})", id));
    const auto& messages = view.find("ok")->find("messages")->as_array();
    ASSERT_EQ(messages.size(), 2u) << json::write(view);
    EXPECT_EQ(messages[0].find("text")->as_string(), "Make a box.");
    EXPECT_EQ(messages[1].find("text")->as_string(), "\u26a0 " + sentence);
    const auto* failure = messages[1].find("failure");
    ASSERT_TRUE(failure) << json::write(messages[1]);
    EXPECT_EQ(failure->find("reason")->as_string(), c.reason) << json::write(*failure);
    const auto* retry = failure->find("retryAfter");
    // Both sides become "none" when there is no value, so a null never reaches the string
    // comparison. All cases send a Retry-After of 1, but just the 429 case expects it to be
    // stored: the header by itself isn't enough.
    EXPECT_EQ(retry ? json::write(*retry) : std::string("none"), c.retry_after ? c.retry_after : "none");
    // No maker link for a local model's failure.
    EXPECT_FALSE(failure->find("url")) << json::write(*failure);
}

// One case per class of failure. A server error is expected under "network", and the overlong
// conversation, which comes as a 400, under "too-long".
INSTANTIATE_TEST_SUITE_P(
    Table, ProviderErrors,
    ::testing::Values(
        ErrorCase{"Unauthorized", 401,
                  R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","code":"invalid_api_key"}})",
                  "sign-in", nullptr},
        ErrorCase{"RateLimited", 429,
                  R"({"error":{"message":"Rate limit reached, try again in 1s.","type":"requests","code":"rate_limit_exceeded"}})",
                  "rate-limit", "1"},
        ErrorCase{"ServerError", 500, R"({"error":{"message":"The server had an error.","type":"server_error"}})",
                  "network", nullptr},
        ErrorCase{"ContextTooLong", 400,
                  R"({"error":{"message":"This model's maximum context length is 8192 tokens.","type":"invalid_request_error","code":"context_length_exceeded"}})",
                  "too-long", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The pid of the program's Copilot runtime (a child of the program), or 0.
pid_t runtime_of(pid_t parent) {
    // In /proc the entries whose names are digits throughout are the processes; the rest are
    // skipped.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The line reads "pid (name) state ppid ...", and the name may itself contain spaces or
        // parentheses, so parsing starts after the last one. For "42 (a) b) S 7 ..." the remainder
        // is "S 7 ...", giving state S and parent 7.
        auto close = text.rfind(')');
        // A process that ended during the scan leaves an empty text with no parenthesis, and is
        // passed over.
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        // Only direct children count; a grandchild has another parent and is not found.
        if (ppid != parent) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        // The arguments in cmdline are separated by NUL bytes. The string is built from the
        // stream's bytes, so find() searches past them through the whole command.
        std::string command((std::istreambuf_iterator<char>(cmdline)), {});
        if (command.find("copilot") != std::string::npos) return static_cast<pid_t>(std::stol(entry.path().filename()));
    }
    return 0;
}

// Whether the runtime's debug logs under `folder` show that it aborted the session `id`: its own
// note of an abort, and the session's `agent.interrupted` event. The logs are written as the
// runtime goes, so they are read again for a while.
bool runtime_logged_abort(const fs::path& folder, const std::string& id) {
    // Up to 100 passes with 100 ms between them, about 10 seconds. Each pass clears both flags and
    // reads the files from the start, so the two marks may be in different files but must be seen
    // in the same pass.
    for (int i = 0; i < 100; ++i) {
        bool abort = false, interrupted = false;
        // The folder may not exist yet. With an error_code the iterator is then simply at its end,
        // and the pass finds nothing instead of throwing.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                abort = abort || line.find(R"("origin":"abort")") != std::string::npos;
                // The event and the session id must be on the same line, so an interruption of
                // another session doesn't count. The abort note above is accepted without an id.
                interrupted = interrupted || (line.find(R"("event_type":"agent.interrupted")") != std::string::npos &&
                                              line.find(id) != std::string::npos);
            }
        }
        if (abort && interrupted) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// A design whose conversation nearly fills the 8,000,000 bytes its project.json may hold: the
// turn is refused before it runs, so nothing acknowledged is lost and the design stays listed.
TEST_F(ChatHost, ATurnThatTheDesignsFileCouldNotKeepIsRefusedBeforeItRuns) {
    DesignModel script;
    model.fallback([&script](const Received& r) { return script(r); });
    local_settings();
    const std::string id = "0f0f0f0f-0000-4000-8000-000000000001";
    std::string line = R"({"role":"user","text":")";
    // Each escape takes six bytes in the file for one character, so a line is 48,025 bytes. The
    // loop below stops at 166 lines, 7,972,315 bytes, which leaves nearly 28,000. The short prompt
    // would fit in that, and the turn must be refused all the same.
    for (int i = 0; i < 8000; ++i) line += "\\u0001";
    line += R"("})";
    // As many lines as the file holds.
    std::string lines = line;
    while (lines.size() + line.size() + 400 < 8'000'000) lines += "," + line;
    fs::create_directories(data / "projects" / id / "revisions");
    std::ofstream(data / "projects" / id / "project.json")
        << R"({"id":")" << id << R"(","sessionId":"0f0f0f0f-0000-4000-8000-000000000002","name":"Long talk",)"
        << R"("revisions":[],"cursor":0,"epoch":0,"messages":[)" << lines << "]}";
    // Taken before the program starts, so the later comparison also covers what it does to the
    // file when it starts up.
    const std::string before = file_text(data / "projects" / id / "project.json");
    start();
    // Epoch 0 matches the one written into the file above.
    EXPECT_EQ(err_of(chat(id, 0, "Make a box.")),
              "This design's conversation fills the 8 MB its file may hold, so the message wasn't sent. "
              "Duplicate the design to go on chatting in a fresh copy.");
    // Not even a request for the model list may have been sent.
    EXPECT_TRUE(model.received().empty());
    EXPECT_TRUE(file_text(data / "projects" / id / "project.json") == before);  // not printed: 8 MB
    // Reads the list back through the program, which shows that it can still load the nearly full
    // file.
    auto listed = ask("list_projects");
    EXPECT_NE(json::write(listed).find(id), std::string::npos) << json::write(listed).substr(0, 300);
}

TEST_F(ChatHost, ACancelledTurnStoresNothingAndAKilledRuntimeIsReplaced) {
    // While this is true a POST is left without an answer, which keeps a turn running for as long
    // as the test needs. Requests for the model list are still answered. The handler captures the
    // flag by reference, so the test can release later turns by clearing it.
    std::atomic<bool> hang{true};
    DesignModel script;
    model.fallback([&](const Received& r) {
        if (r.method == "POST" && hang) return Reply::hang();
        return script(r);
    });
    local_settings();
    // The runtime's debug log, in a home of this test's own, shows what it did with the cancel.
    const fs::path home = base / "home";
    fs::create_directories(home);
    start({{"HOME", home.string()}, {"QUILLMERE_COPILOT_LOG", "debug"}});
    auto [id, epoch] = create();
    // A POST shows that the turn has got as far as the model, so what follows hits it midway. The
    // wait is long, up to 1,200 times 100 ms or two minutes, because the runtime has to start
    // first.
    auto wait_for_post = [this] {
        for (int i = 0; i < 1200 && posts().empty(); ++i) std::this_thread::sleep_for(100ms);
        return !posts().empty();
    };

    // Cancelled while the model is still answering.
    const int chat_id = next_id++;
    child->send(fmt::format(R"({{"id":{},"cmd":"chat","args":{{"id":"{}","epoch":{},"prompt":"Make a box.","images":[],"models":[]}}}})",
                            chat_id, id, epoch));
    ASSERT_TRUE(wait_for_post());
    const int cancel_id = next_id++;
    child->send(fmt::format(R"({{"id":{},"cmd":"cancel_edit","args":{{"id":"{}"}}}})", cancel_id, id));
    std::map<int, json::Value> answers;
    // The two answers may come in either order, so they are collected by id. Events have no id and
    // are passed over.
    while (answers.size() < 2) {
        auto line = json::parse(child->read_line());
        // At the end of the program the line is empty and doesn't parse, so this ends the test
        // instead of letting the loop run on.
        ASSERT_TRUE(line);
        if (const auto* n = line->find("id")) answers[static_cast<int>(n->as_number())] = *line;
    }
    // The cancel command itself succeeds with null; it is the chat command that answers with the
    // error.
    EXPECT_EQ(json::write(answers[cancel_id]), fmt::format(R"({{"id":{},"ok":null}})", cancel_id));
    EXPECT_EQ(err_of(answers[chat_id]), "Edit cancelled.");
    auto view = ask("open_project", fmt::format(R"({{"id":"{}"}})", id));
    // A cancelled turn doesn't keep the user's line either, unlike a turn that a provider error
    // ends.
    EXPECT_TRUE(view.find("ok")->find("messages")->as_array().empty()) << json::write(view);
    // The runtime was told to abort the design's session.
    auto project = json::parse(file_text(data / "projects" / id / "project.json"));
    ASSERT_TRUE(project) << "the design's project.json";
    EXPECT_TRUE(runtime_logged_abort(home / ".copilot" / "logs", project->find("sessionId")->as_string()));

    // The runtime killed mid-turn.
    model.forget_received();
    const int second = next_id++;
    child->send(fmt::format(R"({{"id":{},"cmd":"chat","args":{{"id":"{}","epoch":{},"prompt":"Make a box.","images":[],"models":[]}}}})",
                            second, id, epoch));
    ASSERT_TRUE(wait_for_post());
    const pid_t first_runtime = runtime_of(child->pid());
    // This must be an ASSERT: with pid 0 the kill below would signal the test's whole process
    // group, the test included.
    ASSERT_NE(first_runtime, 0);
    ::kill(first_runtime, SIGKILL);
    json::Value lost;
    // Lines are read by hand up to the answer of the second chat, since that command wasn't sent
    // through ask().
    for (;;) {
        auto line = json::parse(child->read_line());
        ASSERT_TRUE(line);
        if (const auto* n = line->find("id"); n && n->as_number() == second) {
            lost = *line;
            break;
        }
    }
    const std::string sentence = err_of(lost);
    // Only the word "lost" is required, not the full sentence.
    EXPECT_NE(sentence.find("lost"), std::string::npos) << sentence;

    // The next turn starts a fresh runtime and goes through.
    hang = false;
    model.forget_received();
    // The epoch is read anew after the failed turn instead of reusing the one from create().
    auto reopened = ask("open_project", fmt::format(R"({{"id":"{}"}})", id));
    auto fresh = chat(id, reopened.find("ok")->find("epoch")->as_uint(), "Make a box with a hole.");
    ASSERT_TRUE(fresh.find("ok")) << json::write(fresh);
    // A runtime must still be running after the answer, and its pid must differ from the killed
    // one's, while the program itself is the same process throughout.
    const pid_t second_runtime = runtime_of(child->pid());
    EXPECT_NE(second_runtime, 0);
    EXPECT_NE(second_runtime, first_runtime);
}

// The runtime keeps a design's conversation in its own home, outside the data folder: in
// `~/.copilot`, or where COPILOT_HOME points. Once the design is deleted, no file there holds
// any of its turns' text: the raw bytes of every file are searched, the runtime's databases and
// their -wal and -shm files included, for the prompt's words and the reply's.
struct RuntimeHomeCase {
    const char* name;
    bool redirected;  // COPILOT_HOME names a folder of its own
};
void PrintTo(const RuntimeHomeCase& c, std::ostream* os) { *os << c.name; }
// Takes the whole host fixture and adds the choice of where the runtime keeps its files.
struct RuntimeHome : ChatHost, ::testing::WithParamInterface<RuntimeHomeCase> {};

TEST_P(RuntimeHome, KeepsNoneOfADeletedDesignsTurns) {
    // Two unlikely pairs of words, one for the prompt and one for the reply, so that a hit in a
    // file can hardly come from something else.
    const std::string asked = "periwinkle-zebra", replied = "tangerine-walrus";
    std::atomic<int> posts{0};
    model.fallback([&](const Received& r) {
        if (r.method == "GET") return Reply::json(200, R"({"object":"list","data":[{"id":"m","object":"model"}]})");
        // The first POST calls a tool, so the conversation to be deleted holds a tool call as well
        // as the two texts.
        if (posts++ == 0) return tool_call(r, "get_model", "{}", 1);
        return text_reply(r, {"The ", replied, " says hello."});
    });
    local_settings();
    const fs::path home = base / "home";
    // Without redirection the folder lies inside `home`. With it the two are side by side, and
    // both are searched.
    const fs::path runtime_home = GetParam().redirected ? base / "runtime-home" : home / ".copilot";
    fs::create_directories(home);
    std::map<std::string, std::string> env{{"HOME", home.string()}};
    if (GetParam().redirected) env["COPILOT_HOME"] = runtime_home.string();
    start(env);
    // Returns one line per hit. Without redirection the runtime's folder is reached twice and its
    // hits are listed twice, which does no harm because just emptiness is tested.
    const auto holding = [&] {
        std::vector<std::string> found;
        for (const auto& folder : {home, runtime_home})
            for (const auto& file : files_below(folder)) {
                const std::string bytes = file_text(file);
                for (const auto& words : {asked, replied})
                    if (bytes.find(words) != std::string::npos) found.push_back(words + " in " + file.string());
            }
        return found;
    };
    auto [id, epoch] = create();
    auto answer = chat(id, epoch, "Make a box that reads " + asked + ".");
    ASSERT_TRUE(answer.find("ok")) << json::write(answer);
    ASSERT_EQ(answer.find("ok")->find("messages")->as_array().back().find("text")->as_string(),
              "The " + replied + " says hello.");
    // Shows that the runtime really uses the folder this case names, so the search looks in the
    // right place.
    ASSERT_TRUE(fs::is_directory(runtime_home / "session-state"));
    ASSERT_FALSE(holding().empty()) << "the runtime kept no trace of the turn, so the search proves nothing";

    auto deleted = ask("delete_project", fmt::format(R"({{"id":"{}"}})", id));
    ASSERT_TRUE(deleted.find("ok")) << json::write(deleted);
    // The runtime's session goes in the background, after the answer.
    for (int i = 0; i < 300 && !holding().empty(); ++i) std::this_thread::sleep_for(100ms);
    // Compared with an empty list rather than tested for emptiness, so a failure prints the files
    // that still hold the words. The loop above gives the removal up to 30 seconds.
    EXPECT_EQ(holding(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, RuntimeHome,
                         ::testing::Values(RuntimeHomeCase{"InTheHomeFolder", false},
                                           RuntimeHomeCase{"WhereCopilotHomePoints", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the link commands -----------------------------------------------------------------------

struct LinkCase {
    // In each row exactly one of `opened` and `refusal` is set, and the test takes its branch by
    // whether `opened` is null.
    const char* name;
    const char* cmd;
    const char* arg;     // the JSON argument object
    const char* opened;  // what the link handler got, or null when the command refuses
    const char* refusal;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }
// Stands on its own rather than on ChatHost, because a link command needs neither a model server
// nor the runtime.
class Links : public ::testing::TestWithParam<LinkCase> {};

constexpr const char* device_refusal = "Only the sign-in pages of GitHub and Vintrel can be opened from here.";
constexpr const char* https_refusal = "Only https web addresses can be opened from here.";

TEST_P(Links, OpenOnlyWhatTheirRuleAllows) {
    const char* why = std::getenv("QM_SESSION_UNAVAILABLE");
    if (why) GTEST_SKIP() << why;
    // The session's recording handler writes the address it was given to this file. The path comes
    // from the environment and is the same for all rows.
    const char* log = std::getenv("QM_OPENED_LOG");
    ASSERT_NE(log, nullptr);
    std::error_code ignored;
    // A line left by an earlier row would be taken for this row's, so the file goes before the
    // program starts. After that its mere existence means that something was opened.
    fs::remove(log, ignored);
    const fs::path base = fresh_folder("links");
    // The second variable sets the web origin that the first four rows of the table use in their
    // addresses.
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "data").string()},
                                  {"QM_TEST_VINTREL_WEB", "https://vintrel.example"}});
    const auto& c = GetParam();
    child.send(fmt::format(R"({{"id":1,"cmd":"{}","args":{}}})", c.cmd, c.arg));
    const std::string answer = child.read_line();
    // The program has ended by the time the log is read, so what is checked there doesn't depend
    // on its staying alive.
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    if (c.opened) {
        EXPECT_EQ(answer, R"({"id":1,"ok":null})");
        // The handler runs detached from the program: wait for its line.
        std::string text;
        // Up to 100 tries 50 ms apart, 5 seconds. The file is opened afresh each time; while it is
        // missing or empty, getline leaves the text empty and the loop goes on.
        for (int i = 0; i < 100 && text.empty(); ++i) {
            std::ifstream in(log);
            std::getline(in, text);
            if (text.empty()) std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(text, c.opened);
    } else {
        EXPECT_EQ(answer, fmt::format(R"({{"id":1,"err":{}}})", json_text(c.refusal)));
        // That nothing happens can't be waited for, so a handler started by mistake gets 200 ms to
        // leave its mark before the check.
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(fs::exists(log));
    }
    fs::remove_all(base, ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Links,
    ::testing::Values(
        LinkCase{"DevicePageExactly", "open_device_page", R"({"url":"https://vintrel.example/link"})",
                 "https://vintrel.example/link", nullptr},
        LinkCase{"DevicePageWithQuery", "open_device_page", R"({"url":"https://vintrel.example/link?code=AB-12"})",
                 "https://vintrel.example/link?code=AB-12", nullptr},
        LinkCase{"DevicePageFurtherPath", "open_device_page", R"({"url":"https://vintrel.example/link/x"})", nullptr,
                 device_refusal},
        LinkCase{"DevicePageFragment", "open_device_page", R"({"url":"https://vintrel.example/link#x"})", nullptr,
                 device_refusal},
        LinkCase{"GitHubDeviceWithQuery", "open_device_page", R"({"url":"https://github.com/login/device?skip=1"})",
                 "https://github.com/login/device?skip=1", nullptr},
        LinkCase{"GitHubOAuth", "open_device_page", R"({"url":"https://github.com/login/oauth/authorize?x=1"})",
                 "https://github.com/login/oauth/authorize?x=1", nullptr},
        LinkCase{"GitHubOverHttp", "open_device_page", R"({"url":"http://github.com/login/device"})", nullptr,
                 device_refusal},
        LinkCase{"GitHubCapitals", "open_device_page", R"({"url":"https://GitHub.com/login/device"})", nullptr,
                 device_refusal},
        LinkCase{"GitHubLeadingSpace", "open_device_page", R"({"url":" https://github.com/login/device"})", nullptr,
                 device_refusal},
        LinkCase{"UrlTrimmed", "open_url", R"({"url":"  https://example.com/help  "})", "https://example.com/help",
                 nullptr},
        LinkCase{"UrlSchemeAndHostLowered", "open_url", R"({"url":"HTTPS://Example.COM:443/a/../b?q=1 2"})",
                 "https://example.com/b?q=1%202", nullptr},
        LinkCase{"UrlShellCharactersStayOneArgument", "open_url", R"({"url":"https://example.com/$(touch x);echo"})",
                 "https://example.com/$(touch%20x);echo", nullptr},
        LinkCase{"UrlHttp", "open_url", R"({"url":"http://example.com/"})", nullptr, https_refusal},
        LinkCase{"UrlFtp", "open_url", R"({"url":"ftp://example.com/"})", nullptr, https_refusal},
        LinkCase{"UrlFile", "open_url", R"({"url":"file:///etc/passwd"})", nullptr, https_refusal},
        LinkCase{"UrlMailto", "open_url", R"({"url":"mailto:a@example.com"})", nullptr, https_refusal},
        LinkCase{"UrlNotAnAddress", "open_url", R"({"url":"not an address"})", nullptr, https_refusal},
        LinkCase{"UrlWithoutHost", "open_url", R"({"url":"https://"})", nullptr, https_refusal},
        LinkCase{"CopilotPlans", "open_link", R"({"kind":"copilot-plans"})", "https://github.com/features/copilot/plans",
                 nullptr},
        LinkCase{"BambuDownload", "open_link", R"({"kind":"bambu-download"})",
                 "https://bambulab.com/en/download/studio", nullptr},
        LinkCase{"KindInOtherCase", "open_link", R"({"kind":"Copilot-Plans"})", nullptr, "Unknown link."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::app::testing

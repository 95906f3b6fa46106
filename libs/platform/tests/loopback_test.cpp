// The loopback HTTP host from outside: a plain socket client on another thread, speaking
// HTTP/1.1 byte for byte, while the test's thread runs the host's main context.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brotli_fixture.hpp"
#include "page_commands_fixture.hpp"
#include "platform/shell/loopback.hpp"

namespace tl::platform::shell {
namespace {

// A two-file site in the form the host takes its assets in. The members build on one another and
// C++ initialises them in declaration order, so the texts must stay above their compressed copies,
// and those above the tables. `hashes` is a view of `hash`, so a Site has to stay in place for as
// long as a host uses what `assets()` returned.
struct Site {
    std::string html =
        "<!doctype html><html><head><script>window.started = 1;</script>"
        "<script type=\"module\" src=\"/app.js\"></script></head></html>";
    // A plain `'self'` source in the policy admits this script, since it is loaded from a URL. The
    // inline script in `html` needs its hash listed instead.
    std::string js = "window.moduleRan = 1;";
    std::vector<std::uint8_t> html_br = compress(html), js_br = compress(js);
    // The last value of each entry is the length of the uncompressed text, not of the Brotli data
    // beside it.
    std::array<EmbeddedAsset, 2> table{{
        {"/app.js", "text/javascript", js_br, js.size()},
        {"/index.html", "text/html", html_br, html.size()},
    }};
    // The text must match the inline script in `html` byte for byte: a browser hashes exactly what
    // stands between the script tags.
    std::string hash = script_hash_source("window.started = 1;");
    std::array<std::string_view, 1> hashes{hash};
    std::array<PageScriptHashes, 1> pages{{{"/index.html", hashes}}};
    EmbeddedAssets assets() const { return {table, {}, pages}; }
};

// Far more than one 64 KiB read of the client, so the answer has to cross the socket in many
// pieces.
constexpr std::size_t big_answer = 3'000'000;

// Fixes the last two arguments of the shared test commands, which leaves the two-parameter form
// that `on_command` is given.
void serve(PageRequest request, Responder answer) {
    serve_test_commands(std::move(request), std::move(answer), big_answer, "authorization");
}

// What the client saw of one answer. A status of 0 means there was no connection or no complete
// head to parse.
struct Reply {
    int status = 0;
    // The tests look names up with `[]`, so an absent header reads as an empty string. A repeated
    // header keeps its last value.
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

// Decodes a chunked body as far as it is complete.
std::string dechunk(std::string_view raw) {
    // Traced on "5\r\nhello\r\n0\r\n\r\n": the size line ends at 1 and the size is 5, so five
    // bytes from offset 3 are kept and 10 are dropped from the front. The next size is 0, which
    // ends the body.
    std::string out;
    while (true) {
        const auto line_end = raw.find("\r\n");
        if (line_end == std::string_view::npos) break;
        // Chunk sizes are hexadecimal: "10" means 16 bytes.
        const std::size_t size = std::stoul(std::string(raw.substr(0, line_end)), nullptr, 16);
        // A chunk still lacking bytes or its closing line break is left out whole, so a reader may
        // call this on a stream that is still arriving.
        if (size == 0 || raw.size() < line_end + 2 + size + 2) break;
        out += raw.substr(line_end + 2, size);
        raw.remove_prefix(line_end + 2 + size + 2);
    }
    return out;
}

// Opens a blocking connection to the host on 127.0.0.1. The caller closes the descriptor; -1 means
// the connection failed.
int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // A read gives up after 30 s without data. Without this a silent host would block the client
    // thread for good, and `off_thread` with it.
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Splits a raw answer into status, headers and body. It also works on an answer that is still
// growing, once the blank line after the headers is there.
Reply parse(const std::string& raw) {
    Reply reply;
    const auto head_end = raw.find("\r\n\r\n");
    if (raw.empty() || head_end == std::string::npos) return reply;
    // "HTTP/1.1 " is nine characters long, so the three status digits start at index 9.
    reply.status = std::stoi(raw.substr(9, 3));
    std::size_t at = raw.find("\r\n") + 2;
    // The line break of the last header is the first half of the blank line. After that header
    // `at` is `head_end + 2`, which ends the loop.
    while (at < head_end) {
        const auto end = raw.find("\r\n", at);
        const std::string line = raw.substr(at, end - at);
        const auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        // Header names are case-insensitive in HTTP; lower case lets the tests look them up by one
        // spelling. The cast to unsigned char is needed because `tolower` is undefined for
        // negative values.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Drops the spaces after the colon. The line is expected to have a value there.
        reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        at = end + 2;
    }
    reply.body = raw.substr(head_end + 4);
    // The chunk sizes are framing, not content, and would otherwise end up in comparisons with the
    // expected body.
    if (reply.headers["transfer-encoding"] == "chunked") reply.body = dechunk(reply.body);
    return reply;
}

// Sends one request (the connection closes after it) and reads everything that comes back.
Reply send_request(int port, const std::string& request) {
    const int fd = connect_to(port);
    if (fd < 0) return {};
    std::size_t sent = 0;
    // A write may take just part of the request, so the loop goes on from what was accepted.
    while (sent < request.size()) {
        const auto n = write(fd, request.data() + sent, request.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    // The reading below ends when the host closes the connection. A request without "Connection:
    // close" would therefore hold the client until a timeout.
    std::string raw;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) raw.append(buffer, static_cast<size_t>(n));
    close(fd);
    return parse(raw);
}

// Runs `client` on another thread while this one serves the host.
template <class F>
auto off_thread(F client) -> decltype(client()) {
    // Empty until the client has returned, so the result type needs no default constructor.
    std::optional<decltype(client())> out;
    std::atomic<bool> done{false};
    std::thread t([&] {
        // The result is stored before `done` is set, and the wakeup comes last. The serving thread
        // may be asleep inside a blocking iteration; woken earlier, it could find `done` still
        // false and go back to sleep.
        out = client();
        done = true;
        g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    // Joining comes before the result is moved out, so the client thread has ended by the time its
    // locals and `out` go away.
    t.join();
    return std::move(*out);
}

// Starts a fresh host for each test on the default main context. The host answers while that
// context is iterated, so a test talks to it through `off_thread`, or from its own thread while it
// runs the context itself. A blocking request made directly on the test's thread would wait for an
// answer that this same thread has to produce.
class LoopbackHostTest : public ::testing::Test {
  protected:
    // Runs after the constructors of derived fixtures, which is how the limits they set reach the
    // options below.
    void SetUp() override {
        notes_ = std::tmpfile();
        LoopbackOptions options;
        options.base_policy = "default-src 'self'; connect-src 'self'";
        options.assets = site_.assets();
        // The commands the page may call beyond the test commands. `plugin:window|close` is left
        // out on purpose of the table: a row in the command test expects it to be refused.
        options.grants = {
            {"plugin:event|listen", "core:event:allow-listen", {"main"}, {}},
            {"plugin:window|theme", "core:window:allow-theme", {"main"}, {}},
            {"plugin:window|set_theme", "core:window:allow-set-theme", {"main"}, {}},
        };
        options.on_command = &serve;
        options.notes = notes_;
        options.idle_limit = idle_limit_;
        options.slowest_rate = slowest_rate_;
        options.max_held_bytes = held_limit_;
        auto started = start_loopback_host(options);
        ASSERT_TRUE(started.has_value()) << started.error();
        host_ = std::move(*started);
        // `stoi` reads the digits after the last colon and stops at the first other character, so
        // a slash after the port does no harm.
        port_ = std::stoi(host_->url().substr(host_->url().rfind(':') + 1));
    }
    // The host goes first because it was given `notes_` to write to; closing the file before that
    // would leave it with a dead stream.
    void TearDown() override {
        host_.reset();
        std::fclose(notes_);
    }

    // The port belongs to the value, and the address has to be the numeric one: the refusal test
    // expects "localhost" with the same port to be turned away.
    std::string host_line() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }
    std::string key_line() const { return "Authorization: Bearer " + host_->key() + "\r\n"; }

    Reply get(const std::string& path) {
        return off_thread([&] {
            return send_request(port_, "GET " + path + " HTTP/1.1\r\n" + host_line() + key_line() +
                                           "Connection: close\r\n\r\n");
        });
    }
    // `name` goes into the path as it stands, so the caller percent-encodes characters such as ':'
    // and '|'. `extra` is either empty or whole header lines, each with its own "\r\n".
    Reply post(const std::string& name, const std::string& body,
               const std::string& type = "application/json", const std::string& extra = "") {
        return off_thread([&] {
            return send_request(port_, "POST /.quillmere/ipc/" + name + " HTTP/1.1\r\n" +
                                           host_line() + key_line() + "Content-Type: " + type +
                                           "\r\nContent-Length: " + std::to_string(body.size()) +
                                           "\r\n" + extra + "Connection: close\r\n\r\n" + body);
        });
    }

    // Reads back everything the host has noted so far, line by line with the line breaks kept. It
    // shares one stream and one position with the host: reading to the end leaves the position
    // there, so later notes are added after the earlier ones.
    std::vector<std::string> notes() const {
        std::vector<std::string> lines;
        std::rewind(notes_);
        char line[512];
        while (std::fgets(line, sizeof line, notes_)) lines.emplace_back(line);
        return lines;
    }

    // Defaults that the ordinary tests should not run into. Derived fixtures overwrite them in
    // their constructors.
    std::chrono::milliseconds idle_limit_{30'000};
    std::size_t slowest_rate_ = 256 * 1024;
    std::size_t held_limit_ = LoopbackOptions{}.max_held_bytes;
    // Declared before `host_`, so it is also destroyed after it; the host's assets refer to this
    // object's memory.
    Site site_;
    std::FILE* notes_ = nullptr;
    std::unique_ptr<LoopbackHost> host_;
    int port_ = 0;
};

TEST_F(LoopbackHostTest, ServesThePageUnderItsPolicyAndTheBridge) {
    Reply page = get("/");
    EXPECT_EQ(page.status, 200);
    // The asset table holds Brotli data, yet the request names no accepted encoding, so the plain
    // text is expected back.
    EXPECT_EQ(page.body, site_.html);
    EXPECT_EQ(page.headers["content-type"], "text/html");
    // The host is expected to append a `script-src` to the base policy, made of 'self' and the
    // page's script hashes.
    EXPECT_EQ(page.headers["content-security-policy"],
              "default-src 'self'; connect-src 'self'; script-src 'self' " + site_.hash);

    // The query takes no part in finding the file, and a script carries no page policy.
    Reply module = get("/app.js?v=1");
    EXPECT_EQ(module.body, site_.js);
    EXPECT_EQ(module.headers["content-type"], "text/javascript");
    EXPECT_FALSE(module.headers.contains("content-security-policy"));
    // A path that names no file is the entry page, as in the window.
    EXPECT_EQ(get("/designs/42").body, site_.html);

    Reply bridge = get("/.quillmere/bridge.js");
    EXPECT_EQ(bridge.headers["content-type"], "text/javascript");
    // The bridge script is where the page gets its key and the command address from, so both must
    // appear in it as quoted strings.
    EXPECT_NE(bridge.body.find("\"Bearer " + host_->key() + "\""), std::string::npos);
    EXPECT_NE(bridge.body.find("\"" + host_->url() + ".quillmere/ipc/\""), std::string::npos);
    EXPECT_NE(bridge.body.find("__quillmereShell"), std::string::npos);
    EXPECT_EQ(bridge.body, host_->bridge());
    // Notes are for refusals and closed connections; ordinary requests must leave none.
    EXPECT_TRUE(notes().empty());
}

TEST_F(LoopbackHostTest, RefusesRequestsWithoutTheKeyOrForAnotherHost) {
    const std::string key = host_->key();
    std::string wrong = key;
    // Changes one character and keeps the length. The choice between 'a' and 'b' makes sure the
    // result differs from the real key whatever stood there.
    wrong[5] = wrong[5] == 'a' ? 'b' : 'a';
    struct Row {
        const char* what;
        std::string request;
        int status;
        const char* note;
    };
    const std::string host = host_line();
    const std::string tail = "Connection: close\r\n\r\n";
    const std::string command = "POST /.quillmere/ipc/echo HTTP/1.1\r\n";
    const std::string json = "Content-Type: application/json\r\nContent-Length: 2\r\n";
    const Row rows[] = {
        {"no key", "GET / HTTP/1.1\r\n" + host + tail, 403, "wrong or no key"},
        {"a wrong key",
         "GET / HTTP/1.1\r\n" + host + "Authorization: Bearer " + wrong + "\r\n" + tail, 403,
         "wrong or no key"},
        {"the key cut short",
         command + host + "Authorization: Bearer " + key.substr(0, 31) + "\r\n" + json + tail +
             "{}",
         403, "wrong or no key"},
        {"the key not as a bearer key",
         command + host + "Authorization: " + key + "\r\n" + json + tail + "{}", 403,
         "wrong or no key"},
        {"an event stream without the key", "GET /.quillmere/events HTTP/1.1\r\n" + host + tail,
         403, "wrong or no key"},
        {"another host",
         "GET / HTTP/1.1\r\nHost: quillmere.example:" + std::to_string(port_) + "\r\n" +
             key_line() + tail,
         421, "another host"},
        {"localhost for 127.0.0.1",
         "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n" + key_line() + tail,
         421, "another host"},
        {"a command from a page of another origin",
         command + host + key_line() + "Origin: http://quillmere.example\r\n" + json + tail + "{}",
         403, "outside the application's pages"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Notes pile up over the rows, so the count before the request is what shows that this row
        // added exactly one.
        const std::size_t before = notes().size();
        Reply reply = off_thread([&] { return send_request(port_, row.request); });
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.body, "");
        auto lines = notes();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_NE(lines.back().find(row.note), std::string::npos) << lines.back();
        // Neither the real key nor the one the client tried may end up in the notes.
        EXPECT_EQ(lines.back().find(key), std::string::npos);
        EXPECT_EQ(lines.back().find(wrong), std::string::npos);
    }
}

TEST_F(LoopbackHostTest, CarriesCommandsAsTheWindowDoes) {
    struct Row {
        const char* name;
        std::string body;
        std::string type;
        std::string extra_headers;
        int status;
        std::string answer_type;
        std::string answer;
    };
    // The upload body is built with an explicit length, and its sum is 1 + 2 + 255 = 258. An empty
    // body reaches the command as "{}". A command that fails, is unknown or is not granted gives
    // 400; one that drops its responder without answering gives 500. "%3A" and "%7C" are ':' and
    // '|'.
    const Row rows[] = {
        {"echo", R"({"id":"a b","n":[1,2]})", "application/json", "", 200, "application/json",
         R"({"id":"a b","n":[1,2]})"},
        {"echo", "", "application/json", "", 200, "application/json", "{}"},
        {"upload", std::string("\x01\x02\xff", 3), "application/octet-stream",
         "X-File-Name: photo.png\r\n", 200, "application/json",
         R"({"raw":true,"size":3,"sum":258,"name":"photo.png","key":false})"},
        {"later", "{}", "application/json", "", 200, "application/json", "\"from a worker\""},
        {"fails", "{}", "application/json", "", 400, "text/plain; charset=utf-8",
         "That design is gone."},
        {"forgets", "{}", "application/json", "", 500, "text/plain; charset=utf-8",
         "The command ended without an answer."},
        {"nothing", "{}", "application/json", "", 400, "text/plain; charset=utf-8",
         "Command nothing not found"},
        {"plugin%3Aevent%7Clisten", R"({"event":"theme-changed"})", "application/json", "", 200,
         "application/json", "null"},
        {"plugin%3Awindow%7Cclose", "{}", "application/json", "", 400, "text/plain; charset=utf-8",
         "Command plugin:window|close not allowed by ACL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.body);
        Reply reply = post(row.name, row.body, row.type, row.extra_headers);
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.headers["content-type"], row.answer_type);
        EXPECT_EQ(reply.body, row.answer);
    }

    Reply big = post("big", "{}");
    ASSERT_EQ(big.body.size(), big_answer);
    EXPECT_EQ(big.headers["content-type"], "application/octet-stream");
    bool same = true;
    // Byte i of the answer is i * 7 modulo 256, so byte 37 is 259 - 256 = 3. A lost, doubled or
    // swapped piece would generally break the pattern. The loop stops at the first mismatch.
    for (std::size_t i = 0; i < big.body.size() && same; ++i)
        same = static_cast<std::uint8_t>(big.body[i]) == static_cast<std::uint8_t>(i * 7);
    EXPECT_TRUE(same);

    // Commands are taken by POST alone; a GET on a command's path is refused by its method, and
    // like the failed commands above it leaves no note.
    EXPECT_EQ(get("/.quillmere/ipc/echo").status, 405);
    EXPECT_TRUE(notes().empty());
}

TEST_F(LoopbackHostTest, EventsReachEveryStreamInTheOrderTheyWereSent) {
    constexpr int count = 300;
    std::atomic<int> ready{0};
    const int port = port_;
    // Built here on the test's thread and then shared by both readers, which just read it.
    const std::string request = "GET /.quillmere/events HTTP/1.1\r\n" + host_line() + key_line() +
                                "Connection: close\r\n\r\n";
    // Reads the stream until it has seen the last event, signalling once it is registered.
    auto listen = [&]() {
        const int fd = connect_to(port);
        std::string raw;
        if (fd < 0) return raw;
        if (write(fd, request.data(), request.size()) < 0) return raw;
        char buffer[65536];
        bool counted = false;
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            raw.append(buffer, static_cast<std::size_t>(n));
            // Everything received is parsed anew after each read, because a read can end in the
            // middle of a chunk and `dechunk` needs the chunk from its start.
            const std::string body = parse(raw).body;
            // The ready comment stays in the accumulated body, so `counted` keeps a reader from
            // being counted again on each later read.
            if (!counted && body.find(": ready\n\n") != std::string::npos) {
                counted = true;
                ++ready;
            }
            // An event stream has no end of its own, so the last event is the signal to stop.
            if (body.find("event: last\n") != std::string::npos) break;
        }
        close(fd);
        return parse(raw).body;
    };
    // Sized before the threads start, since each reader keeps a pointer to its element and the
    // vector must not move them.
    std::vector<std::string> bodies(2);
    std::atomic<int> finished{0};
    std::vector<std::thread> readers;
    for (auto& body : bodies)
        readers.emplace_back([&, out = &body] {
            *out = listen();
            ++finished;
            g_main_context_wakeup(nullptr);
        });
    // Events go out once both streams are registered; one sent earlier would be missing from a
    // stream that joined later. `emit` is called here from a thread other than the one running the
    // host's context.
    std::thread sender([&] {
        while (ready < 2) g_usleep(1000);
        for (int i = 0; i < count; ++i) host_->emit("n", std::to_string(i));
        host_->emit("pretty", "{\n  \"a\": 1\n}");
        host_->emit("empty", "");
        host_->emit("last", "true");
    });
    while (finished < 2) g_main_context_iteration(nullptr, TRUE);
    sender.join();
    for (auto& r : readers) r.join();

    std::string expected = ": ready\n\n";
    for (int i = 0; i < count; ++i) expected += "event: n\ndata: " + std::to_string(i) + "\n\n";
    // An event's data may not contain a line break, so each line of the payload gets its own
    // "data:" field. The payload's two-space indent follows the field's own space, which makes
    // three. An empty payload is expected as "null".
    expected += "event: pretty\ndata: {\ndata:   \"a\": 1\ndata: }\n\n";
    expected += "event: empty\ndata: null\n\n";
    expected += "event: last\ndata: true\n\n";
    for (const auto& body : bodies) EXPECT_EQ(body, expected);
}

TEST_F(LoopbackHostTest, TheWindowThemeOperationsTellTheStreams) {
    // The theme the page sets is the theme it reads, and a change is an event.
    std::atomic<bool> registered{false};
    const std::string request = "GET /.quillmere/events HTTP/1.1\r\n" + host_line() + key_line() +
                                "Connection: close\r\n\r\n";
    // Written by the reader thread and read by the test after `join`, so it needs no lock.
    std::string events;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        const int fd = connect_to(port_);
        if (fd >= 0 && write(fd, request.data(), request.size()) > 0) {
            std::string raw;
            char buffer[4096];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) {
                raw.append(buffer, static_cast<std::size_t>(n));
                events = parse(raw).body;
                // The theme must not be changed before the stream is registered, or its first
                // event would be missed. The main loop below also stops on `done`, so a failed
                // connection does not leave it waiting.
                if (!registered && events.find(": ready") != std::string::npos) {
                    registered = true;
                    g_main_context_wakeup(nullptr);
                }
                // "light" first occurs in the event for the final change, so this ends the stream
                // after everything expected has arrived.
                if (events.find("\"light\"") != std::string::npos) break;
            }
            close(fd);
        }
        done = true;
        g_main_context_wakeup(nullptr);
    });
    while (!registered && !done) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(post("plugin%3Awindow%7Ctheme", "{}").body, "\"light\"");
    EXPECT_EQ(post("plugin%3Awindow%7Cset_theme", R"({"theme":"dark"})").body, "null");
    // Setting the same theme again succeeds but changes nothing, so the expected stream holds a
    // single "dark" event.
    EXPECT_EQ(post("plugin%3Awindow%7Cset_theme", R"({"theme":"dark"})").body, "null");
    EXPECT_EQ(post("plugin%3Awindow%7Ctheme", "{}").body, "\"dark\"");
    // A null theme drops the page's choice; the host falls back to "light", the theme it reported
    // at the start, and that is a change too.
    EXPECT_EQ(post("plugin%3Awindow%7Cset_theme", R"({"theme":null})").body, "null");
    while (!done) g_main_context_iteration(nullptr, TRUE);
    reader.join();
    EXPECT_EQ(events,
              ": ready\n\nevent: theme-changed\ndata: \"dark\"\n\n"
              "event: theme-changed\ndata: \"light\"\n\n");
}

// The limits on what a connection may hold, with the idle time shortened so that the waits
// are short.
class LoopbackLimitsTest : public LoopbackHostTest {
  protected:
    LoopbackLimitsTest() {
        idle_limit_ = std::chrono::milliseconds(300);
        slowest_rate_ = 1'000'000;
    }

    // Searches all notes since the test began, not just those of the latest request.
    bool noted(std::string_view what) const {
        for (const auto& line : notes())
            if (line.find(what) != std::string::npos) return true;
        return false;
    }
};

// Writes without SIGPIPE; false once the peer is gone.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // `send` may accept a part, so the view is moved past what was taken. With MSG_NOSIGNAL a
        // closed peer shows up as an error rather than a signal that would end the test program.
        const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Everything the host sends until it closes the connection (or 10 s pass).
std::string read_to_close(int fd) {
    // Replaces the 30 s that `connect_to` set.
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string raw;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) raw.append(buffer, static_cast<size_t>(n));
    return raw;
}

TEST_F(LoopbackLimitsTest, BodiesAreRefusedOnTheirHeadersBeforeAnyOfThemIsRead) {
    struct Row {
        const char* what;
        bool key;
        std::string length_headers;
        std::uint64_t body;  // bytes the client then tries to send
        int status;
        const char* note;
    };
    // The fixture leaves this limit at its default, so the default is the host's cap here.
    const std::size_t cap = LoopbackOptions{}.max_body_bytes;
    // The first row shows that the key is checked before the length. A chunked body announces no
    // length that could be held against the cap, so it is refused with 411 whatever its size.
    const Row rows[] = {
        {"512 MB without the key", false, "Content-Length: 512000000\r\n", 512'000'000, 403,
         "wrong or no key"},
        {"a body past the cap with the key", true,
         "Content-Length: " + std::to_string(cap + 1) + "\r\n", cap + 1,
         413, "exceeds the limit"},
        {"a chunked body with the key", true, "Transfer-Encoding: chunked\r\n", 512'000'000,
         411, "chunked body"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        struct Seen {
            Reply reply;
            std::uint64_t sent = 0;
        };
        const std::string head = "POST /.quillmere/ipc/upload HTTP/1.1\r\n" + host_line() +
                                 (row.key ? key_line() : "") +
                                 "Content-Type: application/octet-stream\r\n" +
                                 row.length_headers + "\r\n";
        Seen seen = off_thread([&] {
            Seen out;
            const int fd = connect_to(port_);
            if (fd < 0) return out;
            send_all(fd, head);
            // The answer comes with none of the body sent...
            timeval timeout{10, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            std::string raw;
            char buffer[4096];
            ssize_t n;
            // Stops at the end of the headers instead of waiting for the close, so that the client
            // can go on to try sending the body.
            while (raw.find("\r\n\r\n") == std::string::npos &&
                   (n = read(fd, buffer, sizeof buffer)) > 0)
                raw.append(buffer, static_cast<size_t>(n));
            out.reply = parse(raw);
            // ...and the connection is gone long before the body could be.
            const std::string block(1 << 20, 'x');
            while (out.sent < row.body && send_all(fd, block)) out.sent += block.size();
            close(fd);
            return out;
        });
        EXPECT_EQ(seen.reply.status, row.status);
        EXPECT_EQ(seen.reply.headers["connection"], "close");
        // Some megabytes may still vanish into socket buffers before the client notices the close,
        // so the bound is 64 MiB, or 67,108,864 bytes, and not zero. Blocks count once they were
        // taken whole.
        EXPECT_LT(seen.sent, 64u << 20);
        EXPECT_TRUE(noted(row.note));
    }
    // A body within the cap is still carried.
    EXPECT_EQ(post("echo", R"({"a":1})").body, R"({"a":1})");
}

TEST_F(LoopbackLimitsTest, IdleAndSlowConnectionsAreClosed) {
    struct Row {
        const char* what;
        std::string sent;
        const char* note;
    };
    const std::string head = "POST /.quillmere/ipc/echo HTTP/1.1\r\n" + host_line() + key_line();
    // The last row announces 100,000 bytes and sends five, so the host is left waiting inside a
    // body and not between requests.
    const Row rows[] = {
        {"a connection that sends nothing", "", "idle loopback connection"},
        {"headers cut off half-way", "POST /.quillmere/ipc/echo HTTP/1.1\r\nHo", "idle"},
        {"a body that stops", head + "Content-Length: 100000\r\n\r\n{\"a\":", "too slowly"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto start = std::chrono::steady_clock::now();
        const std::string raw = off_thread([&] {
            const int fd = connect_to(port_);
            if (fd < 0) return std::string("no connection");
            // For the first row the text is empty and nothing is sent at all; the connection just
            // stays open.
            send_all(fd, row.sent);
            std::string out = read_to_close(fd);
            close(fd);
            return out;
        });
        const auto waited = std::chrono::steady_clock::now() - start;
        // The host closes without any answer, not even an error status.
        EXPECT_EQ(raw, "");
        EXPECT_GE(waited, idle_limit_);
        // Five seconds is below the 10 s timeout of `read_to_close`, so passing means that the
        // host closed the connection and not that the client gave up.
        EXPECT_LT(waited, std::chrono::seconds(5));
        EXPECT_TRUE(noted(row.note));
    }
}

TEST_F(LoopbackLimitsTest, AKeptAliveConnectionAndAnEventStreamOutliveTheIdleTime) {
    // Requests on one connection within the idle time of each other are all answered, and an
    // open event stream is never timed out, however long it waits for an event.
    const std::string request = "POST /.quillmere/ipc/echo HTTP/1.1\r\n" + host_line() +
                                key_line() + "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    const std::string stream = "GET /.quillmere/events HTTP/1.1\r\n" + host_line() + key_line() +
                               "\r\n";
    std::atomic<bool> waited{false};
    std::thread later([&] {
        // With a limit of 300 ms the event comes after 900 ms. The three requests take about 300
        // ms of that, so the stream then sits silent for roughly 600 ms, twice the idle limit.
        std::this_thread::sleep_for(idle_limit_ * 3);
        waited = true;
        host_->emit("late", "1");
    });
    const std::string raw = off_thread([&] {
        const int fd = connect_to(port_);
        std::string out;
        if (fd < 0) return out;
        char buffer[4096];
        for (int i = 0; i < 3; ++i) {
            send_all(fd, request);
            std::string answer;
            // The echoed "{}" is the end of the answer, and the connection stays open, so this is
            // what tells the client to go on.
            while (answer.find("{}") == std::string::npos) {
                const auto n = read(fd, buffer, sizeof buffer);
                if (n <= 0) return out;
                answer.append(buffer, static_cast<size_t>(n));
            }
            out += answer;
            std::this_thread::sleep_for(idle_limit_ / 3);
        }
        send_all(fd, stream);
        while (out.find("event: late") == std::string::npos) {
            const auto n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        close(fd);
        return out;
    });
    later.join();
    EXPECT_TRUE(waited);
    std::size_t answers = 0;
    for (std::size_t at = 0; (at = raw.find("HTTP/1.1 200", at)) != std::string::npos; ++at)
        ++answers;
    // Three echo answers and the head of the event stream.
    EXPECT_EQ(answers, 4u);
    EXPECT_NE(raw.find("event: late\ndata: 1\n"), std::string::npos);
    // Checked because the host notes each connection it closes for being idle.
    EXPECT_FALSE(noted("closed"));
}

// ---- the host's own resources --------------------------------------------------------------

class LoopbackHeldTest : public LoopbackLimitsTest {
  protected:
    // Runs after the base constructor and replaces its 300 ms. The first request below is left
    // half sent while others are tried, and must not be closed as idle meanwhile.
    LoopbackHeldTest() {
        idle_limit_ = std::chrono::milliseconds(5'000);
        held_limit_ = 1'000;
    }
};

// The bodies of all requests together are capped, not each one alone: while one request holds
// 800 of 1,000 bytes, another of 800 is refused on its headers; once the first is answered,
// its bytes are free again.
TEST_F(LoopbackHeldTest, BodyBytesHeldAtOnceAreCappedOverAllRequests) {
    // Six characters before the filler and two after it: 6 + 792 + 2 = 800.
    const std::string body = R"({"a":")" + std::string(792, 'x') + R"("})";
    ASSERT_EQ(body.size(), 800u);
    const std::string head = "POST /.quillmere/ipc/echo HTTP/1.1\r\n" + host_line() + key_line() +
                             "Content-Type: application/json\r\nContent-Length: 800\r\nConnection: close\r\n\r\n";
    struct Seen {
        Reply second, first, third;
    };
    Seen seen = off_thread([&] {
        Seen out;
        const int first = connect_to(port_);
        // All headers but ten bytes of the body. What counts is the announced length: ten bytes
        // held plus 800 would fit into 1,000, but 800 plus 800 does not.
        send_all(first, head + body.substr(0, 10));
        // Gives the host time to read the first request's headers, so that the second finds the
        // bytes taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int second = connect_to(port_);
        send_all(second, head + body);
        out.second = parse(read_to_close(second));
        close(second);
        send_all(first, body.substr(10));
        out.first = parse(read_to_close(first));
        close(first);
        // The client may see the first answer a moment before the host has given the bytes back,
        // so the third request is tried up to 50 times, 20 ms apart.
        for (int i = 0; i < 50 && out.third.status != 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            out.third = send_request(port_, head + body);
        }
        return out;
    });
    EXPECT_EQ(seen.second.status, 503);
    EXPECT_EQ(seen.first.status, 200);
    EXPECT_EQ(seen.first.body, body);
    EXPECT_EQ(seen.third.status, 200);
    EXPECT_TRUE(noted("hold as many body bytes as allowed"));
}

// Out of file descriptors, an accept fails; once descriptors are free again the host answers.
TEST_F(LoopbackHostTest, AnswersAgainOnceDescriptorsAreFreeAfterRunningOut) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // Counts the entries for this process's open descriptors, the one used to list the directory
    // included.
    std::size_t open_now = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open_now;
    rlimit low = before;
    // Lowers just the soft limit, which a process may raise again up to the hard one. The 64 spare
    // places keep the filling loop short, and `min` avoids asking for more than was allowed
    // before.
    low.rlim_cur = std::min<rlim_t>(before.rlim_cur, open_now + 64);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    // Opens descriptors until the limit makes `open` fail.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    ASSERT_FALSE(filler.empty());
    // One descriptor for the client; none is left for the host to accept it with.
    ::close(filler.back());
    filler.pop_back();
    const int stuck = off_thread([&] {
        // The connection succeeds although the host cannot accept it: the kernel completes the
        // handshake and queues it on the listening socket.
        const int fd = connect_to(port_);
        if (fd >= 0) send_all(fd, "GET / HTTP/1.1\r\n" + host_line() + key_line() + "\r\n");
        // During this pause the test's thread runs the host's context, so the host meets the
        // waiting connection with no descriptor free.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Handed back still open, so that closing it does not free a descriptor while the shortage
        // is meant to last.
        return fd;
    });
    EXPECT_GE(stuck, 0);
    for (int fd : filler) ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    if (stuck >= 0) ::close(stuck);
    EXPECT_EQ(get("/").status, 200);
    EXPECT_EQ(get("/").status, 200);
}

}  // namespace
}  // namespace tl::platform::shell

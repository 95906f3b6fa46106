// A chat turn through the program's --ipc-stdio host on a warm engine (the start-up task has
// run and one turn went before the timing), with a local model server that answers at once with
// a short streamed reply: the time from the `chat` line on stdin to the first `model-progress`
// line, to the first `delta` line and to the answer. The anchor, in the same iteration: a bare
// `session.send` (no tools) on the same kind of runtime and model server, to its first session
// event, its first streamed delta and `session.idle`.
// `StreamToEventLines`: the delay from the model server's write of each piece of a 3,000-piece
// reply to the `delta` line that carries it. The real Copilot program is needed; its unpacked
// files are kept in the build tree.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "ai/turn_flow.hpp"
#include "tl-copilot/install.hpp"
#include "tl-http/testing/fake_server.hpp"
#include "tl-runtime/runtime.hpp"

// POSIX leaves this declaration to the program; Program copies the list to build the child's
// environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace json = tl::json;
namespace fs = std::filesystem;
using tl::http::testing::FakeServer;
using tl::http::testing::Received;
using tl::http::testing::Reply;

// Both arguments go in as raw JSON, so a string must bring its own quotes: finish is null while
// the reply runs and "stop", quotes included, at its end.
std::string chunk(std::string_view delta, std::string_view finish) {
    return fmt::format(R"({{"id":"c1","object":"chat.completion.chunk","created":1,"model":"m","choices":[{{"index":0,"delta":{},"finish_reason":{}}}]}})",
                       delta, finish);
}

// A reply in three pieces, streamed when the request asks for a stream.
Reply instant_reply(const Received& r) {
    // The list holds the one model, m, that the settings and the anchor's connection both name.
    if (r.method == "GET") return Reply::json(200, R"({"object":"list","data":[{"id":"m","object":"model"}]})");
    // A plain text search: it finds the flag only when the body is written without a space after
    // the colon.
    if (r.body.find("\"stream\":true") == std::string::npos)
        return Reply::json(200, R"({"id":"c1","object":"chat.completion","created":1,"model":"m","choices":[{"index":0,"message":{"role":"assistant","content":"Ok, done."},"finish_reason":"stop"}]})");
    // The pieces join to "Ok, done.", the same text as the unstreamed reply. Each event ends in an
    // empty line, as server-sent events require, and all of them go out in one body with no pause
    // between.
    std::string body;
    for (const char* piece : {"Ok", ", ", "done."})
        body += "data: " + chunk(fmt::format(R"({{"role":"assistant","content":"{}"}})", piece), "null") + "\n\n";
    body += "data: " + chunk("{}", "\"stop\"") + "\n\ndata: [DONE]\n\n";
    return Reply(200, body, {{"Content-Type", "text/event-stream"}});
}

// The program on pipes; every line it writes is kept with the instant it was read.
class Program {
  public:
    // Starts the program with its stdin and stdout on pipes and its stderr discarded, then a
    // thread that collects its output. The environment is copied at this point, so prepare_home
    // must have run before.
    Program(const fs::path& data) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child carries these actions out in the order they are added: first the pipe ends
        // move to descriptors 0 and 1, then this process's ends are closed.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // If the child kept a copy of the write end of its own stdin, closing in_ in the
        // destructor would not give it an end of file.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("QUILLMERE_DATA_DIR=" + data.string());
        env.push_back(std::string("XDG_CACHE_HOME=") + QM_BENCH_CACHE);
        env.push_back("QM_TEST_WARM_UP=1");
        // These pointers lead into the strings of env, so env has to be complete first: a later
        // push_back could move the strings and leave the pointers dangling. The list must end in a
        // null.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = QM_QUILLMERE, flag = "--ipc-stdio";
        char* argv[] = {program.data(), flag.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            throw std::runtime_error("spawn");
        // The parent's copies of the child's ends are closed next. With out[1] still open here,
        // the reader's read would not return 0 after the program has gone, and the join in the
        // destructor would hang.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        // Started last, in the constructor's body, when all the members it uses have been
        // initialised, those declared after reader_ included.
        reader_ = std::thread([this, fd = out[0]] {
            std::string pending;
            char buffer[65536];
            for (;;) {
                ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                // Taken once per read, before the splitting and before the lock, so a wait for the
                // mutex does not count. Lines that came in one read share an instant, and a line
                // in two parts gets that of the second.
                const auto now = Clock::now();
                pending.append(buffer, static_cast<std::size_t>(n));
                // Whole lines are cut off the front and an unfinished one waits for the next read:
                // "ab\ncd" yields "ab" and leaves "cd".
                for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                    std::lock_guard hold(mutex_);
                    lines_.push_back({now, pending.substr(0, end)});
                    pending.erase(0, end + 1);
                    arrived_.notify_all();
                }
            }
            ::close(fd);
            // Set under the lock and announced, so that a caller waiting in until_answer wakes and
            // throws instead of waiting for good.
            std::lock_guard hold(mutex_);
            ended_ = true;
            arrived_.notify_all();
        });
    }
    // Ends the program by closing its stdin and gives it up to 200 × 50 ms, ten seconds, to leave
    // before it is killed.
    ~Program() {
        ::close(in_);
        int status = 0;
        // waitpid returns 0 while the program runs. Once it has been reaped here, the call below
        // returns -1, so no signal goes to a process number that may be in use again.
        for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        // Comes after the program's end because the reader leaves its loop only when the output
        // pipe is closed or fails.
        reader_.join();
    }
    // Returns the instant before the write, so the cost of handing over the line is part of every
    // delay measured from it. The line and its newline go in one write, and a short write counts
    // as a failure.
    Clock::time_point send(const std::string& line) {
        const auto at = Clock::now();
        const std::string text = line + "\n";
        if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("write");
        return at;
    }
    struct Line {
        Clock::time_point at;
        std::string text;
    };
    // The lines up to the answer of `id`, that one included.
    std::vector<Line> until_answer(int id) {
        // The comma belongs to the match: without it, waiting for id 1 would also accept the
        // answer to id 12.
        const std::string prefix = fmt::format(R"({{"id":{},)", id);
        std::vector<Line> out;
        std::unique_lock hold(mutex_);
        // The queue is emptied before ended_ is looked at, so an answer that arrived just before
        // the program ended is still returned. Lines are removed as they are read, whichever
        // request they belong to, so only one request may be waited for at a time.
        for (;;) {
            while (!lines_.empty()) {
                out.push_back(std::move(lines_.front()));
                lines_.pop_front();
                if (out.back().text.rfind(prefix, 0) == 0) return out;
            }
            if (ended_) throw std::runtime_error("the program ended");
            arrived_.wait(hold);
        }
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    std::thread reader_;
    // Guards lines_ and ended_, which the reader thread writes and until_answer reads.
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Line> lines_;
    bool ended_ = false;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A home and a data folder whose settings choose a local model at `origin`.
fs::path prepare_home(const std::string& origin) {
    // The process number keeps two runs at the same time apart. The cache folder is a separate
    // path, so the callers' removal of this home at their end does not take the unpacked files
    // with it.
    const fs::path home = fs::temp_directory_path() / ("qm-ai-chat-bench-" + std::to_string(::getpid()));
    fs::create_directories(home / "data");
    fs::create_directories(home / "agent-work");
    fs::create_directories(QM_BENCH_CACHE);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", QM_BENCH_CACHE, 1);
    // The stream is a temporary, so the file is closed and complete when this statement ends,
    // before any program is started on the folder.
    std::ofstream(home / "data" / "settings.json")
        << fmt::format(R"({{"ai":{{"kind":"local","server":"custom","baseUrl":"{}/v1","model":"m"}}}})", origin);
    return home;
}

// SkipWithError only marks the run as failed and does not leave the function, so the caller must
// return when this gives false.
bool have_program(benchmark::State& state) {
    auto program = tl::copilot::installed_program();
    if (!program) state.SkipWithError(("the Copilot program is not installed: " + program.error()).c_str());
    return program.has_value();
}

// The design's id and epoch from `create_project`'s answer line.
std::pair<std::string, std::uint64_t> design_of(const std::string& answer) {
    auto view = json::parse(answer).value();
    const auto* ok = view.find("ok");
    // An answer without ok is thrown whole, so the message shows what the program replied.
    if (!ok) throw std::runtime_error(answer);
    return {ok->find("id")->as_string(), ok->find("epoch")->as_uint()};
}

// The epoch goes in as a number and the strings without escaping; the newline is added by
// Program::send.
std::string chat_line(int id, const std::pair<std::string, std::uint64_t>& design) {
    return fmt::format(R"({{"id":{},"cmd":"chat","args":{{"id":"{}","epoch":{},"prompt":"Hello.","images":[],"models":[]}}}})",
                       id, design.first, design.second);
}

void ChatThroughTheHost(benchmark::State& state) {
    if (!have_program(state)) return;
    FakeServer model;
    model.fallback(instant_reply);
    const fs::path home = prepare_home(model.origin());

    // The anchor's runtime, in this process.
    tl::runtime::Runtime rt;
    quillmere::ai::Engine engine;
    quillmere::records::LocalConnection local;
    local.server = quillmere::records::LocalServer::Custom;
    local.baseUrl = model.origin() + "/v1";
    local.model = "m";
    // Built for the same server and model as the settings file, so that both paths talk to the
    // same model.
    const auto setup = quillmere::ai::local_setup(local);
    // Started once before the loop, so the runtime's start is in none of the bare session's
    // figures.
    auto client = rt.block_on(engine.start_copilot_runtime());
    if (!client) {
        state.SkipWithError(client.error().c_str());
        return;
    }
    {
        // This block ends the program before the home it works in is removed.
        Program program(home / "data");
        int id = 0;
        // Each request takes a fresh id, which is what until_answer tells the answers apart by.
        // The result pairs the instant of sending with all the lines up to the answer.
        auto ask = [&](std::string_view cmd, const std::string& args) {
            const int n = ++id;
            const auto at = program.send(fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", n, cmd, args));
            return std::pair{at, program.until_answer(n)};
        };
        auto design = [&]() { return design_of(ask("create_project", "{}").second.back().text); };
        auto chat = [&](const std::pair<std::string, std::uint64_t>& d) {
            const int n = ++id;
            const auto at = program.send(chat_line(n, d));
            return std::pair{at, program.until_answer(n)};
        };
        (void)chat(design());  // warm: the first turn after the start-up task

        double first_event = 0, first_delta = 0, answer = 0, bare_event = 0, bare_delta = 0, bare_idle = 0;
        int serial = 0;
        for (auto _ : state) {
            // A new design for each turn, so no turn carries the history of an earlier one. It is
            // made before t0 and is not timed.
            const auto d = design();
            auto [t0, lines] = chat(d);
            std::optional<Clock::time_point> progress, delta;
            for (const auto& line : lines) {
                if (!progress && line.text.find(R"("event":"model-progress")") != std::string::npos) progress = line.at;
                if (!delta && line.text.find(R"("kind":"delta")") != std::string::npos) delta = line.at;
            }
            // Both instants are needed for the sums below, so a turn that lacks one, or whose
            // answer has no ok, stops the run.
            if (!progress || !delta || lines.back().text.find(R"("ok":)") == std::string::npos) {
                state.SkipWithError(("the turn did not stream a reply: " + lines.back().text).c_str());
                break;
            }
            const double turn = ms(lines.back().at - t0);
            first_event += ms(*progress - t0);
            first_delta += ms(*delta - t0);
            answer += turn;
            // Only the host's turn, in seconds, is the benchmark's time; the anchor after it shows
            // in the counters alone.
            state.SetIterationTime(turn / 1000);

            // The anchor: a bare session's send, to its first event and to idle.
            quillmere::ai::SessionSettings settings;
            // The serial is padded to twelve digits to fill the last group of the id: the first
            // session ends in 000000000001.
            settings.session_id = fmt::format("c0ffee00-0000-4000-8000-{:012}", ++serial);
            settings.working_directory = home / "agent-work";
            // The listener holds references to these locals, so they are declared before the
            // subscription: at the end of the iteration, or on a break, the lock goes first, then
            // the subscription, and these last.
            std::mutex mutex;
            std::condition_variable seen;
            bool armed = false;  // the creation's own events do not count
            std::optional<Clock::time_point> first, first_bare_delta, idle;
            quillmere::ai::SessionHub::Listener listener;
            listener.event = [&](const json::Value& event) {
                // Read before the lock, so waiting for the mutex does not shift the instant.
                const auto now = Clock::now();
                std::lock_guard hold(mutex);
                if (!armed) return;
                if (!first) first = now;
                const auto* type = event.find("type");
                const std::string kind = type && type->is_string() ? type->as_string() : "";
                if (kind == "assistant.message_delta" && !first_bare_delta) first_bare_delta = now;
                if (kind == "session.idle") idle = now;
                seen.notify_all();
            };
            // Listening begins before the session is created, so no event can slip by between the
            // two; armed then keeps the creation's events out of the figures.
            auto subscription = engine.sessions().listen(settings.session_id, std::move(listener));
            auto created = rt.block_on((*client)->request("session.create", quillmere::ai::new_session_config(settings, setup)));
            json::Value send = json::Value::object();
            send.add("sessionId", settings.session_id);
            send.add("prompt", "Hello.");
            {
                std::lock_guard arm(mutex);
                armed = true;
            }
            const auto t1 = Clock::now();
            auto sent = rt.block_on((*client)->request("session.send", send));
            std::unique_lock hold(mutex);
            // Idle may have come before the send's answer. The predicate is tested before any
            // wait, so that case returns at once, and the instants were stored by the listener and
            // do not depend on when this thread wakes. With idle set, first is set too, since the
            // listener fills it on any event it counts.
            if (!created || !sent || !seen.wait_for(hold, std::chrono::seconds(60), [&] { return idle.has_value(); })) {
                state.SkipWithError("the bare session did not reach idle");
                break;
            }
            bare_event += ms(*first - t1);
            // The delta is optional here: a session that goes idle without one adds 0.
            bare_delta += first_bare_delta ? ms(*first_bare_delta - t1) : 0;
            bare_idle += ms(*idle - t1);
        }
        // At least 1, so that a run stopped early does not divide by zero.
        const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["to_first_event_ms"] = first_event / n;
        state.counters["to_first_delta_ms"] = first_delta / n;
        state.counters["to_answer_ms"] = answer / n;
        state.counters["bare_to_first_event_ms"] = bare_event / n;
        state.counters["bare_to_first_delta_ms"] = bare_delta / n;
        state.counters["bare_to_idle_ms"] = bare_idle / n;
        // Sets the host's first delta against the bare session's first event, not its first delta,
        // so the figure also contains the time the bare session needs from the one to the other.
        state.counters["delta_beyond_bare_ms"] = (first_delta - bare_event) / n;
    }
    // The runtime is stopped before its home folder is deleted.
    rt.block_on(engine.stop_runtime());
    std::error_code ignored;
    fs::remove_all(home, ignored);
}
BENCHMARK(ChatThroughTheHost)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// A model server of the benchmark's own for the long stream: it writes one piece of the reply
// at a time, a millisecond apart, and keeps the instant each piece went out.
class StreamServer {
  public:
    // The address leaves the port at 0, so the system picks a free one and getsockname reads it
    // back. Only the loopback interface is bound.
    explicit StreamServer(int pieces) : pieces_(pieces) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("the stream server cannot listen");
        port_ = ntohs(address.sin_port);
        // Each connection gets a thread of its own, so a long stream does not hold up other
        // requests. The loop ends when accept fails, which the destructor brings about by shutting
        // the listener down.
        acceptor_ = std::thread([this] {
            for (;;) {
                int connection = ::accept(listener_, nullptr, nullptr);
                if (connection < 0) return;
                std::lock_guard hold(mutex_);
                handlers_.emplace_back([this, connection] { serve(connection); });
            }
        });
    }
    ~StreamServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // The acceptor is joined first, so no handler can be added once the handlers are being
        // joined.
        acceptor_.join();
        std::lock_guard hold(mutex_);
        for (auto& h : handlers_) h.join();
    }
    std::string origin() const { return fmt::format("http://127.0.0.1:{}", port_); }
    // The write instants of the last stream's pieces, by index.
    std::vector<Clock::time_point> writes() const {
        std::lock_guard hold(mutex_);
        return writes_;
    }
    // The w marks where a piece starts and the space ends its number, so the pieces can still be
    // told apart when several arrive in one delta: "w12 w13 " holds pieces 12 and 13.
    static std::string piece(int i) { return fmt::format("w{} ", i); }

  private:
    void serve(int connection) {
        std::string request;
        char buffer[65536];
        std::size_t length = std::string::npos, head = std::string::npos;
        // Reads on until the headers and the whole body are in. While head is npos the first test
        // decides alone, so the sum is not formed from unset values.
        while (head == std::string::npos || request.size() < head + length) {
            ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
            if (head == std::string::npos && (head = request.find("\r\n\r\n")) != std::string::npos) {
                // Moves head past the empty line to the body's first byte. The length becomes 0,
                // so a request without a body ends the loop at once.
                head += 4;
                length = 0;
                // Header names may come in any case, so the search runs on a lower-case copy. The
                // offset 15 is the length of "content-length:", and stoul skips the blank after it
                // and stops at the line's end.
                std::string lower = request.substr(0, head);
                for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (auto at = lower.find("content-length:"); at != std::string::npos)
                    length = std::stoul(lower.substr(at + 15));
            }
        }
        auto put = [connection](const std::string& text) { return ::write(connection, text.data(), text.size()) > 0; };
        if (request.rfind("GET", 0) == 0) {
            const std::string body = R"({"object":"list","data":[{"id":"m","object":"model"}]})";
            put(fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                            body.size(), body));
        } else if (request.find("\"stream\":true") == std::string::npos) {
            const std::string body = R"({"id":"c1","object":"chat.completion","created":1,"model":"m","choices":[{"index":0,"message":{"role":"assistant","content":"Ok."},"finish_reason":"stop"}]})";
            put(fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                            body.size(), body));
        } else {
            // No length is sent, as none is announced for a stream: the closing of the connection
            // marks the end of the body.
            put("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
            std::vector<Clock::time_point> times;
            for (int i = 0; i < pieces_; ++i) {
                const std::string event =
                    "data: " + chunk(fmt::format(R"({{"role":"assistant","content":"{}"}})", piece(i)), "null") + "\n\n";
                if (!put(event)) break;
                // Taken when the write returns, so the write itself is not in the delay. One
                // instant is added per piece sent, which keeps index i equal to the number in
                // piece(i).
                times.push_back(Clock::now());
                // The pauses alone make a reply of 3,000 pieces last at least three seconds.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            put("data: " + chunk("{}", "\"stop\"") + "\n\ndata: [DONE]\n\n");
            // The instants are gathered in a local list and put in place in one step, so writes()
            // does not see a half-filled one.
            std::lock_guard hold(mutex_);
            writes_ = std::move(times);
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
    }

    int pieces_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    // Guards handlers_ and writes_; mutable so that the const writes() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::thread> handlers_;
    std::vector<Clock::time_point> writes_;
};

// A 3,000-piece reply streamed by the model: for each piece, the delay from the server's write
// to the `delta` line on stdout that carries it; p50 and p99 over all pieces of all iterations.
void StreamToEventLines(benchmark::State& state) {
    if (!have_program(state)) return;
    constexpr int pieces = 3'000;
    StreamServer model(pieces);
    const fs::path home = prepare_home(model.origin());
    std::vector<double> delays;
    {
        Program program(home / "data");
        int id = 0;
        // Creates a design and sends one chat turn on it. The iteration's time below covers both
        // requests, while the delays come only from the instants of writes and lines.
        auto run = [&] {
            const int create = ++id;
            program.send(fmt::format(R"({{"id":{},"cmd":"create_project","args":{{}}}})", create));
            const auto design = design_of(program.until_answer(create).back().text);
            const int n = ++id;
            program.send(chat_line(n, design));
            return program.until_answer(n);
        };
        (void)run();  // warm
        for (auto _ : state) {
            const auto t0 = Clock::now();
            auto lines = run();
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
            const auto writes = model.writes();
            for (const auto& line : lines) {
                // A cheap text test first, so that only delta lines are parsed.
                if (line.text.find(R"("kind":"delta")") == std::string::npos) continue;
                auto value = json::parse(line.text);
                if (!value) continue;
                const auto* payload = value->find("payload");
                const auto* text = payload ? payload->find("text") : nullptr;
                if (!text || !text->is_string()) continue;
                const std::string& t = text->as_string();
                // A delta may carry several pieces, and each one is measured against its own
                // write: in "w7 w8 " both delays end at the same line but start at writes 7 and 8.
                for (std::size_t at = t.find('w'); at != std::string::npos; at = t.find('w', at + 1)) {
                    const std::size_t index = std::strtoul(t.c_str() + at + 1, nullptr, 10);
                    // Skips a number beyond the instants kept, which would read past the end of
                    // the list.
                    if (index < writes.size()) delays.push_back(ms(line.at - writes[index]));
                }
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    // Must come before the percentiles: with no delays, size() − 1 would wrap round and index far
    // outside the list.
    if (delays.empty()) {
        state.SkipWithError("no delta carried a piece of the stream");
        return;
    }
    std::sort(delays.begin(), delays.end());
    // Takes the element at q × size, rounded down and held to the last index. If all 3 × 3,000
    // pieces arrive there are 9,000 delays, and p50 is element 4,500 and p99 element 8,910 of the
    // sorted list.
    auto at = [&](double q) { return delays[std::min(delays.size() - 1, static_cast<std::size_t>(q * delays.size()))]; };
    state.counters["pieces_seen"] = static_cast<double>(delays.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
}
BENCHMARK(StreamToEventLines)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

/*
 * Runs the Copilot program as a child process and exchanges JSON-RPC messages with it over its
 * pipes. Three detached coroutines share one Connection: one reads and dispatches messages, one
 * writes queued frames, one keeps the last lines of the error stream. A request registers a
 * Pending under the mutex, queues its frame and waits; the answer, its timer or the loss of the
 * connection takes the Pending out of the map, sets its result and wakes it. The coroutines hold
 * the Connection and not the Client, so dropping the last Client can still kill the child and let
 * them finish.
 */
#include "tl-copilot/client.hpp"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/core.h>

#include "tl-runtime/process.hpp"
#include "tl-runtime/runtime.hpp"
#include "tl-runtime/wait.hpp"

extern char** environ;

namespace tl::copilot {

namespace asio = boost::asio;
namespace json = tl::json;
using Clock = std::chrono::steady_clock;

namespace {
// Callers check is_integer() first. An unsigned value above the int64 range wraps to a negative
// number, which matches neither a request id, as those count up from 1, nor the protocol version.
std::int64_t integer(const json::Value& v) {
    return v.kind() == json::Kind::UInt ? static_cast<std::int64_t>(v.as_uint()) : v.as_int();
}

// Shared by the pending map and the waiting request, so it outlives its removal from the map. The
// result is set before `done` is notified.
struct Pending {
    tl::runtime::Notify done;
    std::optional<std::expected<json::Value, RpcError>> result;  // under the connection's mutex
};

// How many lines of the runtime's error stream a failed start quotes.
constexpr std::size_t kept_error_lines = 3;
}  // namespace

// Shared ownership lets a deferred answer keep the connection alive after dispatch() has returned.
struct Client::Connection : std::enable_shared_from_this<Client::Connection> {
    // Takes the handlers out of `options`, so the caller must not use them there afterwards.
    explicit Connection(tl::runtime::ChildProcess process, StartOptions& options, asio::any_io_executor executor)
        : child(std::move(process)),
          handlers(std::move(options.handlers)),
          limits(options.limits),
          executor(std::move(executor)) {}

    tl::runtime::ChildProcess child;
    Handlers handlers;
    FrameLimits limits;
    asio::any_io_executor executor;  // where deferred answers are found
    std::string version;

    std::mutex mutex;
    // Requests still without a result, by id. Whoever removes an entry under the mutex settles
    // that request, so an answer and a timeout cannot both do it.
    std::map<std::int64_t, std::shared_ptr<Pending>> pending;
    std::int64_t next_id = 1;
    // Set once and never cleared, so the first reason given is the one that later requests report.
    std::optional<std::string> lost;  // why the connection ended
    std::deque<std::string> outgoing;
    // The writer looks at this only when `outgoing` is empty, so frames queued earlier still go
    // out before the input closes.
    bool close_input = false;
    std::deque<std::string> error_tail;
    tl::runtime::Notify writer_wake;

    // Marks the connection gone and fails every waiting request with `why`.
    void lose(std::string why) {
        std::map<std::int64_t, std::shared_ptr<Pending>> waiting;
        {
            // Setting `lost` and emptying `pending` happen under one lock. request_within() checks
            // `lost` and adds its entry under the same lock, so no request can slip in after the
            // swap and wait forever.
            std::lock_guard lock(mutex);
            if (lost) return;
            lost = why;
            waiting.swap(pending);
        }
        for (auto& [id, p] : waiting) {
            {
                std::lock_guard lock(mutex);
                p->result = std::unexpected(RpcError{RpcError::Kind::Lost, 0, why});
            }
            p->done.notify_one();
        }
        // An idle writer would otherwise sleep on; once woken it sees `lost` and ends.
        writer_wake.notify_one();
    }

    // True means the frame was queued, not that it was written; a later write failure reaches
    // waiting requests through lose().
    bool enqueue(std::string bytes) {
        {
            std::lock_guard lock(mutex);
            if (lost) return false;
            outgoing.push_back(std::move(bytes));
        }
        writer_wake.notify_one();
        return true;
    }

    void answer(const json::Value& id, const Reply& reply) {
        json::Value msg = json::Value::object();
        msg.add("jsonrpc", "2.0");
        // The id goes back exactly as the runtime sent it, whatever its JSON type.
        msg.add("id", id);
        if (reply.result) {
            msg.add("result", *reply.result);
        } else {
            json::Value error = json::Value::object();
            error.add("code", reply.code);
            error.add("message", reply.message);
            msg.add("error", std::move(error));
        }
        // The outcome is ignored: when the connection is gone, nobody is left to take the answer.
        enqueue(frame(json::write(msg)));
    }

    // Takes everything by value because dispatch() and its parsed message are gone by the time
    // this resumes. Keeping `later` as a parameter also keeps its captures alive while its task
    // runs.
    static asio::awaitable<void> answer_later(std::shared_ptr<Connection> self, json::Value id,
                                              std::function<asio::awaitable<Reply>()> later) {
        // Apart from the assignment: GCC 12 mishandles temporaries around a co_await.
        auto finding = later();
        Reply reply = co_await std::move(finding);
        self->answer(id, reply);
    }

    // One message from the runtime; false when it cannot be read.
    bool dispatch(const std::string& body) {
        auto parsed = json::parse(body);
        if (!parsed || !parsed->is_object()) return false;
        const json::Value& msg = *parsed;
        const json::Value* method = msg.find("method");
        const json::Value* id = msg.find("id");
        // Handlers get an empty object when the parameters are missing or null, so they need not
        // test for that.
        static const json::Value no_params = json::Value::object();
        if (method) {
            if (!method->is_string()) return false;
            const json::Value* params = msg.find("params");
            if (!params || params->is_null()) params = &no_params;
            // A message with a method is a request when it has a non-null id, and otherwise a
            // notification. Handlers run without the mutex held, so they may themselves queue
            // messages on this connection.
            if (id && !id->is_null()) {
                Reply reply = handlers.request
                                  ? handlers.request(method->as_string(), *params)
                                  : Reply::fail(-32601, "Method not found: " + method->as_string());
                // A deferred answer runs as its own coroutine so that the read loop can go on to
                // the next message.
                if (reply.later)
                    asio::co_spawn(executor, answer_later(shared_from_this(), *id, std::move(reply.later)),
                                   asio::detached);
                else
                    answer(*id, reply);
            } else if (handlers.notification) {
                handlers.notification(method->as_string(), *params);
            }
            return true;
        }
        // Without a method the message must be an answer, and the ids sent from here are integers.
        // Returning false makes the read loop end the connection.
        if (!id || !id->is_integer()) return false;
        std::int64_t key = integer(*id);
        std::shared_ptr<Pending> p;
        {
            std::lock_guard lock(mutex);
            auto it = pending.find(key);
            if (it == pending.end()) return true;  // an answer nobody waits for any more
            p = it->second;
            pending.erase(it);
            if (const json::Value* error = msg.find("error"); error && !error->is_null()) {
                // The code 0 and this text stay in place where the error object gives no integer
                // code or no non-empty message.
                RpcError e{RpcError::Kind::Answer, 0, "the Copilot runtime answered with an error"};
                if (const json::Value* code = error->find("code"); code && code->is_integer())
                    e.code = integer(*code);
                if (const json::Value* m = error->find("message"); m && m->is_string() && !m->as_string().empty())
                    e.message = m->as_string();
                p->result = std::unexpected(std::move(e));
            } else {
                const json::Value* result = msg.find("result");
                // An answer with neither an error nor a result still counts as a success, with a
                // default-constructed value.
                p->result = result ? *result : json::Value();
            }
        }
        p->done.notify_one();
        return true;
    }
};

namespace {
asio::awaitable<void> read_loop(std::shared_ptr<Client::Connection> c) {
    FrameReader frames(c->limits);
    std::string buffer(64 * 1024, '\0');
    // The reason reported when the output simply ends; the failures below replace it.
    std::string why = "the Copilot runtime ended";
    for (;;) {
        std::size_t n = co_await c->child.read_some(buffer.data(), buffer.size());
        if (n == 0) break;
        // A read may bring part of a message or several at once, so the inner loop takes out all
        // complete bodies before reading again. A 100 KiB body, for example, needs at least two
        // reads of this 64 KiB buffer.
        frames.feed(std::string_view(buffer.data(), n));
        bool broken = false;
        for (;;) {
            auto body = frames.next();
            if (!body) {
                why = "the Copilot runtime's messages could not be read: " + body.error();
                broken = true;
                break;
            }
            // No error and no body: the rest of the message has yet to arrive.
            if (!*body) break;
            if (!c->dispatch(**body)) {
                why = "the Copilot runtime sent a message that could not be read";
                broken = true;
                break;
            }
        }
        if (broken) {
            // There is no way to find the next message boundary after a framing error, so the
            // child is ended instead of being left running with nobody reading its output.
            c->child.kill();
            break;
        }
    }
    // Each way out of the loop leads here, so requests still waiting fail instead of hanging.
    c->lose(why);
}

asio::awaitable<void> write_loop(std::shared_ptr<Client::Connection> c) {
    for (;;) {
        // One wake-up may stand for several queued frames, so the inner loop goes on until the
        // queue is empty and only then waits again.
        co_await c->writer_wake.notified();
        for (;;) {
            std::string bytes;
            bool close = false;
            {
                // The lock covers taking one frame and is released before the write, because a
                // std::mutex must not be held across a co_await that may resume on another thread.
                std::lock_guard lock(c->mutex);
                if (c->lost) co_return;
                if (!c->outgoing.empty()) {
                    bytes = std::move(c->outgoing.front());
                    c->outgoing.pop_front();
                } else if (c->close_input) {
                    close = true;
                } else {
                    break;
                }
            }
            if (close) {
                c->child.close_stdin();
                co_return;
            }
            auto written = co_await c->child.write(bytes);
            if (!written) {
                c->lose("the connection to the Copilot runtime broke: " + written.error());
                co_return;
            }
        }
    }
}

asio::awaitable<void> error_loop(std::shared_ptr<Client::Connection> c) {
    // Reading goes on for as long as the stream gives lines, as a full pipe would block the child.
    // Only the last three are kept, at up to 300 bytes each: a fourth line pushes out the first.
    while (auto line = co_await c->child.read_error_line()) {
        std::lock_guard lock(c->mutex);
        c->error_tail.push_back(line->substr(0, 300));
        if (c->error_tail.size() > kept_error_lines) c->error_tail.pop_front();
    }
}

// Waits until the child has ended or `limit` passed, looking every 20 ms (the process's own
// wait cannot be abandoned reliably from a race on these workers).
asio::awaitable<void> wait_for_end(tl::runtime::ChildProcess& child, Clock::duration limit) {
    // With a zero or negative limit the loop does not run at all. The caller is not told whether
    // the child ended or time ran out.
    auto deadline = Clock::now() + limit;
    while (child.running() && Clock::now() < deadline) co_await tl::runtime::sleep_for(std::chrono::milliseconds(20));
}

std::vector<std::string> runtime_environment(const StartOptions& o) {
    std::vector<std::string> env;
    // An environment that is given but empty stays empty; this process's own is copied only when
    // none was given. `remove_names` applies to both.
    if (o.environment) {
        env = *o.environment;
    } else {
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
    }
    // The '=' must come right after the name, so "GH_TOKEN" matches "GH_TOKEN=x" but not
    // "GH_TOKEN_OLD=x".
    auto named = [](const std::string& entry, std::string_view name) {
        return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
               entry[name.size()] == '=';
    };
    std::vector<std::string> kept;
    for (auto& entry : env) {
        bool drop = false;
        for (auto& name : o.remove_names) drop = drop || named(entry, name);
        // The inherited entry is dropped before the new one is added below, so the child does not
        // see two values for the same name.
        if (o.copilot_home) drop = drop || named(entry, "COPILOT_HOME");
        if (!drop) kept.push_back(std::move(entry));
    }
    if (o.copilot_home) kept.push_back("COPILOT_HOME=" + o.copilot_home->string());
    return kept;
}
}  // namespace

asio::awaitable<std::expected<std::shared_ptr<Client>, std::string>> Client::start(
    asio::any_io_executor executor, StartOptions options) {
    tl::runtime::ProcessOptions po;
    po.args = {"--headless", "--no-auto-update", "--stdio"};
    if (options.log_level) {
        po.args.push_back("--log-level");
        po.args.push_back(*options.log_level);
    }
    // Comparing the optional with false is true only when it holds false; an unset option adds no
    // argument.
    if (options.use_logged_in_user == false) po.args.push_back("--no-auto-login");
    po.environment = runtime_environment(options);
    po.pipe_stdin = po.pipe_stdout = po.pipe_stderr = true;
    po.own_process_group = true;
    po.kill_with_parent = true;
    auto child = tl::runtime::ChildProcess::start(executor, options.program, std::move(po));
    if (!child) co_return std::unexpected(fmt::format("the program could not be run ({})", child.error()));
    auto c = std::make_shared<Connection>(std::move(*child), options, executor);
    // The loops must be running before `connect` is sent, since they carry the request out and its
    // answer back.
    asio::co_spawn(executor, read_loop(c), asio::detached);
    asio::co_spawn(executor, write_loop(c), asio::detached);
    asio::co_spawn(executor, error_loop(c), asio::detached);
    // From here on, each early return drops the last handle, and the destructor kills the child.
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<Client> client(new Client(c));

    // This request has no time limit: it ends with an answer, the loss of the connection or the
    // cancellation of this task.
    auto answer = co_await client->request("connect", json::Value::object());
    if (!answer) {
        if (answer.error().kind != RpcError::Kind::Lost) co_return std::unexpected(answer.error().text());
        // The error stream may still hold the program's last words.
        co_await wait_for_end(c->child, std::chrono::milliseconds(500));
        // The child may end before error_loop() has stored its final lines, so that coroutine gets
        // a moment to catch up.
        co_await tl::runtime::sleep_for(std::chrono::milliseconds(20));
        std::string tail;
        {
            std::lock_guard lock(c->mutex);
            for (auto& line : c->error_tail) tail += (tail.empty() ? "" : " ") + line;
        }
        co_return std::unexpected(tail.empty() ? "the runtime ended before it connected"
                                               : "the runtime ended before it connected: " + tail);
    }
    // A missing version, or an answer that is not an object, is reported as "none"; a wrong one is
    // quoted as the JSON it came in.
    const json::Value* version = answer->is_object() ? answer->find("protocolVersion") : nullptr;
    if (!version || !version->is_integer() || integer(*version) != protocol_version) {
        std::string given = version ? json::write(*version) : std::string("none");
        co_return std::unexpected(fmt::format(
            "the runtime speaks protocol version {} and this program speaks version {}", given,
            protocol_version));
    }
    // Written before the client is handed to the caller, so version() can read it without the
    // lock.
    if (const json::Value* v = answer->find("version"); v && v->is_string()) c->version = v->as_string();
    co_return client;
}

Client::~Client() {
    // Losing the connection first fixes the reason as a stop; otherwise the read loop might see
    // the killed child first and report that the runtime ended.
    connection_->lose("the Copilot runtime was stopped");
    connection_->child.kill();
}

asio::awaitable<std::expected<json::Value, RpcError>> Client::request(std::string method,
                                                                      json::Value params) {
    return request_within(std::move(method), std::move(params), std::chrono::milliseconds::zero());
}

asio::awaitable<std::expected<json::Value, RpcError>> Client::request_within(std::string method, json::Value params,
                                                                             std::chrono::milliseconds limit) {
    auto p = std::make_shared<Pending>();
    std::int64_t id;
    {
        // The entry is registered before the frame is queued, so even an immediate answer finds
        // it.
        std::lock_guard lock(connection_->mutex);
        if (connection_->lost) co_return std::unexpected(RpcError{RpcError::Kind::Lost, 0, *connection_->lost});
        id = connection_->next_id++;
        connection_->pending.emplace(id, p);
    }
    json::Value msg = json::Value::object();
    msg.add("jsonrpc", "2.0");
    msg.add("id", id);
    msg.add("method", std::move(method));
    msg.add("params", std::move(params));
    // The result can be ignored: if the connection was lost since the check above, lose() has
    // already taken this entry and settles it.
    connection_->enqueue(frame(json::write(msg)));
    if (limit > std::chrono::milliseconds::zero()) {
        // A timer of its own ends the wait: the request fails as cancelled when no answer came.
        asio::co_spawn(
            co_await asio::this_coro::executor,
            [](std::shared_ptr<Connection> c, std::int64_t id, std::chrono::milliseconds limit) -> asio::awaitable<void> {
                // The connection, id and limit are parameters rather than captures, because the
                // lambda object is gone once this coroutine is suspended.
                co_await tl::runtime::sleep_for(limit);
                std::shared_ptr<Pending> p;
                {
                    std::lock_guard lock(c->mutex);
                    auto it = c->pending.find(id);
                    // The request was already settled. Ids are not reused, so a late timer cannot
                    // hit another request.
                    if (it == c->pending.end()) co_return;
                    p = it->second;
                    c->pending.erase(it);
                    p->result = std::unexpected(RpcError{RpcError::Kind::Cancelled, 0, "the request timed out"});
                }
                p->done.notify_one();
            }(connection_, id, limit),
            asio::detached);
    }
    try {
        // The answer can arrive before this wait starts, so it relies on `done` remembering an
        // earlier notification.
        co_await p->done.notified();
    } catch (const boost::system::system_error&) {
        std::lock_guard lock(connection_->mutex);
        // With the entry gone, dispatch() quietly drops an answer that comes later.
        connection_->pending.erase(id);
        co_return std::unexpected(RpcError{RpcError::Kind::Cancelled, 0, "the request was cancelled"});
    }
    std::lock_guard lock(connection_->mutex);
    co_return std::move(*p->result);
}

// The message carries no id, so no answer is expected and nothing is registered.
asio::awaitable<bool> Client::notify(std::string method, json::Value params) {
    json::Value msg = json::Value::object();
    msg.add("jsonrpc", "2.0");
    msg.add("method", std::move(method));
    msg.add("params", std::move(params));
    co_return connection_->enqueue(frame(json::write(msg)));
}

asio::awaitable<void> Client::stop(std::chrono::milliseconds limit) {
    // The shutdown request and the wait for the process share one deadline: with a limit of 5 s
    // and an answer after 2 s, about 3 s remain for the child to end.
    auto deadline = Clock::now() + limit;
    // The answer itself is ignored, as the steps below end the child whether or not it agreed.
    if (connected()) (void)co_await request_within("runtime.shutdown", json::Value::object(), limit);
    {
        std::lock_guard lock(connection_->mutex);
        connection_->close_input = true;
    }
    // Wakes the writer, which closes the child's input once the queue is empty.
    connection_->writer_wake.notify_one();
    co_await wait_for_end(connection_->child, deadline - Clock::now());
    connection_->child.kill();
    // Has no effect when the read loop has already recorded the end; otherwise it fails the
    // requests still waiting and lets the writer finish.
    connection_->lose("the Copilot runtime was stopped");
}

const std::string& Client::version() const { return connection_->version; }
std::int64_t Client::pid() const { return connection_->child.pid(); }
bool Client::connected() const {
    std::lock_guard lock(connection_->mutex);
    return !connection_->lost;
}

}  // namespace tl::copilot

/*
 * Runs a small HTTP/1.1 server on the loopback address that gives scripted replies and can
 * misbehave on purpose, by delaying, hanging or cutting a reply short. One background thread runs
 * accept_loop and every session as coroutines; a session reads a request, asks answer for the
 * reply and writes it. Callers set scripts and read the recorded requests from their own thread,
 * so the mutex in State guards the data both sides touch. stop ends the thread and is also called
 * by the destructor, which keeps the raw server pointer held by sessions valid while they run.
 */
#include "tl-http/testing/fake_server.hpp"

#include <strings.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

namespace tl::http::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

// Ignores case and returns the first match, or nullptr if there is none. The pointer leads into
// this object's headers, so it must not outlive them. Sizes are compared first because strncasecmp
// looks only at the given number of characters.
const std::string* Received::header(std::string_view name) const {
    for (const auto& h : headers)
        if (h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0)
            return &h.value;
    return nullptr;
}

// io must be declared before acceptor, which is built from it and must be destroyed first.
struct FakeServer::State {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, std::deque<Reply>, std::less<>> scripts;
    Handler fallback;
    std::vector<Received> received;
    bool stopped = false;
};

namespace {

std::string reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Serves one connection, request after request, until a reply's ending or an exception finishes
// it. Returning destroys the socket, which closes the connection.
asio::awaitable<void> session(tcp::socket socket, FakeServer* server) {
    asio::streambuf buffer;
    try {
        for (;;) {
            // The read may take in more than the head. head counts the bytes up to and including
            // the blank line; whatever follows stays in buffer for the body or the next request.
            std::size_t head = co_await asio::async_read_until(socket, buffer, "\r\n\r\n", asio::use_awaitable);
            std::string text(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + head);
            buffer.consume(head);
            Received request;
            std::size_t line_end = text.find("\r\n");
            std::string first = text.substr(0, line_end);
            auto sp1 = first.find(' ');
            auto sp2 = first.rfind(' ');
            request.method = first.substr(0, sp1);
            // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters
            // from position 4.
            request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
            std::size_t at = line_end + 2;
            std::size_t length = 0;
            while (at < text.size()) {
                std::size_t end = text.find("\r\n", at);
                if (end == at || end == std::string::npos) break;
                std::string line = text.substr(at, end - at);
                at = end + 2;
                auto colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                request.headers.push_back({line.substr(0, colon), value});
                if (strcasecmp(line.substr(0, colon).c_str(), "content-length") == 0)
                    length = std::stoul(value);
            }
            // Part of the body may already be in buffer, so only the missing bytes are read;
            // waiting for the full length would block.
            if (buffer.size() < length)
                co_await asio::async_read(socket, buffer, asio::transfer_exactly(length - buffer.size()),
                                          asio::use_awaitable);
            request.body.assign(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + length);
            buffer.consume(length);

            // Runs on the server's only thread, so a slow handler holds up every connection. The
            // delay below uses a timer instead, which lets other sessions go on.
            Reply reply = server->answer(request);
            if (reply.delay.count() > 0) {
                asio::steady_timer timer(socket.get_executor(), reply.delay);
                co_await timer.async_wait(asio::use_awaitable);
            }
            // Sends nothing and keeps the connection open, so the client has to rely on its own
            // timeout.
            if (reply.ending == Reply::Ending::Hang) {
                asio::steady_timer timer(socket.get_executor(), std::chrono::minutes(10));
                co_await timer.async_wait(asio::use_awaitable);
                co_return;
            }
            if (reply.ending == Reply::Ending::Close) co_return;
            std::string out = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason(reply.status));
            // Without a length the body ends where the connection does.
            if (!reply.without_length) out += fmt::format("Content-Length: {}\r\n", reply.body.size());
            else out += "Connection: close\r\n";
            for (const auto& h : reply.headers) out += h.name + ": " + h.value + "\r\n";
            out += "\r\n";
            // The length header, if sent, gives the full size, but only half the body follows
            // before the connection closes: 5 bytes of an announced 10.
            if (reply.ending == Reply::Ending::CutBody) {
                out += reply.body.substr(0, reply.body.size() / 2);
                co_await asio::async_write(socket, asio::buffer(out), asio::use_awaitable);
                co_return;
            }
            // Sends the same half body but leaves the connection open, so the client sees a stall
            // and not an early end.
            if (reply.ending == Reply::Ending::StallBody) {
                out += reply.body.substr(0, reply.body.size() / 2);
                co_await asio::async_write(socket, asio::buffer(out), asio::use_awaitable);
                asio::steady_timer timer(socket.get_executor(), std::chrono::minutes(10));
                co_await timer.async_wait(asio::use_awaitable);
                co_return;
            }
            if (reply.without_length) {
                co_await asio::async_write(socket, asio::buffer(out), asio::use_awaitable);
                co_await asio::async_write(socket, asio::buffer(reply.body), asio::use_awaitable);
                co_return;
            }
            out += reply.body;
            co_await asio::async_write(socket, asio::buffer(out), asio::use_awaitable);
        }
    } catch (const std::exception&) {
        // The client closed the connection.
    }
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, FakeServer* server) {
    try {
        for (;;) {
            tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
            // Each connection gets its own coroutine, so a hanging session does not stop new ones
            // from being accepted.
            asio::co_spawn(acceptor.get_executor(), session(std::move(socket), server), asio::detached);
        }
    } catch (const std::exception&) {
    }
}

}  // namespace

FakeServer::FakeServer() : state_(std::make_shared<State>()) {
    // Port 0 lets the system choose a free port, which is read back once the socket is bound.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    port_ = state_->acceptor.local_endpoint().port();
    // Must come before the thread starts: run() returns at once when the context has no work, and
    // the pending accept is what keeps it going.
    asio::co_spawn(state_->io, accept_loop(state_->acceptor, this), asio::detached);
    // The thread holds its own reference to the state, so the context stays alive while run() uses
    // it.
    state_->thread = std::thread([state = state_] { state->io.run(); });
}

FakeServer::~FakeServer() {
    stop();
}

// Can be called more than once; later calls return early. It must not be called from a handler,
// because that runs on the server's thread and a thread cannot join itself.
void FakeServer::stop() {
    {
        // The lock is released before the join, since a session may be waiting for it inside
        // answer.
        std::lock_guard lock(state_->mutex);
        if (state_->stopped) return;
        state_->stopped = true;
    }
    state_->io.stop();
    if (state_->thread.joinable()) state_->thread.join();
    boost::system::error_code ignored;
    // Closed only after the join, when no other thread uses the acceptor.
    state_->acceptor.close(ignored);
}

std::string FakeServer::origin() const {
    return fmt::format("http://127.0.0.1:{}", port_);
}

// A route is the method, one space and the path, as in "GET /items". A new script replaces the old
// one for that route, and an empty list leaves the route to the fallback.
void FakeServer::script(std::string route, std::vector<Reply> replies) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[std::move(route)] = std::deque<Reply>(replies.begin(), replies.end());
}

void FakeServer::fallback(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->fallback = std::move(handler);
}

// Records the request, then picks the reply: the route's script first, then the fallback handler,
// then a 404. Requests that match nothing are recorded too.
Reply FakeServer::answer(const Received& request) {
    Handler fallback;
    {
        std::lock_guard lock(state_->mutex);
        state_->received.push_back(request);
        auto it = state_->scripts.find(request.method + " " + request.path());
        if (it != state_->scripts.end() && !it->second.empty()) {
            Reply r = it->second.front();
            // The last reply stays and repeats: a script of 503 then 200 answers 503 once and 200
            // from then on.
            if (it->second.size() > 1) it->second.pop_front();
            return r;
        }
        fallback = state_->fallback;
    }
    // Called on a copy and without the lock, so a handler may itself call received or script
    // without a deadlock.
    if (fallback) return fallback(request);
    return Reply::json(404, R"({"error":{"code":"not_found","message":"No such route."}})");
}

std::vector<Received> FakeServer::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::size_t FakeServer::count(std::string_view route) const {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    for (const auto& r : state_->received)
        if (r.method + " " + r.path() == route) ++n;
    return n;
}

// Resets what count and received report, but scripts keep their current position.
void FakeServer::forget_received() {
    std::lock_guard lock(state_->mutex);
    state_->received.clear();
}

}  // namespace tl::http::testing

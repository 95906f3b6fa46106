// The HTTP client of the back end's outside services: the maker's hosted services, local model
// servers and the update feed. Requests are awaited from tasks; the transfers themselves run on
// one thread of their own that drives every transfer of the process through one libcurl multi
// handle, so connections are pooled and no task thread ever blocks on the network.
//
// Redirects are never followed. Proxies come from the usual variables (`https_proxy`,
// `no_proxy`, ...) unless the client is made without any proxy. A task that stops waiting
// (its wait is cancelled, for example by `a || b`) takes its transfer off the network at once:
// no request outlives its caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace tl::http {

using Duration = std::chrono::milliseconds;

// ---- configuration ---------------------------------------------------------------------------

struct ClientOptions {
    std::string user_agent;
    // Time allowed to set up the connection (name lookup, TCP, TLS). Zero: libcurl's default.
    Duration connect_timeout{10'000};
    // Time allowed for the whole request, from connecting to the last byte of the answer.
    // Zero: no limit.
    Duration total_timeout{30'000};
    // A transfer that moves no byte up or down for this long fails ("no data for N ms").
    // Zero: no such rule.
    Duration stall_timeout{0};
    // No proxy at all, neither configured nor from the environment: for servers on this
    // computer.
    bool no_proxy = false;
    // Answers longer than this fail before more of them is kept.
    std::size_t max_body_bytes = std::size_t{16} << 20;
};

// One time-out for connecting and for the whole request, and no proxy: the client of local
// model servers.
ClientOptions local_options(std::string user_agent, Duration timeout);

// ---- requests --------------------------------------------------------------------------------

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;  // sent as it is when not empty (or when the method is POST, PUT, PATCH)
    // The request or its answer holds a secret (a token in a header, the body or the answer):
    // the client overwrites every copy it makes with zeros before releasing it, keeps the
    // answer in a buffer reserved once, and zeroes the request's own buffers after sending.
    bool sensitive = false;
    // Called on the transfer thread for each piece of a successful (2xx) answer's body as it
    // arrives, with the piece as the body keeps it and the size the server announced
    // (`Content-Length`, when it reads as a whole number). The pieces are still collected into
    // the answer's body; when the size is known and within `max_body_bytes`, the body is
    // reserved once at that size and takes no byte beyond it (a longer answer fails as
    // Transfer), so a large download is held in one buffer that never moves: each piece stays
    // where it was shown until the answer is released. The client releases `on_piece` (on the
    // transfer thread) before it hands the answer over or frees its body.
    std::function<void(std::string_view piece, std::optional<std::uint64_t> expected)> on_piece =
        nullptr;
};

struct Response {
    int status = 0;
    std::string reason;           // the status line's reason phrase, e.g. "Not Found"
    std::vector<Header> headers;  // names as the server wrote them
    std::string body;
    // The first header of this name, compared without regard to ASCII case.
    const std::string* header(std::string_view name) const;
};

// Why a request got no answer. The text is libcurl's own description; it never holds the
// request's address or any header.
struct Failure {
    enum class Kind : std::uint8_t {
        Connect,    // no connection (refused, name not found, TLS)
        Timeout,    // a time-out or the stall rule
        Transfer,   // the connection broke off, or the answer could not be read
        TooLarge,   // the answer passed `max_body_bytes`
        Cancelled,  // the waiting task stopped waiting
        Other,
    };
    Kind kind = Kind::Other;
    std::string text;
};

class Engine;

// A set of options over the process's one transfer thread. Cheap to copy and safe to share
// between tasks.
class Client {
  public:
    // Fails with libcurl's text when the transfer thread cannot be started.
    [[nodiscard]] static std::expected<Client, std::string> create(ClientOptions options);

    // Sends the request and waits for the whole answer, without holding a thread. Any status
    // is an answer; only a missing or broken answer is a failure. Cancelling the wait removes
    // the transfer and answers Kind::Cancelled.
    boost::asio::awaitable<std::expected<Response, Failure>> send(Request request) const;

    const ClientOptions& options() const { return *options_; }

  private:
    Client(std::shared_ptr<Engine> engine, std::shared_ptr<const ClientOptions> options)
        : engine_(std::move(engine)), options_(std::move(options)) {}
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<const ClientOptions> options_;
};

// Transfers in flight on the transfer thread, including the hand-over of a finished one to
// its waiter's executor. The executor's context must outlive the transfers awaited on it:
// tests wait for this to reach 0 before they end their runtime.
std::size_t transfers_in_flight();
// Waits (blocking) until no transfer is in flight, at most `limit`; answers whether none is.
bool wait_for_no_transfers(std::chrono::milliseconds limit);

}  // namespace tl::http

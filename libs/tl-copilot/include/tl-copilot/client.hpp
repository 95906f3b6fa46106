// The client of the Copilot agent runtime: the GitHub Copilot command-line program started as
// a JSON-RPC server on its standard streams (`--headless --no-auto-update --stdio`; no port
// is ever opened).
//
// Construction
//   `Client::start` spawns the program in a process group of its own that the system kills
//   when this process ends, sends `connect` and checks the protocol version. The handle is
//   shared: every holder may keep using it, and the child (with its group) is killed when the
//   last handle goes.
// Requests
//   `request` sends a method by name with a parameter object and waits for its answer. Its
//   failure tells three cases apart: the connection was lost (the child ended, a pipe broke,
//   the stream could not be read), the runtime answered with an error, or the waiting task
//   was cancelled (for example by `request(...) || timer`). Notifications and the runtime's
//   own requests go to the handlers given at the start; a request without a handler is
//   answered "method not found".
// Stop
//   `stop` sends `runtime.shutdown`, closes the child's input and waits for it to end within
//   the limit, then kills it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "tl-base/json.hpp"
#include "tl-copilot/framing.hpp"

namespace tl::copilot {

// The protocol version this client speaks.
inline constexpr std::int64_t protocol_version = 3;

// Why a request has no result.
struct RpcError {
    enum class Kind : std::uint8_t {
        Lost,       // the connection to the runtime process is gone
        Answer,     // the runtime answered with a JSON-RPC error
        Cancelled,  // the waiting task stopped waiting
    };
    Kind kind = Kind::Answer;
    std::int64_t code = 0;  // the JSON-RPC error code of an answer
    std::string message;    // the runtime's message, or what happened to the connection

    // One line for a sentence: the message as the runtime gave it, never a parameter.
    const std::string& text() const { return message; }
    // A lost connection, or a request that ended without its answer.
    bool lost_connection() const { return kind != Kind::Answer; }
};

// What the runtime's own requests are answered with: a result, or an error code and message,
// or a task that finds the answer (a token refresh, say), which the client runs on its own
// executor and answers with once it ends; the stream goes on meanwhile.
struct Reply {
    std::optional<tl::json::Value> result;
    std::int64_t code = -32603;
    std::string message;
    std::function<boost::asio::awaitable<Reply>()> later;
    static Reply ok(tl::json::Value v) { return Reply{std::move(v), 0, {}, {}}; }
    static Reply fail(std::int64_t code, std::string message) { return Reply{std::nullopt, code, std::move(message), {}}; }
    static Reply deferred(std::function<boost::asio::awaitable<Reply>()> later) {
        return Reply{std::nullopt, -32603, {}, std::move(later)};
    }
};

struct Handlers {
    // Called on a worker thread for each notification, in stream order; must not block.
    std::function<void(const std::string& method, const tl::json::Value& params)> notification;
    // Called on a worker thread for each request of the runtime; must not block (an answer
    // that needs a wait is a `Reply::deferred`).
    std::function<Reply(const std::string& method, const tl::json::Value& params)> request;
};

struct StartOptions {
    std::filesystem::path program;
    // The runtime's whole environment as NAME=value entries; none: this process's.
    std::optional<std::vector<std::string>> environment;
    // Names removed from the environment it gets.
    std::vector<std::string> remove_names;
    // The runtime's home folder (COPILOT_HOME), when given.
    std::optional<std::filesystem::path> copilot_home;
    // "debug" and the like; none: the runtime's default.
    std::optional<std::string> log_level;
    // Whether the runtime signs in with the account the user's Copilot setup stored (false:
    // `--no-auto-login`); none: the runtime's default.
    std::optional<bool> use_logged_in_user;
    FrameLimits limits;
    Handlers handlers;
};

class Client {
  public:
    // Spawns, connects and checks the protocol version; the error text says which step failed.
    static boost::asio::awaitable<std::expected<std::shared_ptr<Client>, std::string>> start(
        boost::asio::any_io_executor executor, StartOptions options);

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    // Kills the child and its group.
    ~Client();

    boost::asio::awaitable<std::expected<tl::json::Value, RpcError>> request(
        std::string method, tl::json::Value params = tl::json::Value::object());
    // The same, failing as cancelled when no answer came within `limit` (zero: no limit).
    boost::asio::awaitable<std::expected<tl::json::Value, RpcError>> request_within(
        std::string method, tl::json::Value params, std::chrono::milliseconds limit);
    // Sends a notification; false when the connection is gone.
    boost::asio::awaitable<bool> notify(std::string method,
                                        tl::json::Value params = tl::json::Value::object());

    // `runtime.shutdown`, then the end of the process within `limit` (killed after it).
    boost::asio::awaitable<void> stop(std::chrono::milliseconds limit);

    // The runtime's version from its `connect` answer.
    const std::string& version() const;
    std::int64_t pid() const;
    // Whether the connection still stands.
    bool connected() const;

    struct Connection;

  private:
    explicit Client(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    std::shared_ptr<Connection> connection_;
};

}  // namespace tl::copilot

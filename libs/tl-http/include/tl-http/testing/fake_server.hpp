// A scripted HTTP/1.1 server on the loopback interface for tests of HTTP clients: it records
// every request it receives and answers each from a script of replies per route, so a test can
// replay a service's conversation (and its failures: delays, silence, broken answers) and then
// check exactly what the client sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tl-http/client.hpp"

namespace tl::http::testing {

struct Received {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<Header> headers;
    std::string body;
    // The first header of this name (ASCII case ignored), or null.
    const std::string* header(std::string_view name) const;
    std::string path() const { return target.substr(0, target.find('?')); }
};

struct Reply {
    Reply(int status = 200, std::string body = {}, std::vector<Header> headers = {})
        : status(status), body(std::move(body)), headers(std::move(headers)) {}
    int status = 200;
    std::string body;
    std::vector<Header> headers;
    std::chrono::milliseconds delay{0};
    // CutBody sends half the body and closes; StallBody sends half the body and then nothing.
    enum class Ending { Answer, Hang, Close, CutBody, StallBody } ending = Ending::Answer;
    // No Content-Length: the body ends when the server closes the connection.
    bool without_length = false;

    static Reply json(int status, std::string body) {
        return Reply{status, std::move(body), {{"Content-Type", "application/json"}}};
    }
    Reply with_delay(std::chrono::milliseconds pause) && {
        delay = pause;
        return std::move(*this);
    }
    static Reply cut(int status, std::string body) {
        Reply r(status, std::move(body));
        r.ending = Ending::CutBody;
        return r;
    }
    static Reply stall(int status, std::string body) {
        Reply r(status, std::move(body));
        r.ending = Ending::StallBody;
        return r;
    }
    static Reply hang() {
        Reply r;
        r.ending = Ending::Hang;
        return r;
    }
    static Reply close() {
        Reply r;
        r.ending = Ending::Close;
        return r;
    }
};

class FakeServer {
  public:
    using Handler = std::function<Reply(const Received&)>;

    // Listens on 127.0.0.1 at a free port and serves on a thread of its own.
    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}".
    std::string origin() const;

    // Replies for "METHOD /path" (the query is not part of the route), in order; the last one
    // answers every later request. A route without a script answers 404.
    void script(std::string route, std::vector<Reply> replies);
    // A handler for every request that no script covers.
    void fallback(Handler handler);

    std::vector<Received> received() const;
    // Requests of one route so far.
    std::size_t count(std::string_view route) const;
    void forget_received();
    // Stops listening and closes every connection; later requests fail to connect.
    void stop();

    // Called on the server's thread for each request; exposed for the session code.
    Reply answer(const Received& request);

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::uint16_t port_ = 0;
};

}  // namespace tl::http::testing

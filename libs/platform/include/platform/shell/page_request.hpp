// One page command as a host received it, and the one answer it is owed. Shared by every host
// that carries page commands (the window's ipc scheme, the loopback HTTP host), so the
// application serves them all through one handler.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tl::platform::shell {

// One page command as it arrived: its name, and either its JSON arguments (the text of one
// object) or a raw body with the request's headers.
struct PageRequest {
    std::string name;
    std::string json_args;  // "{}" when none were sent; empty for a raw body
    std::vector<std::uint8_t> body;
    std::map<std::string, std::string> headers;  // raw uploads only, lower-case names
    bool raw = false;
};

// Answers one page command exactly once, from any thread; the host delivers the answer on its
// own thread. Answering twice, or dropping the last copy unanswered, answers the failure
// "The command ended without an answer." (the page must never wait for ever).
class Responder {
  public:
    // How a host delivers the one answer. Exactly one of the calls is made, from any thread;
    // `unanswered` marks the failure made for a request nobody answered.
    class Channel {
      public:
        virtual ~Channel() = default;
        virtual void json(std::string json_text) = 0;
        virtual void bytes(std::vector<std::uint8_t> data) = 0;
        virtual void fail(std::string sentence, bool unanswered) = 0;
    };

    explicit Responder(std::unique_ptr<Channel> channel);

    void json(std::string json_text) const;
    void bytes(std::vector<std::uint8_t> data) const;
    void fail(std::string sentence) const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// Serves the program's page commands (those the gate routes to the dispatcher). Runs on the
// host's thread (the main thread); long work must move elsewhere and answer through the
// responder later.
using CommandHandler = std::function<void(PageRequest, Responder)>;

}  // namespace tl::platform::shell

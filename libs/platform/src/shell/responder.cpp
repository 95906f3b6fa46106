/*
 * Lets a command be answered once: copies of a Responder share one state, and the first `json`,
 * `bytes` or `fail` to claim it reaches the channel, while later calls do nothing.
 */
#include <atomic>

#include "platform/shell/page_request.hpp"

namespace tl::platform::shell {

struct Responder::State {
    std::unique_ptr<Channel> channel;
    std::atomic<bool> answered{false};

    explicit State(std::unique_ptr<Channel> c) : channel(std::move(c)) {}
    ~State() {
        // Runs when the last copy goes; members outlive the destructor's body, so `channel` can
        // still be used here.
        if (!answered.load()) channel->fail("The command ended without an answer.", true);
    }
    // Claims the one answer; false when it was given already.
    bool claim() { return !answered.exchange(true); }
};

Responder::Responder(std::unique_ptr<Channel> channel)
    : state_(std::make_shared<State>(std::move(channel))) {}

void Responder::json(std::string json_text) const {
    if (state_->claim()) state_->channel->json(std::move(json_text));
}

void Responder::bytes(std::vector<std::uint8_t> data) const {
    if (state_->claim()) state_->channel->bytes(std::move(data));
}

void Responder::fail(std::string sentence) const {
    if (state_->claim()) state_->channel->fail(std::move(sentence), false);
}

}  // namespace tl::platform::shell

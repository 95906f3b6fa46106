// Routes what the runtime sends about a session to the turn that holds it: `session.event`
// notifications and the runtime's own requests that name a `sessionId`. The engine's runtime
// client calls it on its worker thread, so every callback must return at once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tl-base/json.hpp"
#include "tl-copilot/client.hpp"

namespace quillmere::ai {

class SessionHub : public std::enable_shared_from_this<SessionHub> {
  public:
    struct Listener {
        // One event {type, data, ...} of the session, in stream order.
        std::function<void(const tl::json::Value& event)> event;
        // A request of the runtime naming the session; none: "method not found".
        std::function<tl::copilot::Reply(const std::string& method, const tl::json::Value& params)> request;
    };

    // Removes its listener when dropped.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(std::weak_ptr<SessionHub> hub, std::string id, std::uint64_t serial)
            : hub_(std::move(hub)), id_(std::move(id)), serial_(serial) {}
        Subscription(Subscription&& o) noexcept { *this = std::move(o); }
        Subscription& operator=(Subscription&& o) noexcept {
            reset();
            hub_ = std::move(o.hub_);
            id_ = std::move(o.id_);
            serial_ = o.serial_;
            o.hub_.reset();
            return *this;
        }
        ~Subscription() { reset(); }
        void reset();

      private:
        std::weak_ptr<SessionHub> hub_;
        std::string id_;
        std::uint64_t serial_ = 0;
    };

    // The session's listener until the subscription goes (a later one replaces it).
    Subscription listen(std::string session_id, Listener listener);
    // The client handlers that feed this hub.
    tl::copilot::Handlers handlers();

    void notification(const std::string& method, const tl::json::Value& params);
    tl::copilot::Reply request(const std::string& method, const tl::json::Value& params);

  private:
    struct Entry {
        std::uint64_t serial;
        std::shared_ptr<Listener> listener;
    };
    std::shared_ptr<Listener> find(const tl::json::Value& params);

    std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> listeners_;
    std::uint64_t next_serial_ = 1;
};

}  // namespace quillmere::ai

/*
 * Passes the client's notifications and requests to the listener registered for the session id
 * they carry. Each session id has at most one listener, and a serial number ties a Subscription to
 * the entry it made. The mutex guards the table only; listeners are called without it.
 */
#include "ai/session_hub.hpp"

namespace quillmere::ai {

namespace json = tl::json;

void SessionHub::Subscription::reset() {
    if (auto hub = hub_.lock()) {
        std::lock_guard lock(hub->mutex_);
        auto it = hub->listeners_.find(id_);
        // Listening again for the same session replaces the entry. If the first subscription has
        // serial 1 and the second 2, resetting the first finds 2 and leaves the newer listener in
        // place.
        if (it != hub->listeners_.end() && it->second.serial == serial_) hub->listeners_.erase(it);
    }
    hub_.reset();
}

// The hub must be owned by a shared_ptr, or weak_from_this is empty and the subscription could
// never remove its entry.
SessionHub::Subscription SessionHub::listen(std::string session_id, Listener listener) {
    std::lock_guard lock(mutex_);
    std::uint64_t serial = next_serial_++;
    listeners_[session_id] = Entry{serial, std::make_shared<Listener>(std::move(listener))};
    return Subscription(weak_from_this(), std::move(session_id), serial);
}

tl::copilot::Handlers SessionHub::handlers() {
    // The handlers hold the hub weakly, so they don't keep it alive; once it is gone,
    // notifications are dropped and requests fail.
    std::weak_ptr<SessionHub> weak = weak_from_this();
    tl::copilot::Handlers h;
    h.notification = [weak](const std::string& method, const json::Value& params) {
        if (auto hub = weak.lock()) hub->notification(method, params);
    };
    h.request = [weak](const std::string& method, const json::Value& params) {
        if (auto hub = weak.lock()) return hub->request(method, params);
        return tl::copilot::Reply::fail(-32601, "method not found");
    };
    return h;
}

std::shared_ptr<SessionHub::Listener> SessionHub::find(const json::Value& params) {
    const json::Value* id = params.is_object() ? params.find("sessionId") : nullptr;
    if (!id || !id->is_string()) return nullptr;
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(id->as_string());
    // Returns a shared owner, so the listener survives being replaced or removed while it runs.
    return it == listeners_.end() ? nullptr : it->second.listener;
}

void SessionHub::notification(const std::string& method, const json::Value& params) {
    if (method != "session.event") return;
    auto listener = find(params);
    const json::Value* event = params.is_object() ? params.find("event") : nullptr;
    if (listener && listener->event && event) listener->event(*event);
}

tl::copilot::Reply SessionHub::request(const std::string& method, const json::Value& params) {
    auto listener = find(params);
    if (listener && listener->request) return listener->request(method, params);
    return tl::copilot::Reply::fail(-32601, "method not found");
}

}  // namespace quillmere::ai

/*
 * Turns an event's type string into an EventKind by comparing it with the texts of one macro
 * table; a missing, non-string or unknown type becomes Other.
 */
#include "tl-copilot/events.hpp"

namespace tl::copilot {

EventKind event_kind(std::string_view type) {
#define QM_EVENT_MATCH(name, text) \
    if (type == text) return EventKind::name;
    QM_SESSION_EVENTS(QM_EVENT_MATCH)
#undef QM_EVENT_MATCH
    return EventKind::Other;
}

EventKind event_kind_of(const tl::json::Value& params) {
    const tl::json::Value* type = params.is_object() ? params.find("type") : nullptr;
    return type && type->is_string() ? event_kind(type->as_string()) : EventKind::Other;
}

}  // namespace tl::copilot

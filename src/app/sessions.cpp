/*
 * Keeps the in-memory session of each design, made on first request, and closes it when it is
 * dropped.
 */
#include "app/sessions.hpp"

namespace quillmere::app {

void DesignSession::close() {
    previews->clear();
    ghost.cancel();
    analyses.close();
    std::optional<Draft> dropped;  // freed after the lock
    auto held = draft.lock();
    dropped = std::move(*held);
    // Moving from an optional leaves it holding a moved-from Draft; the reset is what empties the
    // slot.
    held->reset();
}

SessionHandle DesignSessions::of(std::string_view id) {
    return records_.of(id, [&] {
        return std::make_shared<DesignSession>(std::string(id), previews_rank_, drafts_rank_);
    });
}

SessionHandle DesignSessions::find(std::string_view id) { return records_.find(id); }

std::vector<SessionHandle> DesignSessions::all() { return records_.all(); }

void DesignSessions::drop(std::string_view id) {
    if (auto gone = records_.take(id)) gone->close();
}

}  // namespace quillmere::app

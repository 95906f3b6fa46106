#include "app/sessions.hpp"

namespace quillmere::app {

void DesignSession::close() {
    previews->clear();
    ghost.cancel();
    analyses.close();
    std::optional<Draft> dropped;  // freed after the lock
    auto held = draft.lock();
    dropped = std::move(*held);
    held->reset();
}

SessionHandle DesignSessions::of(std::string_view id) {
    auto records = records_.lock();
    auto it = records->find(id);
    if (it == records->end())
        it = records
                 ->emplace(std::string(id), std::make_shared<DesignSession>(
                                                std::string(id), previews_rank_, drafts_rank_))
                 .first;
    return it->second;
}

SessionHandle DesignSessions::find(std::string_view id) {
    auto records = records_.lock();
    auto it = records->find(id);
    return it == records->end() ? nullptr : it->second;
}

std::vector<SessionHandle> DesignSessions::all() {
    std::vector<SessionHandle> every;
    auto records = records_.lock();
    every.reserve(records->size());
    for (const auto& [id, record] : *records) every.push_back(record);
    return every;
}

void DesignSessions::drop(std::string_view id) {
    SessionHandle gone;
    {
        auto records = records_.lock();
        auto it = records->find(id);
        if (it == records->end()) return;
        gone = std::move(it->second);
        records->erase(it);
    }
    gone->close();
}

}  // namespace quillmere::app

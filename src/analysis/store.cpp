#include "analysis/store.hpp"

namespace quillmere::analysis {

SharedAnalysis AnalysisStore::find(std::string_view project_id, std::string_view revision,
                                   const tl::analysis::PrintSettings* settings) {
    std::lock_guard lock(cache_mutex_);
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->project_id != project_id || it->revision != revision) continue;
        if (settings && !(it->settings == *settings)) continue;
        cache_.splice(cache_.begin(), cache_, it);
        return cache_.front().analysis;
    }
    return nullptr;
}

void AnalysisStore::remember(std::string project_id, std::string revision,
                             tl::analysis::PrintSettings settings, SharedAnalysis analysis) {
    std::list<Entry> dropped;  // freed after the lock
    std::lock_guard lock(cache_mutex_);
    for (auto it = cache_.begin(); it != cache_.end();) {
        auto next = std::next(it);
        if (it->project_id == project_id && it->revision == revision)
            dropped.splice(dropped.end(), cache_, it);
        it = next;
    }
    cache_.push_front({std::move(project_id), std::move(revision), std::move(settings),
                       std::move(analysis)});
    while (cache_.size() > capacity) dropped.splice(dropped.end(), cache_, std::prev(cache_.end()));
}

void AnalysisStore::forget_project(std::string_view project_id) {
    {
        std::lock_guard lock(running_mutex_);
        if (auto it = running_.find(std::string(project_id)); it != running_.end()) {
            it->second.token.request_stop();
            running_.erase(it);
        }
    }
    std::list<Entry> dropped;
    std::lock_guard lock(cache_mutex_);
    for (auto it = cache_.begin(); it != cache_.end();) {
        auto next = std::next(it);
        if (it->project_id == project_id) dropped.splice(dropped.end(), cache_, it);
        it = next;
    }
}

AnalysisStore::Run AnalysisStore::start_run(const std::string& project_id) {
    Run run{counter_.fetch_add(1), std::stop_source()};
    std::lock_guard lock(running_mutex_);
    auto [it, fresh] = running_.try_emplace(project_id, run);
    if (!fresh) {
        it->second.token.request_stop();
        it->second = run;
    }
    return run;
}

void AnalysisStore::finish_run(const std::string& project_id, std::uint64_t sequence) {
    std::lock_guard lock(running_mutex_);
    if (auto it = running_.find(project_id); it != running_.end() && it->second.sequence == sequence)
        running_.erase(it);
}

std::size_t AnalysisStore::cached() const {
    std::lock_guard lock(cache_mutex_);
    return cache_.size();
}

bool AnalysisStore::running(std::string_view project_id) const {
    std::lock_guard lock(running_mutex_);
    return running_.contains(std::string(project_id));
}

}  // namespace quillmere::analysis

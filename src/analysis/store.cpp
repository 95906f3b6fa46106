#include "analysis/store.hpp"

#include <atomic>

namespace quillmere::analysis {

namespace {
// Uses are ordered over every design, so that the oldest of all can be told.
std::atomic<std::uint64_t> use_clock{0};
std::uint64_t next_use() { return use_clock.fetch_add(1) + 1; }
}  // namespace

SharedAnalysis DesignAnalyses::find(std::string_view revision,
                                    const tl::analysis::PrintSettings* settings) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->revision != revision) continue;
        if (settings && !(it->settings == *settings)) continue;
        entries_.splice(entries_.begin(), entries_, it);
        entries_.front().used = next_use();
        return entries_.front().analysis;
    }
    return nullptr;
}

bool DesignAnalyses::remember(std::string revision, tl::analysis::PrintSettings settings,
                              SharedAnalysis analysis) {
    std::list<Entry> dropped;  // freed after the lock
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto next = std::next(it);
        if (it->revision == revision) dropped.splice(dropped.end(), entries_, it);
        it = next;
    }
    entries_.push_front({std::move(revision), std::move(settings), std::move(analysis), next_use()});
    return true;
}

DesignAnalyses::Run DesignAnalyses::start_run() {
    std::lock_guard lock(mutex_);
    Run run{++runs_, std::stop_source()};
    if (closed_) {
        run.token.request_stop();
        return run;
    }
    if (run_) run_->token.request_stop();
    run_ = run;
    return run;
}

void DesignAnalyses::finish_run(std::uint64_t sequence) {
    std::lock_guard lock(mutex_);
    if (run_ && run_->sequence == sequence) run_.reset();
}

void DesignAnalyses::close() {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (run_) run_->token.request_stop();
    run_.reset();
    dropped.swap(entries_);
}

std::size_t DesignAnalyses::cached() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool DesignAnalyses::running() const {
    std::lock_guard lock(mutex_);
    return run_.has_value();
}

std::optional<std::uint64_t> DesignAnalyses::oldest_use() const {
    std::lock_guard lock(mutex_);
    std::optional<std::uint64_t> oldest;
    for (const auto& e : entries_)
        if (!oldest || e.used < *oldest) oldest = e.used;
    return oldest;
}

bool DesignAnalyses::drop_use(std::uint64_t use) {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->used == use) {
            dropped.splice(dropped.end(), entries_, it);
            return true;
        }
    return false;
}

void keep_recent(const std::vector<DesignAnalyses*>& designs, std::size_t capacity) {
    // One trim at a time: two at once would both count an analysis the other is dropping and
    // drop one too many between them. Held only for the counting and dropping, each design's
    // mutex taken briefly inside it as anywhere else.
    static std::mutex trimming;
    std::lock_guard one_at_a_time(trimming);
    // Each pass drops the oldest; one used again meanwhile is passed over and the next pass
    // looks afresh.
    for (;;) {
        std::size_t total = 0;
        DesignAnalyses* owner = nullptr;
        std::uint64_t oldest = 0;
        for (auto* design : designs) {
            total += design->cached();
            if (auto use = design->oldest_use(); use && (!owner || *use < oldest)) {
                owner = design;
                oldest = *use;
            }
        }
        if (total <= capacity || !owner) return;
        owner->drop_use(oldest);
    }
}

}  // namespace quillmere::analysis

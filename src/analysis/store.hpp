// The analyses of recent design revisions, kept in memory so that asking again for the same
// revision and settings costs a lookup; and the one running analysis per design, so that a
// newer request stops the older run instead of queueing behind it.
//
// Two mutexes, never held together and never while an analysis runs: `cache` and `running`.
// Whoever holds the project store's lock may call forget_project, which takes running, then
// cache; so the order is project store, running analyses, cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tl-analysis/analysis.hpp"
#include "tl-analysis/settings.hpp"

namespace quillmere::analysis {

using SharedAnalysis = std::shared_ptr<const tl::analysis::PrintAnalysis>;

class AnalysisStore {
  public:
    static constexpr std::size_t capacity = 12;

    // ---- the cache -----------------------------------------------------------------------
    // The most recently used entry of the revision whose settings equal `settings` field by
    // field (any settings when none); it moves to the front.
    SharedAnalysis find(std::string_view project_id, std::string_view revision,
                        const tl::analysis::PrintSettings* settings);
    // Replaces every entry of the revision, puts this one first and keeps at most 12.
    void remember(std::string project_id, std::string revision,
                  tl::analysis::PrintSettings settings, SharedAnalysis analysis);
    // Cancels and removes the design's running analysis, then drops all its cached analyses.
    void forget_project(std::string_view project_id);

    // ---- running analyses ----------------------------------------------------------------
    struct Run {
        std::uint64_t sequence = 0;
        std::stop_source token;
    };
    // Registers a new run of the design, cancelling the one it replaces.
    Run start_run(const std::string& project_id);
    // Removes the design's run when it is still this one (a newer run keeps its place).
    void finish_run(const std::string& project_id, std::uint64_t sequence);

    // ---- information (tests) -------------------------------------------------------------
    std::size_t cached() const;
    bool running(std::string_view project_id) const;

  private:
    struct Entry {
        std::string project_id;
        std::string revision;
        tl::analysis::PrintSettings settings;
        SharedAnalysis analysis;
    };
    mutable std::mutex cache_mutex_;
    std::list<Entry> cache_;
    mutable std::mutex running_mutex_;
    std::unordered_map<std::string, Run> running_;
    std::atomic<std::uint64_t> counter_{0};
};

}  // namespace quillmere::analysis

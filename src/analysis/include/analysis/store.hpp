// One design's print analyses, owned by the design's session record: the finished analyses of
// its recent revisions, so that asking again for the same revision and settings costs a lookup,
// and its one running analysis, so that a newer request stops the older run instead of queueing
// behind it. Closing the record (the design deleted) cancels the run and drops the analyses,
// and nothing is kept into it after that.
//
// Each design's analyses sit behind one mutex of their own, never held while an analysis runs
// and never together with another design's. `keep_recent` bounds the analyses kept over every
// design by taking the designs one after the other.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "tl-analysis/analysis.hpp"
#include "tl-analysis/settings.hpp"

namespace quillmere::analysis {

using SharedAnalysis = std::shared_ptr<const tl::analysis::PrintAnalysis>;

// Analyses kept in memory over all designs together.
inline constexpr std::size_t analyses_kept = 12;

class DesignAnalyses {
  public:
    // ---- the finished analyses -----------------------------------------------------------
    // The most recently used analysis of the revision whose settings equal `settings` field by
    // field (any settings when none); it becomes the most recently used of all designs.
    SharedAnalysis find(std::string_view revision, const tl::analysis::PrintSettings* settings);
    // Replaces the revision's analysis with this one, the most recently used of all designs;
    // answers false (and keeps nothing) once the record was closed.
    bool remember(std::string revision, tl::analysis::PrintSettings settings,
                  SharedAnalysis analysis);

    // ---- the running analysis ------------------------------------------------------------
    struct Run {
        std::uint64_t sequence = 0;
        std::stop_source token;
    };
    // Registers a new run, cancelling the one it replaces (and a run of a closed record at
    // once).
    Run start_run();
    // Removes the run when it is still this one (a newer run keeps its place).
    void finish_run(std::uint64_t sequence);

    // Cancels the running analysis and drops every analysis; later ones are not kept.
    void close();

    // ---- for keep_recent and tests -------------------------------------------------------
    std::size_t cached() const;
    bool running() const;
    // When the least recently used analysis was last used, if there is one.
    std::optional<std::uint64_t> oldest_use() const;
    // Drops the analysis last used at `use`, when it still is; answers whether it did.
    bool drop_use(std::uint64_t use);

  private:
    struct Entry {
        std::string revision;
        tl::analysis::PrintSettings settings;
        SharedAnalysis analysis;
        std::uint64_t used = 0;
    };
    mutable std::mutex mutex_;
    bool closed_ = false;
    std::list<Entry> entries_;  // most recently used first
    std::optional<Run> run_;
    std::uint64_t runs_ = 0;
};

// Drops the least recently used analyses of `designs` until at most `capacity` are left.
// Callers trim one after the other, so concurrent trims together keep exactly `capacity`.
void keep_recent(const std::vector<DesignAnalyses*>& designs,
                 std::size_t capacity = analyses_kept);

}  // namespace quillmere::analysis

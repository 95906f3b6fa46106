// What the editor shows of a design's current recipe without changing it: the ghost of one
// feature (built on its own, even when hidden) and where every feature ends up.
//
// Both read the recipe as stored and write nothing. A ghost runs the kernel on its own thread;
// the placements are evaluated on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "editor/table.hpp"
#include "projects/store.hpp"
#include "recipe/records.hpp"
#include "tl-base/json.hpp"
#include "tl-kernel/cache.hpp"
#include "tl-kernel/run.hpp"

namespace quillmere::editor {

// "The model has no part `{path}`."
std::string no_part_sentence(std::string_view path);

// The feature at `path` ("/"-separated ids, as the compiled kernel input lists them) built
// alone from the recipe with the hidden flags along the path cleared, as model document bytes;
// or "The model has no part `{path}`.", the compiler's or the kernel's sentence ("Edit
// cancelled." once `cancel` says so). Blocks: run it on the blocking pool.
std::expected<std::vector<std::uint8_t>, std::string> build_feature_ghost(
    std::shared_ptr<tl::kernel::EngineCache> cache, const recipe::Recipe& recipe,
    std::string_view path, const tl::kernel::AssetLoader& assets, tl::kernel::CancelCallback cancel);
// The same ghost as a model document; `unlisted` is the sentence for a path that the compiled
// input does not list (a part that compiles to nothing).
std::expected<tl::model::ModelDoc, std::string> build_feature_model(
    std::shared_ptr<tl::kernel::EngineCache> cache, const recipe::Recipe& recipe,
    std::string_view path, const tl::kernel::AssetLoader& assets, tl::kernel::CancelCallback cancel,
    std::string_view unlisted);

// One member per placed feature, keyed by its path: {feature, object, op, copies, instances,
// bounds}. The compiler's sentence when the recipe does not compile; a placement evaluation that
// fails gives an empty object. A path given twice keeps its first position and its last value.
// Evaluates on the calling thread (without assets): run it on the blocking pool.
std::expected<tl::json::Value, std::string> feature_placements(tl::kernel::EngineCache& cache,
                                                               const recipe::Recipe& recipe);

// One design's ghost runs: a newer request cancels the older one's run and waits for it to
// return before its own kernel run starts, so at most one ghost of the design runs at a time.
// The design's session record owns it; `GhostRuns` keeps them by design for callers without one.
class GhostRun {
    struct State {
        std::mutex turn;    // held by the design's one running ghost
        std::mutex latest_lock;
        projects::CancelToken latest;
    };

  public:
    class Claim {
      public:
        // The run's cancel check: true once a newer ghost of the design was asked for.
        tl::kernel::CancelCallback cancel_check() const {
            return [token = token_] { return token.is_cancelled(); };
        }
        // Waits until the design's older run has returned, then holds the design's turn until
        // the claim ends. Blocks: call it on the blocking pool.
        void wait_turn() { turn_ = std::unique_lock(state_->turn); }

      private:
        friend class GhostRun;
        Claim(std::shared_ptr<State> state, projects::CancelToken token)
            : state_(std::move(state)), token_(std::move(token)) {}
        std::shared_ptr<State> state_;
        projects::CancelToken token_;
        std::unique_lock<std::mutex> turn_;  // released before the state can go
    };

    // Registers a new ghost run, cancelling the one registered before.
    Claim begin();
    // Cancels the running ghost (the design is gone). Takes only the run's own small lock, so
    // it may be called with any other lock held.
    void cancel();

  private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Ghost runs by design. A design's record stays for the run (a few bytes per design ever
// shown a ghost).
class GhostRuns {
  public:
    GhostRun::Claim begin(std::string_view project_id);
    // Cancels the design's running ghost and drops its record (the design is gone). Takes only
    // the table's own lock and the run's, so it may be called with any other lock held.
    void forget(std::string_view project_id);

  private:
    ByDesign<GhostRun> designs_;
};

}  // namespace quillmere::editor

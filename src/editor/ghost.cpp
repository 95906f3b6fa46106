/*
 * Builds one feature of a recipe as a model, reports where features are placed, and hands out the
 * claims by which a newer ghost run cancels an older one. Both evaluations compile the recipe
 * first and rely on the order of the compiled feature list, which ties a path to the kernel's
 * feature number. Registering a run and waiting for its turn are separate steps: begin only swaps
 * the cancel token under a short lock, and the caller then waits through the claim.
 */
#include "editor/ghost.hpp"

#include <fmt/format.h>

#include "recipe/compile.hpp"
#include "recipe/queries.hpp"
#include "tl-kernel/editor.hpp"

namespace quillmere::editor {

namespace {

// The position of `path` in the compiled input's feature list.
std::optional<std::uint64_t> feature_index(const tl::json::Value& spec, std::string_view path) {
    const auto* features = spec.find("features");
    if (!features || !features->is_array()) return std::nullopt;
    const auto& list = features->as_array();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].is_string() && list[i].as_string() == path) return i;
    return std::nullopt;
}

tl::json::Value triple(const std::array<double, 3>& v) {
    return tl::json::Array{v[0], v[1], v[2]};
}

tl::json::Value placement_value(const tl::kernel::Placement& placement) {
    auto value = tl::json::Value::object();
    value.add("feature", placement.feature);
    value.add("object", placement.object);
    value.add("op", std::string(placement.op));
    value.add("copies", placement.copies);
    auto instances = tl::json::Value::array();
    for (const auto& matrix : placement.instances) {
        auto row = tl::json::Value::array();
        for (double x : matrix) row.push(x);
        instances.push(std::move(row));
    }
    value.add("instances", std::move(instances));
    // The member is written as null when there are no bounds, so readers find it in every
    // placement.
    if (placement.bounds)
        value.add("bounds",
                  tl::json::Array{triple(placement.bounds->first), triple(placement.bounds->second)});
    else
        value.add("bounds", nullptr);
    return value;
}

}  // namespace

std::string no_part_sentence(std::string_view path) {
    return fmt::format("The model has no part `{}`.", path);
}

std::expected<tl::model::ModelDoc, std::string> build_feature_model(
    std::shared_ptr<tl::kernel::EngineCache> cache, const recipe::Recipe& recipe,
    std::string_view path, const tl::kernel::AssetLoader& assets, tl::kernel::CancelCallback cancel,
    std::string_view unlisted) {
    auto shown = recipe::with_part_shown(recipe, path);
    if (!shown) return std::unexpected(std::move(shown.error()));
    auto spec = recipe::compile_features(*shown);
    if (!spec) return std::unexpected(std::move(spec.error()));
    // The index is valid only for this compiled input, so the lookup and the kernel call must use
    // the same spec.
    auto index = feature_index(*spec, path);
    if (!index) return std::unexpected(std::string(unlisted));
    return tl::kernel::evaluate_for_editor(std::move(cache), *spec, *index, assets,
                                           std::move(cancel));
}

std::expected<std::vector<std::uint8_t>, std::string> build_feature_ghost(
    std::shared_ptr<tl::kernel::EngineCache> cache, const recipe::Recipe& recipe,
    std::string_view path, const tl::kernel::AssetLoader& assets,
    tl::kernel::CancelCallback cancel) {
    auto ghost = build_feature_model(std::move(cache), recipe, path, assets, std::move(cancel),
                                     no_part_sentence(path));
    if (!ghost) return std::unexpected(std::move(ghost.error()));
    return ghost->encode();
}

std::expected<tl::json::Value, std::string> feature_placements(tl::kernel::EngineCache& cache,
                                                               const recipe::Recipe& recipe) {
    auto spec = recipe::compile_features(recipe);
    if (!spec) return std::unexpected(std::move(spec.error()));
    tl::json::Array paths;
    if (const auto* features = spec->find("features"); features && features->is_array())
        paths = features->as_array();

    auto answer = tl::json::Value::object();
    // The keys are views into the strings of paths, which therefore must not change while this map
    // is in use.
    std::map<std::string_view, std::size_t, std::less<>> position;  // key -> member
    for (const auto& placement : tl::kernel::evaluate_placements(cache, *spec)) {
        // Placements whose number lies outside the list, or whose entry is no string, have no path
        // to be keyed by and are left out.
        if (placement.feature >= paths.size() || !paths[placement.feature].is_string()) continue;
        const std::string& key = paths[placement.feature].as_string();
        auto value = placement_value(placement);
        // For the paths a, b, a the answer keeps a as member 0 with the third placement's value,
        // and b as member 1.
        if (auto same = position.find(key); same != position.end()) {
            answer.as_object()[same->second].value = std::move(value);
        } else {
            // The size before the add is the index the new member gets, so this must come first.
            position.emplace(key, answer.as_object().size());
            answer.add(key, std::move(value));
        }
    }
    return answer;
}

GhostRun::Claim GhostRun::begin() {
    std::lock_guard guard(state_->latest_lock);
    // Cancel before replacing: once the token is overwritten, the older run could no longer be
    // reached from here.
    state_->latest.cancel();
    state_->latest = projects::CancelToken();
    // The claim doesn't hold the turn yet, so begin returns without waiting for the older run;
    // wait_turn does that later.
    return Claim(state_, state_->latest.another());
}

void GhostRun::cancel() {
    std::lock_guard guard(state_->latest_lock);
    // The cancelled token stays in place until the next begin installs a fresh one, so a later run
    // isn't affected.
    state_->latest.cancel();
}

GhostRun::Claim GhostRuns::begin(std::string_view project_id) {
    // The claim shares ownership of the run's state, so it stays usable even if forget drops the
    // record meanwhile.
    return designs_.of(project_id, [] { return std::make_shared<GhostRun>(); })->begin();
}

void GhostRuns::forget(std::string_view project_id) {
    // A design that never had a ghost has no record, and then there is nothing to cancel.
    if (auto gone = designs_.take(project_id)) gone->cancel();
}

}  // namespace quillmere::editor

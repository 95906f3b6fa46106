/*
 * Runs a preview from registration in the design's slot to its single report there. The slot hands
 * out a ticket and a cancel token, the build runs with that token, and the result is encoded
 * before the ticket takes it back. The build function is passed in, so the job itself knows
 * nothing of assets or solids.
 */
#include "editor/preview_job.hpp"

namespace quillmere::editor {

namespace {

// Takes its arguments by value so that they live in the coroutine while it is suspended; only the
// runtime is a reference and must outlive the build.
boost::asio::awaitable<geometry::BuildResult> build_with(tl::runtime::Runtime& runtime,
                                                         geometry::AssetSource assets,
                                                         std::shared_ptr<tl::kernel::EngineCache> solids,
                                                         recipe::CheckedRecipe checked,
                                                         CancelToken token) {
    geometry::BuildInput input{.recipe = std::move(checked.recipe),
                               .assets = std::move(assets),
                               .cache = std::move(solids),
                               .cancel = [token] { return token.is_cancelled(); }};
    // A null kernel input means the recipe still has to be compiled; otherwise the compiled form
    // is used as it is.
    auto building = checked.kernel_input.is_null()
                        ? geometry::build_recipe(runtime, std::move(input))
                        : geometry::build_compiled(runtime, std::move(input),
                                                   std::move(checked.kernel_input));
    auto built = co_await std::move(building);
    co_return built;
}

}  // namespace

BuildFunction model_build(tl::runtime::Runtime& runtime, geometry::AssetSource assets,
                          std::shared_ptr<tl::kernel::EngineCache> solids) {
    return [&runtime, assets = std::move(assets), solids = std::move(solids)](
               recipe::CheckedRecipe recipe, CancelToken token) {
        // The captures are copied per call, so one function serves many builds and they share one
        // solid cache.
        return build_with(runtime, assets, solids, std::move(recipe), std::move(token));
    };
}

PreviewOutcome finished_build(geometry::BuildResult built) {
    if (!built) return std::unexpected(std::move(built.error()));
    // Encoding must precede the move of the model below. Hash and kernel input stay unset for
    // run_preview_job to fill.
    auto bytes = built->model.encode();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return FinishedBuild{
        .build = ModelBuild{.report = std::move(built->report),
                            .recipe = std::move(built->recipe),
                            .model = std::move(built->model)},
        .bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)),
        .recipe_hash = 0,
        .kernel_input = nullptr};
}

boost::asio::awaitable<std::expected<records::PreviewResult, std::string>> run_preview_job(
    std::shared_ptr<PreviewSlot> slot, std::uint64_t epoch, std::uint64_t generation,
    recipe::CheckedRecipe recipe, BuildFunction build) {
    // After (2, 5), requests (2, 5) and (1, 9) end here without a build, while (3, 0) goes on.
    auto job = slot->begin_preview(epoch, generation);
    if (!job) co_return std::unexpected(std::move(job.error()));
    // Hash and kernel input are saved first because the recipe is moved into the build.
    const std::uint64_t hash = recipe.hash;
    auto kernel_input = recipe.kernel_input.is_null()
                            ? nullptr
                            : std::make_shared<const tl::json::Value>(recipe.kernel_input);
    auto building = build(std::move(recipe), job->cancel.another());
    auto built = co_await std::move(building);
    auto outcome = finished_build(std::move(built));
    if (outcome) {
        outcome->recipe_hash = hash;
        outcome->kernel_input = std::move(kernel_input);
    }
    // A failed build is reported too, as the slot counts the job as running until then.
    co_return slot->finish_preview(job->ticket, std::move(outcome));
}

boost::asio::awaitable<std::expected<records::PreviewResult, std::string>> run_preview_job(
    EditorTable& table, std::string project_id, std::uint64_t epoch, std::uint64_t generation,
    recipe::CheckedRecipe recipe, BuildFunction build) {
    auto job = run_preview_job(table.slot(project_id), epoch, generation, std::move(recipe),
                               std::move(build));
    co_return co_await std::move(job);
}

}  // namespace quillmere::editor

// The model build on the blocking pool.
#include "geometry/build.hpp"

#include <fmt/format.h>

#include "geometry/notes.hpp"
#include "recipe/compile.hpp"
#include "tl-kernel/run.hpp"

namespace quillmere::geometry {

boost::asio::awaitable<BuildResult> build_recipe(tl::runtime::Runtime& runtime, BuildInput input) {
    // Compiled while `input` is still whole; the call below moves the recipe away.
    auto spec = recipe::compile_features(input.recipe);
    if (!spec) co_return std::unexpected(std::move(spec.error()));
    auto building = build_compiled(runtime, std::move(input), std::move(*spec));
    co_return co_await std::move(building);
}

boost::asio::awaitable<BuildResult> build_compiled(tl::runtime::Runtime& runtime, BuildInput input,
                                                   tl::json::Value kernel_input) {
    auto spec = std::optional<tl::json::Value>(std::move(kernel_input));
    if (input.recipe.features.empty())
        co_return std::unexpected(std::string("Add at least one feature before building."));

    // The job gets its own copies of the loader, cache, callback and options and shares the
    // compiled input, so it can run on after this coroutine is destroyed. The recipe stays behind
    // for the notes.
    auto job = runtime.spawn_blocking(
        [assets = input.assets, spec = std::make_shared<const tl::json::Value>(std::move(*spec)),
         cache = input.cache, cancel = input.cancel, options = input.options]() {
            return tl::kernel::build_model(cache, spec, assets, cancel, options);
        });
    tl::runtime::JobResult<tl::kernel::BuildOutput> done = co_await job.result();
    // Two failures are kept apart: here the job itself broke down and its reason is wrapped in a
    // sentence, while below the kernel finished and its own sentence goes out unchanged.
    if (!done)
        co_return std::unexpected(
            fmt::format("The geometry engine stopped unexpectedly ({}).", done.error().text));
    if (auto* failed = std::get_if<tl::kernel::BuildOutput::Failed>(&done->result))
        co_return std::unexpected(std::move(failed->sentence));
    auto& built = std::get<tl::kernel::BuildOutput::Built>(done->result);
    // Needs the recipe to find the features, so it has to run before the recipe is moved into the
    // result.
    for (std::string& note : collect_no_effect_notes(built.report.features, input.recipe))
        built.report.warnings.push_back(std::move(note));
    co_return BuiltModel{std::move(built.report), std::move(input.recipe), std::move(built.model)};
}

}  // namespace quillmere::geometry

// One preview job from registration to report: the build runs with the job's token, its model
// is encoded once, and the table decides what the page is answered.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "editor/table.hpp"
#include "geometry/build.hpp"
#include "records/replies.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::editor {

// A model build of one checked recipe (from its kernel input: no compilation) that stops with
// "Edit cancelled." once the token is set. The application passes the real build; tests pass
// builds they hold and release.
using BuildFunction = std::function<boost::asio::awaitable<geometry::BuildResult>(
    recipe::CheckedRecipe, CancelToken)>;

// The model build of one design: its assets folder and the shared solid cache, on the
// runtime's blocking pool with a kernel thread, polling the token between its wait slices.
BuildFunction model_build(tl::runtime::Runtime& runtime, geometry::AssetSource assets,
                          std::shared_ptr<tl::kernel::EngineCache> solids);

// The built model as a projects::ModelBuild, and its encoded model document.
PreviewOutcome finished_build(geometry::BuildResult built);

// Registers (epoch, generation) in the design's slot, builds `recipe`, encodes the model and
// reports to the slot, which keeps the preview under the recipe's hash; the answer is the
// slot's. A request that is not newer builds nothing. The job holds the slot until it reports.
boost::asio::awaitable<std::expected<records::PreviewResult, std::string>> run_preview_job(
    std::shared_ptr<PreviewSlot> slot, std::uint64_t epoch, std::uint64_t generation,
    recipe::CheckedRecipe recipe, BuildFunction build);
// The same through the table's slot of the design; `table` must outlive the job.
boost::asio::awaitable<std::expected<records::PreviewResult, std::string>> run_preview_job(
    EditorTable& table, std::string project_id, std::uint64_t epoch, std::uint64_t generation,
    recipe::CheckedRecipe recipe, BuildFunction build);

}  // namespace quillmere::editor

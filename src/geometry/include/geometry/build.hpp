// The model build: a recipe compiled into the kernel input and built through a kernel run on
// the runtime's blocking pool, with the no-effect notes added to the report's warnings.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "geometry/asset_source.hpp"
#include "recipe/records.hpp"
#include "tl-kernel/cache.hpp"
#include "tl-kernel/values.hpp"
#include "tl-model/model.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::geometry {

struct BuildInput {
    recipe::Recipe recipe;  // validated
    AssetSource assets;
    std::shared_ptr<tl::kernel::EngineCache> cache;
    // Asked only on the blocking job's thread; answers whether the caller wants to stop.
    tl::kernel::CancelCallback cancel;
    // How the kernel evaluates; the application leaves the default.
    tl::kernel::BuildOptions options = {};
};

struct BuiltModel {
    tl::kernel::Report report;  // the no-effect notes at the end of its warnings
    recipe::Recipe recipe;      // the recipe that was built
    tl::model::ModelDoc model;
};
using BuildResult = std::expected<BuiltModel, std::string>;

// Compiles (its message ends the build), refuses a recipe without features ("Add at least one
// feature before building."), then builds on a blocking job and waits for it without holding a
// thread: the kernel's sentence ("Edit cancelled." among them) unchanged, or "The geometry
// engine stopped unexpectedly ({why})." when the job itself failed. Dropping the awaitable does
// not stop the job: the cancel callback does.
boost::asio::awaitable<BuildResult> build_recipe(tl::runtime::Runtime& runtime, BuildInput input);
// The same build from the recipe's kernel input compiled already (recipe::CheckedRecipe).
boost::asio::awaitable<BuildResult> build_compiled(tl::runtime::Runtime& runtime, BuildInput input,
                                                   tl::json::Value kernel_input);

}  // namespace quillmere::geometry

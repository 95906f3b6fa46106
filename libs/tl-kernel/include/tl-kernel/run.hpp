// Kernel runs: the entries through which the application builds a model or makes the ghost of
// one feature, and the machinery around every run.
//
// A run asks the caller's cancel callback, loads the imported models and outlines that the
// input names through the application's `AssetLoader`, and then evaluates on a thread of its
// own ("tl-kernel", 16 MiB of stack) while the caller waits for the single result in 5 ms
// slices, asking its cancel callback between slices. The cancel callback is only ever called
// on the caller's thread. Whatever the end, the run's execution context is cancelled when the
// caller returns, so a kernel thread that is still working stops at its next check (before
// each tool, each step and each region, and inside every long loop of the solid engine) and
// ends on its own; the caller never joins it.
//
// Internal faults (anything thrown on either thread) never cross the run front: they become
// "the geometry engine failed unexpectedly ({text})".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tl-base/json.hpp"
#include "tl-kernel/assets.hpp"
#include "tl-kernel/cache.hpp"
#include "tl-kernel/spec.hpp"
#include "tl-kernel/values.hpp"
#include "tl-model/model.hpp"

namespace tl::kernel {

// ---- assets --------------------------------------------------------------------------------

// The application's access to a project's imported assets. A run calls it on the caller's
// thread only, before its kernel thread starts; runs of several callers may call one loader
// at the same time, so an implementation must be safe to use from several threads.
class AssetLoader {
  public:
    virtual ~AssetLoader() = default;
    // The imported model asset `name`, or the sentence that ends the run (for a name the
    // project lacks, `missing_model_message`).
    [[nodiscard]] virtual std::expected<std::shared_ptr<const ImportedModel>, std::string> model(
        std::string_view name) const = 0;
    // The outline asset `name`, or the sentence that ends the run (`missing_outline_message`).
    [[nodiscard]] virtual std::expected<std::shared_ptr<const Outline>, std::string> outline(
        std::string_view name) const = 0;
    // A content version of the asset `name` when the loader knows one: equal content gives an
    // equal value. Without one the kernel hashes the content (once per handle).
    virtual std::optional<std::uint64_t> version(std::string_view name) const = 0;
};

// Models first, then outlines, each list in order; the first failure ends the load with its
// sentence. Fingerprints: the loader's version when it gives one, else the cache's memo for
// this very handle, else a content hash; each is remembered in the cache's memo.
[[nodiscard]] std::expected<LoadedAssets, std::string> load_assets(EngineCache& cache,
                                                     std::span<const std::string> model_names,
                                                     std::span<const std::string> outline_names,
                                                     const AssetLoader& loader);

// ---- runs ----------------------------------------------------------------------------------

// What a run needs: the caller's cancel callback, the kernel input (copied for the kernel
// thread unless it comes shared; the caller's value may go as soon as the run returns), the
// shared cache, the loader, and for editor runs the feature index.
struct KernelRunInput {
    CancelCallback cancel;
    const json::Value& spec;
    std::shared_ptr<EngineCache> cache;
    const AssetLoader& loader;
    std::uint64_t feature = 0;
    BuildOptions options = {};  // builds only
    // `spec` itself, where the caller holds it shared: the kernel thread then shares it rather
    // than copying it, so a large input is not held twice while it is built.
    std::shared_ptr<const json::Value> shared_spec = nullptr;
};

// A build of the whole input: `BuildOutput::Failed` with "Edit cancelled.", a loader's
// sentence, the evaluation's sentence or an internal fault's; else the report and the model.
BuildOutput run_build(const KernelRunInput& input);
BuildOutput build_model(std::shared_ptr<EngineCache> cache, const json::Value& spec,
                        const AssetLoader& loader, CancelCallback cancel,
                        const BuildOptions& options = {});
// The same with the kernel input (not null) shared with the kernel thread.
BuildOutput build_model(std::shared_ptr<EngineCache> cache, std::shared_ptr<const json::Value> spec,
                        const AssetLoader& loader, CancelCallback cancel,
                        const BuildOptions& options = {});
// A build with a cache of its own (budget 2,000,000), dropped afterwards: for one-off builds
// such as the preview of an outline asset, which should neither use nor crowd the shared one.
BuildOutput build_with_new_cache(const json::Value& spec, const AssetLoader& loader,
                                 CancelCallback cancel);

// The ghost of feature `feature` (see editor.hpp): "The recipe has no feature {index}."
// before anything is loaded when no step refers to it; only the assets that its steps need
// are loaded.
[[nodiscard]] std::expected<model::ModelDoc, std::string> run_editor_evaluation(const KernelRunInput& input);
[[nodiscard]] std::expected<model::ModelDoc, std::string> evaluate_for_editor(std::shared_ptr<EngineCache> cache,
                                                                const json::Value& spec,
                                                                std::uint64_t feature,
                                                                const AssetLoader& loader,
                                                                CancelCallback cancel);

// ---- kernel threads ------------------------------------------------------------------------

inline constexpr std::size_t kernel_stack_bytes = std::size_t{16} << 20;
inline constexpr std::chrono::milliseconds kernel_wait_slice{5};

// The kernel threads alive now, those still stopping after their caller returned included. A
// thread counts from just before it starts until it has let go of everything it held.
std::size_t kernel_threads_running();
// Waits until at most `count` kernel threads are alive or `timeout` has passed; answers
// whether they were. For the end of the process (and tests), so that no kernel thread is
// still at work while the process takes its state down.
bool wait_for_kernel_threads(std::size_t count, std::chrono::milliseconds timeout);

}  // namespace tl::kernel

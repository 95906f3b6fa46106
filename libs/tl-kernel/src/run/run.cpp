// The run front: cancel check, asset loading, the detached "tl-kernel" thread with its
// one-value channel, the caller's wait in slices, fault capture on both threads, and the
// cancellation of the run's context whenever the caller returns.
#include "tl-kernel/run.hpp"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "tl-kernel/build.hpp"
#include "tl-kernel/editor.hpp"
#include "tl-kernel/spec.hpp"
#include "tl-runtime/channel.hpp"
#include "tl-runtime/thread.hpp"

namespace tl::kernel {
namespace {

// Never destroyed: a detached kernel thread may still end after the process's static objects
// have gone.
struct ThreadCount {
    std::mutex mutex;
    std::condition_variable changed;
    // Counts kernel threads from just before they are spawned until they have let go of their job.
    // Read and written only under the mutex.
    std::size_t alive = 0;
};
ThreadCount& thread_count() {
    static ThreadCount* const count = new ThreadCount;
    return *count;
}
// Runs on the caller's thread, before the spawn. Each call must be matched by exactly one
// thread_ended(), from the thread itself or from the caller when the spawn failed.
void thread_starting() {
    ThreadCount& count = thread_count();
    std::lock_guard lock(count.mutex);
    ++count.alive;
}
void thread_ended() {
    ThreadCount& count = thread_count();
    std::lock_guard lock(count.mutex);
    --count.alive;
    // Wakes every waiter, because each may be waiting for a different at_most.
    count.changed.notify_all();
}

// Inside a catch block: the fault as the user's sentence.
std::string fault_sentence() {
    // Rethrows nothing itself, but it reads the exception in flight, so it has a meaning only
    // while a handler is active.
    return "the geometry engine failed unexpectedly (" + runtime::current_exception_message() + ")";
}

// An empty callback means the run cannot be cancelled by the caller. The callback is called on the
// caller's thread only, once before loading and then between wait slices.
bool asks_to_stop(const CancelCallback& cancel) {
    return cancel && cancel();
}

// This and ghost_failure give both result types the same plain function signature, so
// run_on_kernel_thread can take either as its `failure` pointer.
BuildOutput build_failure(std::string sentence) {
    return BuildOutput::failed(std::move(sentence));
}
std::expected<model::ModelDoc, std::string> ghost_failure(std::string sentence) {
    return std::unexpected(std::move(sentence));
}

// What the kernel thread owns for its whole life.
template <class Result>
struct KernelJob {
    std::shared_ptr<EngineCache> cache;
    std::shared_ptr<const json::Value> spec;  // the thread's own copy, or the caller's shared one
    LoadedAssets assets;
    // A copy of the context that the caller cancels on leaving. The cancellation reaches the
    // evaluation only through state the copies share.
    solid::ExecutionContext context;
    std::uint64_t feature = 0;
    BuildOptions options;
    runtime::Sender<Result> sender;
};

// Steps 4 to 7 of every run: the thread started with the job, the caller waiting in slices,
// and the context cancelled on the way out, whatever the way.
template <class Result, class Evaluate>
Result run_on_kernel_thread(const KernelRunInput& input, LoadedAssets assets, Evaluate evaluate,
                            Result (*failure)(std::string)) {
    auto [sender, receiver] = runtime::channel<Result>();
    const solid::ExecutionContext context;
    // The job must own all it uses, since the caller may return on a cancel while the thread is
    // still evaluating. A spec that comes without a shared pointer is therefore copied here,
    // before the thread exists.
    auto job = std::make_shared<KernelJob<Result>>(KernelJob<Result>{
        input.cache,
        input.shared_spec ? input.shared_spec : std::make_shared<const json::Value>(input.spec),
        std::move(assets), context, input.feature, input.options, std::move(sender)});

    // Its destructor covers every return below and any exception. The receiver goes first, so by
    // the time the evaluation can notice the cancellation nobody is listening for its outcome.
    // After a normal result the cancel comes when the evaluation has already returned.
    struct Leaving {
        std::optional<runtime::Receiver<Result>> receiver;
        solid::ExecutionContext context;
        ~Leaving() {
            receiver.reset();
            context.cancel();
        }
    } leaving{std::move(receiver), context};

    // Counted before the spawn, so a thread that exists but has not yet run its first line is
    // already visible to wait_for_kernel_threads.
    thread_starting();
    auto started =
        runtime::spawn_thread("tl-kernel", kernel_stack_bytes, [job, evaluate, failure]() mutable {
            // Counted out only once the job (cache reference, input copy, assets, sender) is
            // gone, on every path.
            struct Ending {
                // Declared before `own` and `outcome`, and locals are destroyed in reverse order,
                // so this runs last even when something below throws.
                ~Ending() { thread_ended(); }
            } ending;
            // Takes the reference out of the closure. Left there, it would live as long as the
            // closure does, which can be longer than this body, and the job could outlast the
            // count.
            std::shared_ptr<KernelJob<Result>> own = std::move(job);
            // A throw from the evaluation becomes an ordinary outcome, so the caller gets its
            // message and not just a disconnected channel.
            Result outcome = [&] {
                try {
                    return evaluate(*own);
                } catch (...) {
                    return failure(fault_sentence());
                }
            }();
            // A caller that has gone leaves the outcome to be dropped here, on this thread.
            own->sender.send(std::move(outcome));
            own.reset();
        });
    // The caller's reference must go now. While it lived, the thread's own release would not
    // destroy the sender, so a thread that ended without sending would never show as Disconnected,
    // and the assets could be freed after the thread was counted out.
    job.reset();
    if (!started) {
        // The body never ran, so its Ending cannot balance thread_starting().
        thread_ended();
        return failure("could not start the geometry engine (" + started.error() + ")");
    }
    // Detached, not joined: a cancelled caller returns at once and the evaluation winds down by
    // itself.
    started->detach();

    for (;;) {
        // A result is looked for before the cancel check, so one that arrives in the same slice as
        // a cancel is still returned. The slice length bounds how long a cancel waits to be
        // noticed.
        auto got = leaving.receiver->recv_for(kernel_wait_slice);
        if (got) return std::move(*got);
        // The sender was destroyed without sending. Any other error falls through to the cancel
        // check and another slice.
        if (got.error() == runtime::ChannelState::Disconnected)
            return failure("the geometry engine stopped unexpectedly");
        if (asks_to_stop(input.cancel)) return failure(std::string(cancelled_sentence));
    }
}

// What differs between imported models and outlines: the loader's operation, the cache's memo
// and the sentence for a handle that is not there.
std::expected<std::shared_ptr<const ImportedModel>, std::string> ask(const AssetLoader& loader,
                                                                     std::string_view name,
                                                                     const ImportedModel*) {
    // The unnamed pointer parameter only selects the overload by its type; it is never read. The
    // same holds for `missing` below.
    return loader.model(name);
}
std::expected<std::shared_ptr<const Outline>, std::string> ask(const AssetLoader& loader,
                                                               std::string_view name,
                                                               const Outline*) {
    return loader.outline(name);
}
std::uint64_t memo(EngineCache& cache, std::string_view name,
                   const std::shared_ptr<const ImportedModel>& asset) {
    return cache.model_fingerprint(name, asset);
}
std::uint64_t memo(EngineCache& cache, std::string_view name,
                   const std::shared_ptr<const Outline>& asset) {
    return cache.outline_fingerprint(name, asset);
}
void remember(EngineCache& cache, std::string_view name,
              const std::shared_ptr<const ImportedModel>& asset, std::uint64_t fingerprint) {
    cache.remember_model_fingerprint(name, asset, fingerprint);
}
void remember(EngineCache& cache, std::string_view name,
              const std::shared_ptr<const Outline>& asset, std::uint64_t fingerprint) {
    cache.remember_outline_fingerprint(name, asset, fingerprint);
}
std::string missing(std::string_view name, const ImportedModel*) {
    return missing_model_message(name);
}
std::string missing(std::string_view name, const Outline*) {
    return missing_outline_message(name);
}

// Every name in order into `into`, a name already there skipped; the first failure ends it.
template <class Asset>
[[nodiscard]] std::expected<void, std::string> fetch_all(
    EngineCache& cache, const AssetLoader& loader, std::span<const std::string> names,
    std::map<std::string, LoadedAsset<Asset>, std::less<>>& into) {
    // A typed null that lets the overloads above be chosen by Asset.
    constexpr const Asset* kind = nullptr;
    for (const std::string& name : names) {
        if (into.contains(name)) continue;
        auto asset = ask(loader, name, kind);
        if (!asset) return std::unexpected(std::move(asset.error()));
        // The loader can fail in two ways: an error, whose text is passed on as it is, or a null
        // handle, which gets the sentence for a missing asset.
        if (!*asset) return std::unexpected(missing(name, kind));
        const std::optional<std::uint64_t> version = loader.version(name);
        // A version from the loader gives the fingerprint directly. Without one the cache is asked
        // for the fingerprint of this very asset.
        const std::uint64_t fingerprint =
            version ? version_fingerprint(*version) : memo(cache, name, *asset);
        remember(cache, name, *asset, fingerprint);
        // The asset is moved only here, after memo and remember have used it.
        into.emplace(name, LoadedAsset<Asset>{std::move(*asset), fingerprint});
    }
    return {};
}

}  // namespace

// Runs on the caller's thread, and the job carries no loader, so the kernel thread works only with
// what was fetched here. Models come first, so a missing model is reported ahead of a missing
// outline. A failure discards what was loaded so far, but fingerprints already remembered stay in
// the cache.
std::expected<LoadedAssets, std::string> load_assets(EngineCache& cache,
                                                     std::span<const std::string> model_names,
                                                     std::span<const std::string> outline_names,
                                                     const AssetLoader& loader) {
    LoadedAssets assets;
    if (auto models = fetch_all(cache, loader, model_names, assets.models); !models)
        return std::unexpected(std::move(models.error()));
    if (auto outlines = fetch_all(cache, loader, outline_names, assets.outlines); !outlines)
        return std::unexpected(std::move(outlines.error()));
    return assets;
}

BuildOutput run_build(const KernelRunInput& input) {
    try {
        if (asks_to_stop(input.cancel)) return build_failure(std::string(cancelled_sentence));
        // Caught at the end of this function, so a null cache comes back as a failed output and
        // not as an exception.
        if (!input.cache) throw std::logic_error("a kernel run needs a solid cache");
        std::vector<std::string> models, outlines;
        collect_asset_refs(input.spec, models, outlines);
        auto assets = load_assets(*input.cache, models, outlines, input.loader);
        if (!assets) return build_failure(std::move(assets.error()));
        // The evaluator captures nothing and reaches its inputs through the job; a reference to
        // this stack frame could dangle after a cancel.
        return run_on_kernel_thread<BuildOutput>(
            input, std::move(*assets),
            [](KernelJob<BuildOutput>& job) {
                return evaluate_build(*job.cache, *job.spec, job.assets, job.context, job.options);
            },
            build_failure);
    } catch (...) {
        return build_failure(fault_sentence());
    }
}

BuildOutput build_model(std::shared_ptr<EngineCache> cache, const json::Value& spec,
                        const AssetLoader& loader, CancelCallback cancel,
                        const BuildOptions& options) {
    // The 0 fills `feature`, which the build evaluator is not given.
    return run_build(KernelRunInput{std::move(cancel), spec, std::move(cache), loader, 0, options});
}

BuildOutput build_model(std::shared_ptr<EngineCache> cache, std::shared_ptr<const json::Value> spec,
                        const AssetLoader& loader, CancelCallback cancel,
                        const BuildOptions& options) {
    // Bound before `spec` is moved in the same initialiser; the value stays alive because the run
    // input then holds the pointer. `spec` must not be null. This path shares the value with the
    // thread and makes no copy.
    const json::Value& input = *spec;
    return run_build(KernelRunInput{std::move(cancel), input, std::move(cache), loader, 0, options,
                                    std::move(spec)});
}

BuildOutput build_with_new_cache(const json::Value& spec, const AssetLoader& loader,
                                 CancelCallback cancel) {
    // The cache is new on each call, so nothing is reused from one call to the next.
    return build_model(EngineCache::create(EngineCache::standard_budget), spec, loader,
                       std::move(cancel));
}

std::expected<model::ModelDoc, std::string> run_editor_evaluation(const KernelRunInput& input) {
    try {
        if (asks_to_stop(input.cancel)) return ghost_failure(std::string(cancelled_sentence));
        if (!input.cache) throw std::logic_error("a kernel run needs a solid cache");
        // Only the assets named for this feature are loaded, not all those of the recipe. No
        // result means the recipe lacks the feature, which is answered before any loading.
        const auto names = find_feature_steps(input.spec, input.feature);
        if (!names)
            return ghost_failure(fmt::format("The recipe has no feature {}.", input.feature));
        auto assets = load_assets(*input.cache, names->models, names->outlines, input.loader);
        if (!assets) return ghost_failure(std::move(assets.error()));
        using Ghost = std::expected<model::ModelDoc, std::string>;
        return run_on_kernel_thread<Ghost>(
            input, std::move(*assets),
            [](KernelJob<Ghost>& job) {
                return evaluate_editor(*job.cache, *job.spec, job.feature, job.assets, job.context);
            },
            ghost_failure);
    } catch (...) {
        return ghost_failure(fault_sentence());
    }
}

std::expected<model::ModelDoc, std::string> evaluate_for_editor(std::shared_ptr<EngineCache> cache,
                                                                const json::Value& spec,
                                                                std::uint64_t feature,
                                                                const AssetLoader& loader,
                                                                CancelCallback cancel) {
    // No shared spec is passed, so the run copies the spec for its thread.
    return run_editor_evaluation(
        KernelRunInput{std::move(cancel), spec, std::move(cache), loader, feature});
}

// A snapshot, which can include threads whose callers returned long ago after a cancel.
std::size_t kernel_threads_running() {
    ThreadCount& count = thread_count();
    std::lock_guard lock(count.mutex);
    return count.alive;
}

bool wait_for_kernel_threads(std::size_t at_most, std::chrono::milliseconds timeout) {
    ThreadCount& count = thread_count();
    std::unique_lock lock(count.mutex);
    // Counts the kernel threads of the whole process, not just the caller's. Returns at once if
    // the limit already holds, and false if the timeout passes first; at_most 0 waits for all of
    // them.
    return count.changed.wait_for(lock, timeout, [&] { return count.alive <= at_most; });
}

}  // namespace tl::kernel

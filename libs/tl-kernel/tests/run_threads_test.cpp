// Kernel runs: the cancel check, asset loading through the loader, the kernel thread, the
// caller's wait, faults on either thread, and cancelled runs that stop their work and leave
// no thread behind. Every wait here is on an event (a run's return, a thread count reaching
// zero, a flag the kernel thread sets), never on time. Also run under ThreadSanitizer, with
// the data-parallel pool held to the calling threads (see build_threads_test.cpp).
#include <gtest/gtest.h>
#include <pthread.h>
#include <tbb/global_control.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model_support.hpp"
#include "node.hpp"  // the engine's count of pairwise Booleans that did real work
#include "spec_text.hpp"
#include "support.hpp"
#include "tl-kernel/run.hpp"
#include "tl-runtime/thread.hpp"

namespace tl::kernel::tests {
namespace {

// The tests drive whole builds and editor evaluations from JSON step lists and watch what happens
// on both sides of the thread boundary. A fake loader supplies assets and logs each request, which
// shows what the caller's thread did before the kernel thread started. A replacement blend, passed
// in when the cache is created, acts as the probe on the kernel thread: it records the thread,
// throws, or blocks until cancelled. Probe and test share their state through a shared pointer. As
// a run can return before its thread has ended, tests wait for the thread count to reach zero
// before they read what a stopped run left behind.
const std::string ids = feature_ids(10);

using Ghost = std::expected<model::ModelDoc, std::string>;

// A project's assets as the application's loader would hand them out, with a log of the calls.
class FakeLoader final : public AssetLoader {
  public:
    // The transparent comparator lets the lookups below search by string view without building a
    // string.
    std::map<std::string, std::shared_ptr<const ImportedModel>, std::less<>> models;
    std::map<std::string, std::shared_ptr<const Outline>, std::less<>> outlines;
    std::map<std::string, std::uint64_t, std::less<>> versions;
    std::string breaks_on;  // a name whose lookup throws

    std::expected<std::shared_ptr<const ImportedModel>, std::string> model(
        std::string_view name) const override {
        // Logged before the lookup, so requests that fail or throw appear in the log too.
        log("model:" + std::string(name));
        if (name == breaks_on) throw std::runtime_error("the asset file vanished");
        const auto found = models.find(name);
        if (found == models.end()) return std::unexpected(missing_model_message(name));
        return found->second;
    }
    std::expected<std::shared_ptr<const Outline>, std::string> outline(
        std::string_view name) const override {
        log("outline:" + std::string(name));
        const auto found = outlines.find(name);
        if (found == outlines.end()) return std::unexpected(missing_outline_message(name));
        return found->second;
    }
    std::optional<std::uint64_t> version(std::string_view name) const override {
        // The question is logged even when the answer is empty, so a \"version:\" entry doesn't
        // mean that a version was set.
        log("version:" + std::string(name));
        const auto found = versions.find(name);
        if (found == versions.end()) return std::nullopt;
        return found->second;
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads are
    // still logging.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    void log(std::string call) const {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // Mutable because the loader's interface is const. The mutex covers the log alone: the asset
    // maps are filled before a run starts and are just read during it, which needs no lock.
    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
};

std::shared_ptr<const Outline> square_outline() {
    auto outline = std::make_shared<Outline>();
    // A 10 × 10 square. With the height of 2 that the profile text below gives it, the volume is
    // 200.
    outline->rings = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    return outline;
}

// The name is pasted in without escaping, so it must not contain quotes or backslashes.
std::string mesh(std::string_view asset) {
    return R"({"kind":"mesh","asset":")" + std::string(asset) + R"("})";
}
std::string profile(std::string_view asset) {
    return R"({"kind":"profile","asset":")" + std::string(asset) + R"(","height":2})";
}

const char* const blend = R"({"id":"s","op":"blend","voxel":1,"smooth":0,"feature":1})";

// The box is step 0 and the blend step 1, and their feature numbers match. The blend literal has
// to stay the last step, since the closing bracket follows it directly.
std::string box_then_blend() {
    return "{" + ids + R"("steps":[)" +
           step("a", "add", box(4, 4, 4), at(0, 0, 2), R"("feature":0)") + "," + blend + "]}";
}

// What a blend stand-in saw of the thread it ran on.
struct Seen {
    // Guards both fields below, which the kernel thread writes and the test reads.
    std::mutex mutex;
    std::string thread;
    std::size_t stack = 0;
};

std::size_t current_stack_size() {
    pthread_attr_t attr;
    std::size_t size = 0;
    // If the attributes can't be read the size stays 0, so the minimum-stack check fails instead
    // of comparing an unset value. They are destroyed on the success path alone, because otherwise
    // they were never initialised.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

// A blend that hands the material back unchanged (or throws what `fault` throws).
BlendOperation recording_blend(std::shared_ptr<Seen> seen, std::function<void()> fault = {}) {
    // Captured by value, so the shared record stays alive for as long as the cache holds the
    // operation, even if the test has let go of it.
    return [seen, fault](const solid::Solid& all, double, std::uint32_t,
                         const CancelCallback&) -> std::expected<solid::Solid, std::string> {
        {
            // The inner scope releases the mutex before the fault is thrown or the material
            // returned.
            std::lock_guard lock(seen->mutex);
            seen->thread = runtime::current_thread_name();
            seen->stack = current_stack_size();
        }
        // An empty function tests as false. Calling it without this check would throw an error of
        // its own.
        if (fault) fault();
        return all;
    };
}

// A blend that, while `hold` is set, tells `entered` and then works until its run is
// cancelled; otherwise it hands the material back.
struct Gate {
    // Atomic because the test's thread and the kernel thread use these at the same time without a
    // lock.
    std::atomic<bool> hold{true};
    std::atomic<int> entered{0};
    std::atomic<int> stopped{0};
};
BlendOperation holding_blend(std::shared_ptr<Gate> gate) {
    return [gate](const solid::Solid& all, double, std::uint32_t,
                  const CancelCallback& cancel) -> std::expected<solid::Solid, std::string> {
        // Read once on entry: clearing it later doesn't release a blend that is already waiting.
        // Such a blend ends when its cancel callback returns true and in no other way, so a test
        // that holds one must cancel the run.
        if (!gate->hold) return all;
        gate->entered.fetch_add(1);
        while (!cancel()) std::this_thread::yield();
        // Counted before returning, so once the thread has ended the number shows that the cancel
        // reached the blend.
        gate->stopped.fetch_add(1);
        return std::unexpected(std::string(cancelled_sentence));
    };
}

class Runs : public testing::Test {
  protected:
    void SetUp() override {
        // Every test starts with no kernel thread of an earlier one still stopping.
        ASSERT_TRUE(wait_for_kernel_threads(0, std::chrono::minutes(2)));
    }
    // Holds the parallelism limit at 1 for as long as the fixture lives, which covers the whole
    // test body.
    const tbb::global_control callers_only{tbb::global_control::max_allowed_parallelism, 1};
    // GoogleTest makes a new fixture for each test, so the log and the asset maps start empty.
    FakeLoader loader;
};

// Success is turned into a text as well, so one comparison covers both outcomes and a mismatch
// prints the actual failure sentence.
std::string failure_of(const BuildOutput& out) {
    if (const auto* failed = std::get_if<BuildOutput::Failed>(&out.result)) return failed->sentence;
    return "(built)";
}
std::string failure_of(const Ghost& out) {
    return out ? "(built)" : out.error();
}

// ---- before the thread ---------------------------------------------------------------------

TEST_F(Runs, ACancelBeforeTheStartLoadsNothing) {
    auto cache = EngineCache::create(EngineCache::standard_budget);
    // The loader has no model named cube. If the cancel check came after loading, the sentence
    // would be about the missing model.
    const json::Value spec =
        parse("{" + ids + R"("steps":[)" +
              step("m", "add", mesh("cube"), at(0, 0, 0), R"("feature":0)") + "]}");
    EXPECT_EQ(failure_of(build_model(cache, spec, loader, [] { return true; })), "Edit cancelled.");
    EXPECT_EQ(failure_of(evaluate_for_editor(cache, spec, 0, loader, [] { return true; })),
              "Edit cancelled.");
    EXPECT_TRUE(loader.calls().empty());
    EXPECT_EQ(cache->usage().tools, 0u);
}

struct LoadRow {
    const char* name;
    std::string spec;
    std::string sentence;  // "(built)" when the build succeeds
    std::vector<std::string> calls;
};
void PrintTo(const LoadRow& row, std::ostream* out) {
    *out << row.name;
}

// The second row names the profile first, yet the model is requested first, so the order of
// loading doesn't follow the order of steps. The third row places one outline in two groups and
// expects a single request. Versions are asked for after a successful load: the missing model has
// no version entry.
std::vector<LoadRow> load_rows() {
    const std::string o = at(0, 0, 0);
    return {
        {"a missing model ends the run with the loader's sentence",
         "{" + ids + R"("steps":[)" + step("m", "add", mesh("gone"), o) + "]}",
         missing_model_message("gone"),
         {"model:gone"}},
        {"a missing model wins over a missing outline, which is not asked for",
         "{" + ids + R"("steps":[)" + step("p", "add", profile("lost"), o) + "," +
             step("m", "add", mesh("gone"), at(20, 0, 0)) + "]}",
         missing_model_message("gone"),
         {"model:gone"}},
        {"an outline named in two groups is loaded once",
         "{" + ids + R"("steps":[)" +
             step("g", "add", group(step("p", "add", profile("square"), o)), o) + "," +
             step("h", "add", group(step("q", "add", profile("square"), o)), at(20, 0, 0)) + "]}",
         "(built)",
         {"outline:square", "version:square"}},
        {"models before outlines, each with its version",
         "{" + ids + R"("steps":[)" + step("p", "add", profile("square"), o) + "," +
             step("m", "add", mesh("cube"), at(20, 0, 0)) + "]}",
         "(built)",
         {"model:cube", "version:cube", "outline:square", "version:square"}},
    };
}

// Combines the fixture's loader and thread wait with a row per test.
class RunLoads : public Runs, public testing::WithParamInterface<LoadRow> {};

TEST_P(RunLoads, ThroughTheLoaderBeforeTheThreadStarts) {
    const LoadRow& row = GetParam();
    // No versions are registered, so each version request is answered with nothing and the builds
    // must succeed without one.
    loader.models.emplace("cube", cube_model(10));
    loader.outlines.emplace("square", square_outline());
    const BuildOutput out = build_model(EngineCache::create(EngineCache::standard_budget),
                                        parse(row.spec), loader, [] { return false; });
    EXPECT_EQ(failure_of(out), row.sentence);
    EXPECT_EQ(loader.calls(), row.calls);
}

INSTANTIATE_TEST_SUITE_P(Rows, RunLoads, testing::ValuesIn(load_rows()), RowName());

TEST_F(Runs, FingerprintsComeFromTheVersionOrTheContent) {
    auto cache = EngineCache::create(EngineCache::standard_budget);
    // One object is registered under two names, and just one of them has a version. Differing
    // fingerprints can then come from the version alone and not from the content.
    const auto model = cube_model(10);
    const auto outline = square_outline();
    loader.models.emplace("versioned", model);
    loader.models.emplace("plain", model);
    loader.outlines.emplace("square", outline);
    loader.versions.emplace("versioned", 42);
    const std::vector<std::string> models{"versioned", "plain"}, outlines{"square"};
    auto loaded = load_assets(*cache, models, outlines, loader);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->models.at("versioned").fingerprint, version_fingerprint(42));
    EXPECT_EQ(loaded->models.at("plain").fingerprint, content_fingerprint(*model));
    EXPECT_EQ(loaded->outlines.at("square").fingerprint, content_fingerprint(*outline));
    // Compares pointers: the loaded asset is the loader's own object, not a copy.
    EXPECT_EQ(loaded->models.at("plain").asset, model);
    // Remembered for the placements evaluation and for later runs.
    EXPECT_EQ(cache->usage().model_names, 2u);
    // Counted by name: the two model names count as 2 although they share one object.
    EXPECT_EQ(cache->usage().outline_names, 1u);
    EXPECT_EQ(cache->model_fingerprint("plain", model), content_fingerprint(*model));
}

// ---- on the kernel thread ------------------------------------------------------------------

TEST_F(Runs, BuildsAndGhostsRunOnTheKernelThread) {
    auto seen = std::make_shared<Seen>();
    auto cache = EngineCache::create(EngineCache::standard_budget, recording_blend(seen));
    const json::Value spec = parse(box_then_blend());
    const BuildOutput built = build_model(cache, spec, loader, [] { return false; });
    ASSERT_EQ(failure_of(built), "(built)");
    {
        // The block matters: the lock must be released before the next evaluation, because the
        // blend takes the same mutex on the kernel thread while this thread waits for it.
        std::lock_guard lock(seen->mutex);
        EXPECT_EQ(seen->thread, "tl-kernel");
        EXPECT_GE(seen->stack, kernel_stack_bytes);
        // Cleared so that the second check can't pass on the name left by the build.
        seen->thread.clear();
    }
    // A new cache makes the blend run again. The first cache could answer from what the build
    // stored, and the name would stay empty.
    auto cold = EngineCache::create(EngineCache::standard_budget, recording_blend(seen));
    const Ghost ghost = evaluate_for_editor(cold, spec, 1, loader, [] { return false; });
    ASSERT_TRUE(ghost) << ghost.error();
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->thread, "tl-kernel");
}

struct FaultRow {
    const char* name;
    std::function<void()> fault;
    std::string sentence;
};
void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << row.name;
}

class KernelFaults : public Runs, public testing::WithParamInterface<FaultRow> {};

TEST_P(KernelFaults, BecomeTheEnginesSentence) {
    const FaultRow& row = GetParam();
    const json::Value spec = parse(box_then_blend());
    auto seen = std::make_shared<Seen>();
    // Each call gets its own cache, so the second one meets the fault itself and not something
    // kept from the first.
    EXPECT_EQ(failure_of(build_model(EngineCache::create(EngineCache::standard_budget,
                                                         recording_blend(seen, row.fault)),
                                     spec, loader, [] { return false; })),
              row.sentence);
    EXPECT_EQ(failure_of(evaluate_for_editor(EngineCache::create(EngineCache::standard_budget,
                                                                 recording_blend(seen, row.fault)),
                                             spec, 1, loader, [] { return false; })),
              row.sentence);
}

// The exception's message goes between the parentheses. The thrown integer isn't a standard
// exception and has no message, so they stay empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, KernelFaults,
    testing::Values(FaultRow{"a fault with a message",
                             [] { throw std::runtime_error("no more voxels"); },
                             "the geometry engine failed unexpectedly (no more voxels)"},
                    FaultRow{"a fault without one", [] { throw 42; },
                             "the geometry engine failed unexpectedly ()"},
                    FaultRow{"a logic error", [] { throw std::logic_error("an impossible slot"); },
                             "the geometry engine failed unexpectedly (an impossible slot)"}),
    RowName());

TEST_F(Runs, FaultsOnTheCallersThreadBecomeTheSameSentence) {
    auto cache = EngineCache::create(EngineCache::standard_budget);
    // Makes the model lookup throw while assets are being loaded, which happens on the caller's
    // thread before the kernel thread exists.
    loader.breaks_on = "cube";
    const json::Value spec =
        parse("{" + ids + R"("steps":[)" +
              step("m", "add", mesh("cube"), at(0, 0, 0), R"("feature":0)") + "]}");
    EXPECT_EQ(failure_of(build_model(cache, spec, loader, [] { return false; })),
              "the geometry engine failed unexpectedly (the asset file vanished)");
    EXPECT_EQ(failure_of(evaluate_for_editor(cache, spec, 0, loader, [] { return false; })),
              "the geometry engine failed unexpectedly (the asset file vanished)");

    // A cancel callback that fails between two waits; the run's thread is stopped all the same.
    auto gate = std::make_shared<Gate>();
    auto held = EngineCache::create(EngineCache::standard_budget, holding_blend(gate));
    int asked = 0;
    const BuildOutput out = build_model(held, parse(box_then_blend()), loader, [&] {
        // The first query returns false so that the run can start. The throw comes on a later
        // query, once the blend is known to be waiting on the kernel thread.
        if (++asked > 1 && gate->entered.load() > 0) throw std::runtime_error("the page went away");
        return false;
    });
    EXPECT_EQ(failure_of(out), "the geometry engine failed unexpectedly (the page went away)");
    // The failed build may return while its thread is still winding down, so the counter is read
    // after the thread has gone. A count of 1 means that the exception also cancelled the waiting
    // blend.
    ASSERT_TRUE(wait_for_kernel_threads(0, std::chrono::minutes(2)));
    EXPECT_EQ(gate->stopped.load(), 1);
}

// ---- cancelled runs ------------------------------------------------------------------------

TEST_F(Runs, ACancelledRunsLateResultIsDroppedAndTheCacheStaysSound) {
    auto gate = std::make_shared<Gate>();
    auto cache = EngineCache::create(EngineCache::standard_budget, holding_blend(gate));
    const json::Value spec = parse(box_then_blend());
    // Cancelled as soon as the kernel thread is inside the blend.
    const BuildOutput cancelled =
        build_model(cache, spec, loader, [&] { return gate->entered.load() > 0; });
    EXPECT_EQ(failure_of(cancelled), "Edit cancelled.");
    ASSERT_TRUE(wait_for_kernel_threads(0, std::chrono::minutes(2)));
    EXPECT_EQ(gate->stopped.load(), 1);      // stopped by the run's cancelled context
    EXPECT_EQ(cache->usage().prefixes, 1u);  // the box alone: the blend stored nothing

    // The same input on the same cache afterwards builds as on a fresh one.
    gate->hold = false;
    // This run starts with the box already stored by the cancelled one, while the fresh run
    // computes everything. Equal reports show that the interrupted run left nothing harmful in the
    // cache.
    const BuildOutput again = build_model(cache, spec, loader, [] { return false; });
    const BuildOutput fresh =
        build_model(EngineCache::create(EngineCache::standard_budget, holding_blend(gate)), spec,
                    loader, [] { return false; });
    ASSERT_EQ(failure_of(again), "(built)");
    ASSERT_EQ(failure_of(fresh), "(built)");
    EXPECT_EQ(std::get<BuildOutput::Built>(again.result).report,
              std::get<BuildOutput::Built>(fresh.result).report);
}

TEST_F(Runs, ABuildWithANewCacheBuildsAsOnTheSharedOne) {
    loader.outlines.emplace("square", square_outline());
    const json::Value spec =
        parse("{" + ids + R"("steps":[)" +
              step("p", "add", profile("square"), at(0, 0, 0), R"("feature":0)") + "]}");
    const BuildOutput own = build_with_new_cache(spec, loader, [] { return false; });
    ASSERT_EQ(failure_of(own), "(built)");
    // Area 10 × 10 times height 2, compared exactly.
    EXPECT_EQ(std::get<BuildOutput::Built>(own.result).report.volume, 200.0);
    auto shared = EngineCache::create(EngineCache::standard_budget);
    const BuildOutput again = build_model(shared, spec, loader, [] { return false; });
    ASSERT_EQ(failure_of(again), "(built)");
    EXPECT_EQ(std::get<BuildOutput::Built>(again.result).report,
              std::get<BuildOutput::Built>(own.result).report);
    // The two builds use separate caches, and each asks for the outline and its version, so the
    // pair appears twice.
    EXPECT_EQ(loader.calls(), (std::vector<std::string>{"outline:square", "version:square",
                                                        "outline:square", "version:square"}));
}

// A plate with 900 holes: its cut is one long pairwise Boolean (about a second on this
// machine), far longer than the 5 ms between two of the caller's cancel checks.
std::string plate_with_holes() {
    // The centres run from -43.5 to -43.5 + 3 × 29 = 43.5, inside a plate that is 100 wide. A
    // spacing of 3 with radius 1 leaves 1 between neighbouring holes, so they don't merge. The
    // cylinders are 20 high against a plate of 10.
    std::string holes;
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 30; ++j)
            holes += (holes.empty() ? "" : ",") + at(-43.5 + 3 * i, -43.5 + 3 * j, 5);
    return "{" + ids + R"("steps":[)" +
           step("plate", "add", box(100, 100, 10), at(0, 0, 5), R"("feature":0)") + "," +
           step("holes", "cut", R"({"kind":"cylinder","radius":1,"height":20,"segments":48})",
                holes, R"("feature":1)") +
           "]}";
}

// A cancel callback that asks to stop once a pairwise Boolean has started since it was made.
CancelCallback once_a_boolean_runs() {
    // The counter is shared by the whole process and isn't reset here, so the callback compares it
    // with the value at its creation. It therefore has to be made just before the run it is meant
    // to stop.
    const std::uint64_t start = solid::detail::boolean_pairs_started.load();
    return [start] { return solid::detail::boolean_pairs_started.load() > start; };
}

TEST_F(Runs, ACancelStopsALongBooleanInsteadOfLettingItFinishUnseen) {
    auto cache = EngineCache::create(EngineCache::standard_budget);
    const json::Value spec = parse(plate_with_holes());
    // The callback is created as an argument, so its starting count is taken before the build
    // begins.
    EXPECT_EQ(failure_of(build_model(cache, spec, loader, once_a_boolean_runs())),
              "Edit cancelled.");
    ASSERT_TRUE(wait_for_kernel_threads(0, std::chrono::minutes(2)));
    // The plate's prefix is stored; the cut, stopped by the context, stored nothing.
    EXPECT_EQ(cache->usage().prefixes, 1u);
}

TEST_F(Runs, FiftyQuickCancellationsLeaveNoThreadBehind) {
    auto cache = EngineCache::create(EngineCache::standard_budget);
    const json::Value spec = parse(plate_with_holes());
    std::size_t most = 0;
    for (int run = 0; run < 50; ++run) {
        // A new callback for each run. One made before the loop would already be true from the
        // second run on and cancel it before any work began.
        const CancelCallback boolean_started = once_a_boolean_runs();
        const BuildOutput out = build_model(cache, spec, loader, [&] {
            // The callback is also used as a sampling point, since it is called while the run is
            // in progress.
            most = std::max(most, kernel_threads_running());
            return boolean_started();
        });
        ASSERT_EQ(failure_of(out), "Edit cancelled.") << "run " << run;
    }
    // Read before the wait, so it shows how many threads were still stopping when the last run
    // returned.
    const std::size_t left = kernel_threads_running();
    ASSERT_TRUE(wait_for_kernel_threads(0, std::chrono::minutes(2)));
    // None of the 50 cuts ran to its end: each thread stopped at its cancelled context.
    EXPECT_EQ(cache->usage().prefixes, 1u);
    // If no cancelled thread ended before the loop did, they would pile up to 50. Staying below
    // that shows that some stopped while later runs were going.
    EXPECT_LT(most, 50u);
    // Recorded in the test report for information. These numbers don't affect the result.
    RecordProperty("most_threads_alive", static_cast<int>(most));
    RecordProperty("threads_alive_after_the_last_cancel", static_cast<int>(left));
}

// ---- concurrent runs -----------------------------------------------------------------------

TEST_F(Runs, ConcurrentRunsShareTheCacheAndTheLoader) {
    loader.models.emplace("cube", cube_model(10));
    loader.outlines.emplace("square", square_outline());
    auto cache = EngineCache::create(EngineCache::standard_budget);
    std::vector<json::Value> specs;
    // The model step is the same in all three and the square moves to x = 0, 3 and 6, so the runs
    // share their first step and differ in the second.
    for (int v = 0; v < 3; ++v)
        specs.push_back(parse(
            "{" + ids + R"("steps":[)" +
            step("m", "add", mesh("cube"), at(0, 0, 0), R"("feature":0)") + "," +
            step("p", "add", profile("square"), at(v * 3.0, 0, 10), R"("feature":1)") + "]}"));
    // Sized before the threads start, so each one writes to its own element without a lock and
    // without the vector moving.
    std::vector<std::string> results(6);
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([&, t] {
            // Six callers over three specs: callers 0 and 3 build the same one, as do 1 and 4, and
            // 2 and 5. Identical and differing runs therefore meet in the cache.
            const json::Value& spec = specs[t % 3];
            const std::string built =
                failure_of(build_model(cache, spec, loader, [] { return false; }));
            const std::string ghost =
                failure_of(evaluate_for_editor(cache, spec, 1, loader, [] { return false; }));
            results[t] = built + " " + ghost;
        });
    // All callers are joined before any result is read, and the checks are made on the test's own
    // thread.
    for (auto& caller : callers) caller.join();
    for (const auto& result : results) EXPECT_EQ(result, "(built) (built)");
}

}  // namespace
}  // namespace tl::kernel::tests

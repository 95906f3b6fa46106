// The agent tools' own cost beside the work they wrap. For a small, a medium and a
// 500,000-triangle model: the renderer's single 800 x 600 view (the anchor) and a whole
// render_view call timed back to back in each iteration, with the part that is the tool's own
// (base64 of the picture, the caption and the envelope) timed apart; get_model's and
// build_model's reply assembly (the recipe written, the reply JSON, the sheet's base64, the
// envelope) beside the view sheet; and a reply carrying a 400,000-byte recipe.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "ai/agent/design_view.hpp"
#include "ai/agent/tool_runner.hpp"
#include "geometry/notes.hpp"
#include "recipe/validate.hpp"
#include "render/view.hpp"
#include "render/view_sheet.hpp"
#include "tl-base/base64.hpp"

namespace {

using namespace quillmere;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Both results are dereferenced without a test, so the text must be valid JSON and a valid recipe;
// the callers pass only the two constants below.
recipe::Recipe recipe_of(std::string_view text) {
    return *recipe::parse_recipe(*tl::json::parse(text));
}

constexpr std::string_view small_recipe = R"({"version":3,"title":"Plate","features":[
  {"id":"plate","op":"add","at":[0,0,2],"shape":{"kind":"box","size":[40,30,4]}},
  {"id":"hole","op":"cut","at":[0,0,2],"shape":{"kind":"cylinder","radius":4,"height":6}}]})";
// Threads and patterns: tens of thousands of triangles.
constexpr std::string_view medium_recipe = R"({"version":3,"title":"Posts","features":[
  {"id":"base","op":"add","at":[0,0,3],"shape":{"kind":"box","size":[80,60,6]}},
  {"id":"posts","op":"add","at":[-30,-20,10],"pattern":{"kind":"grid","count":[4,3],"step":[20,20]},
   "shape":{"kind":"cylinder","radius":5,"height":10}},
  {"id":"threads","op":"cut","at":[-30,-20,10],"pattern":{"kind":"grid","count":[4,3],"step":[20,20]},
   "shape":{"kind":"thread","diameter":6,"length":12,"internal":true}}]})";

// A UV sphere of `rings` × `rings` quads: 2 × rings × (rings − 1) triangles.
tl::model::ModelDoc sphere_model(std::uint32_t rings) {
    // Every one of the rings + 1 latitudes stores a full row of vertices, the poles included, so
    // vertex (i, j) is at index i × rings + j. With 500 rings that makes 250,500 vertices and
    // 499,000 triangles.
    tl::model::Mesh mesh;
    const double r = 40;
    for (std::uint32_t i = 0; i <= rings; ++i) {
        // The angle runs from 0 to π inclusive, which takes z from 80 down to 0: the sphere stands
        // on the plane z = 0.
        const double v = M_PI * i / rings;
        for (std::uint32_t j = 0; j < rings; ++j) {
            // j stops short of a full turn, so no column is stored twice; the modulo in the
            // triangle loop closes the seam instead.
            const double u = 2 * M_PI * j / rings;
            mesh.vertices.push_back({static_cast<float>(r * std::sin(v) * std::cos(u)),
                                     static_cast<float>(r * std::sin(v) * std::sin(u)),
                                     static_cast<float>(r + r * std::cos(v))});
        }
    }
    for (std::uint32_t i = 0; i < rings; ++i)
        for (std::uint32_t j = 0; j < rings; ++j) {
            // a and b are neighbours on row i, c and d the points under them on row i + 1. For 500
            // rings, i = 1 and j = 499: a = 999, b wraps to 500, c = 1499, d = 1000.
            const std::uint32_t a = i * rings + j, b = i * rings + (j + 1) % rings;
            const std::uint32_t c = a + rings, d = b + rings;
            // On the first row a and b both lie on the pole, and on the last row c and d do. The
            // triangle that would have no area is left out there, hence rings − 1 in the count
            // above.
            if (i > 0) mesh.triangles.push_back({a, c, b});
            if (i + 1 < rings) mesh.triangles.push_back({b, c, d});
        }
    auto doc = tl::model::ModelDoc::from_mesh(std::move(mesh));
    // Each region needs one reference per triangle, so the list is sized from the region's own
    // mesh after from_mesh has made the regions.
    for (auto& region : doc.regions) region.feature_refs.assign(region.mesh.triangles.size(), 0);
    doc.features = {"plate"};
    return doc;
}

// The draft a tool call works on, in three sizes: 0 builds the small recipe, 1 the medium one, 2
// takes the generated sphere. The context keeps a raw pointer to the runtime member, so a Fixture
// must stay at one address; the runtime is declared first and so is destroyed after the context
// member.
struct Fixture {
    tl::runtime::Runtime runtime;
    std::shared_ptr<agent::ToolContext> context = std::make_shared<agent::ToolContext>();
    explicit Fixture(int size) {
        context->runtime = &runtime;
        context->engine_cache = tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget);
        context->asset_source =
            geometry::AssetSource("/nonexistent-assets", std::make_shared<geometry::AssetCache>());
        context->vision = true;
        // Size 2 also gets the small recipe, though its model is not built from it: replies for
        // the sphere pair a short recipe with a heavy model.
        context->state.draft_recipe = recipe_of(size == 1 ? medium_recipe : small_recipe);
        if (size == 2) {
            context->state.draft_model = sphere_model(500);
        } else {
            geometry::BuildInput input{context->state.draft_recipe, context->asset_source,
                                       context->engine_cache, [] { return false; }};
            // The build runs to its end here, outside all timing. Only this branch sets a report,
            // so size 2 has none.
            auto built = runtime.block_on(geometry::build_recipe(runtime, std::move(input)));
            context->state.draft_model = built->model;
            context->state.report = built->report;
        }
    }
};

// Makes each fixture on first use and keeps it until the process ends, so repeated calls and both
// benchmarks that take a size share one build. Whatever a benchmark changes in the context is
// still there for the next one. The size must be 0, 1 or 2, and there is no lock for calls from
// several threads.
Fixture& fixture(int size) {
    static Fixture* fixtures[3] = {};
    if (!fixtures[size]) fixtures[size] = new Fixture(size);
    return *fixtures[size];
}

void RenderView(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    const auto& model = *f.context->state.draft_model;
    render::ViewOptions options;
    // The tool below gets an empty argument object and picks its own view, so the comparison is
    // only as close as the match between that view and these options.
    options.direction = {0.95, -1.35, 1.05};
    options.captions = {"ISO"};
    const auto arguments = *tl::json::parse("{}");
    double anchor = 0, tool = 0, own = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto view = render::render_view(model, options);
        anchor += ms_since(start);
        benchmark::DoNotOptimize(view.png.data());

        start = Clock::now();
        // The context outlives the iteration, so without this reset the count of renders would add
        // up from one call to the next and from one run to the next.
        f.context->state.renders_used = 0;
        auto envelope = f.runtime.block_on(
            agent::run_agent_tool(f.context, agent::ToolKind::render_view, arguments));
        tool += ms_since(start);
        benchmark::DoNotOptimize(envelope);

        // Works on the picture the anchor has just made, so no rendering falls inside this span.
        start = Clock::now();
        auto reply = agent::picture_result(
            fmt::format("{}\nRenders left this turn: {}.", "caption", 23),
            tl::base64_encode(view.png), "A rendered view of the model");
        auto text = tl::json::write(reply);
        own += ms_since(start);
        benchmark::DoNotOptimize(text.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["triangles"] = static_cast<double>(model.triangle_count());
    state.counters["anchor_ms"] = anchor / n;
    state.counters["tool_ms"] = tool / n;
    state.counters["own_ms"] = own / n;
    // The ratio of the sums, which equals the ratio of the means: 2 ms of own work beside a 50 ms
    // anchor gives 4. The difference below can come out negative when the two renders vary by more
    // than the tool adds.
    state.counters["own_pct_of_anchor"] = 100 * own / anchor;
    state.counters["tool_minus_anchor_pct"] = 100 * (tool - anchor) / anchor;
}
// The time column covers all three spans of an iteration together; the counters tell them apart.
// Real time is used because the calling thread's CPU time would miss work done on other threads.
BENCHMARK(RenderView)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// get_model's and build_model's own part: the reply written around the sheet's picture.
void ReplyAssembly(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    const auto& model = *f.context->state.draft_model;
    double anchor = 0, own = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto sheet = render::render_view_sheet(model);
        anchor += ms_since(start);

        start = Clock::now();
        agent::AgentSheet picture{tl::base64_encode(sheet.png), sheet.grid_step};
        auto reply = tl::json::Value::object();
        // False for the sphere, whose reply therefore has no measurements and no feature bounds.
        if (f.context->state.report) {
            auto summary = geometry::report_summary(*f.context->state.report);
            reply.add("measurements", std::move(summary));
            reply.add("featureBounds",
                      agent::bounds_to_value(agent::bounds_from_report(*f.context->state.report)));
        }
        auto text = tl::json::write(agent::tool_result(
            agent::reply_with_recipe(f.context->state.draft_recipe, reply), true, picture));
        own += ms_since(start);
        benchmark::DoNotOptimize(text.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sheet_anchor_ms"] = anchor / n;
    state.counters["own_ms"] = own / n;
    state.counters["own_pct_of_anchor"] = 100 * own / anchor;
}
BENCHMARK(ReplyAssembly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// A get_model reply carrying a recipe of about 400,000 bytes, both ways in each iteration: as
// a value tree written, wrapped and written again (the way it was first built, the baseline),
// and as the tools now answer it, the recipe written once as text into the reply.
void ReplyWithLargeRecipe(benchmark::State& state) {
    std::string features;
    // The size is tested before each feature is added, so the text ends at most one feature past
    // 396,000 bytes. Boxes 4 wide at steps of 5 leave a gap between neighbours.
    for (int i = 0; features.size() < 396'000; ++i) {
        if (i > 0) features += ",";
        features += fmt::format(
            R"({{"id":"part{}","name":"Part number {}","op":"add","at":[{}, 0, 5],"shape":{{"kind":"box","size":[4,4,10]}}}})",
            i, i, i * 5);
    }
    const auto value = *tl::json::parse(R"({"version":3,"title":"Big","features":[)" + features + "]}");
    auto recipe = recipe::read_recipe(value);
    // Measured on the recipe as it is written back, not on the text above, since that is what the
    // replies carry.
    const std::size_t bytes = tl::json::write(recipe->serialize()).size();
    double serialize = 0, reply_text = 0, envelope_text = 0, streamed_total = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto reply = tl::json::Value::object();
        reply.add("recipe", recipe->serialize());
        reply.add("built", false);
        serialize += ms_since(start);
        start = Clock::now();
        auto envelope = agent::tool_result(reply, true, std::nullopt);
        reply_text += ms_since(start);
        start = Clock::now();
        auto text = tl::json::write(envelope);
        envelope_text += ms_since(start);
        benchmark::DoNotOptimize(text.data());

        start = Clock::now();
        auto rest = tl::json::Value::object();
        rest.add("built", false);
        auto streamed = agent::tool_result(agent::reply_with_recipe(*recipe, rest), true, std::nullopt);
        auto streamed_text = tl::json::write(streamed);
        streamed_total += ms_since(start);
        // Checks that both ways give the same bytes, or their times would not be comparable. It
        // runs after the last timer is read, so it adds to the benchmark's time column but to none
        // of the counters.
        if (streamed_text != text) state.SkipWithError("the streamed reply differs from the tree's");
        benchmark::DoNotOptimize(streamed_text.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["recipe_bytes"] = static_cast<double>(bytes);
    state.counters["tree_serialize_ms"] = serialize / n;
    state.counters["tree_reply_text_ms"] = reply_text / n;
    state.counters["tree_envelope_text_ms"] = envelope_text / n;
    state.counters["tree_total_ms"] = (serialize + reply_text + envelope_text) / n;
    state.counters["streamed_total_ms"] = streamed_total / n;
}
BENCHMARK(ReplyWithLargeRecipe)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

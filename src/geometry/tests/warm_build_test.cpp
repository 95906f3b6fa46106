// A run of edits built one after the other on one solid cache, as a drag builds its previews,
// against each edit built alone on a fresh cache: the model's bytes, the report and the
// refusals are the same. The edits move one parameter or another, change which parameter a
// feature follows, reuse steps the cache holds and break one object of two.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "geometry/build.hpp"
#include "geometry/notes.hpp"
#include "recipe/validate.hpp"
#include "tl-base/json.hpp"

namespace quillmere::geometry {
namespace {

// A box with a cavity and a notch, and a lid of three steps in a group: two objects, so that
// they are evaluated side by side.
std::string recipe_text(double width, double depth, double fit, const std::string& cavity_x,
                        bool hollow_all = false) {
    const std::string hollow = hollow_all
        ? R"j("at":[0,0,3],"shape":{"kind":"box","size":["width + 10","depth + 10",20]})j"
        : R"j("at":[0,0,4.5],"shape":{"kind":"box","size":["width - 7 - 2 * fit","depth - 7 - 2 * fit",5]})j";
    return R"j({"title":"Box","parameters":[)j"
           R"j({"id":"width","label":"Width","min":20,"max":200,"step":1,"value":)j" +
           std::to_string(width) + R"j(},)j"
           R"j({"id":"depth","label":"Depth","min":20,"max":200,"step":1,"value":)j" +
           std::to_string(depth) + R"j(},)j"
           R"j({"id":"fit","label":"Fit","min":0,"max":1,"step":0.05,"value":)j" +
           std::to_string(fit) + R"j(}],)j"
           R"j("features":[)j"
           R"j({"id":"box","op":"add","at":["-(width / 2 + 5)",0,10],)j"
           R"j("shape":{"kind":"box","size":["width","depth",20],"corners":4}},)j"
           R"j({"id":"cavity","op":"cut","at":["-(width / 2 + 5)",0,12],)j"
           R"j("shape":{"kind":"box","size":[")j" + cavity_x + R"j(","depth - 4",20],"corners":2}},)j"
           R"j({"id":"notch","op":"cut","at":["-(width / 2 + 5)","-depth / 2",20],"rotate":[90,0,0],)j"
           R"j("shape":{"kind":"cylinder","radius":5,"height":6}},)j"
           R"j({"id":"lid","op":"add","object":true,"at":["width / 2 + 5",0,0],)j"
           R"j("shape":{"kind":"group","features":[)j"
           R"j({"id":"top","op":"add","at":[0,0,1],)j"
           R"j("shape":{"kind":"box","size":["width","depth",2],"corners":4}},)j"
           R"j({"id":"lip","op":"add","at":[0,0,4],)j"
           R"j("shape":{"kind":"box","size":["width - 4 - 2 * fit","depth - 4 - 2 * fit",4]}},)j"
           R"j({"id":"hollow","op":"cut",)j" + hollow + "}"
           R"j(]}}]})j";
}

struct Edit {
    const char* name;
    std::string recipe;
};

recipe::Recipe recipe_of(const std::string& text) {
    auto document = tl::json::parse(text);
    EXPECT_TRUE(document);
    auto read = recipe::parse_recipe(*document);
    EXPECT_TRUE(read) << read.error();
    return read ? std::move(*read) : recipe::Recipe{};
}

// The model as a set: per region its object, filament and each triangle's corners with its
// feature and paint, the triangles sorted and each turned to start at its least corner. Two
// builds of one recipe may number vertices and order triangles apart (the solids' ids follow
// the order in which threads made them), never more.
std::string canonical(const tl::model::ModelDoc& model) {
    std::vector<std::string> regions;
    for (const auto& region : model.regions) {
        std::vector<std::string> triangles;
        for (std::size_t t = 0; t < region.mesh.triangles.size(); ++t) {
            std::array<std::string, 3> corners;
            for (int c = 0; c < 3; ++c) {
                const auto& v = region.mesh.vertices[region.mesh.triangles[t][c]];
                corners[c] = fmt::format("{},{},{}", v[0], v[1], v[2]);
            }
            const auto least = std::min_element(corners.begin(), corners.end()) - corners.begin();
            std::string text;
            for (int c = 0; c < 3; ++c) text += corners[(least + c) % 3] + ";";
            text += fmt::format(" f{}", region.feature_refs.at(t));
            if (region.paint) text += fmt::format(" p{}", region.paint->at(t));
            triangles.push_back(std::move(text));
        }
        std::sort(triangles.begin(), triangles.end());
        std::string text = fmt::format("region {} {}:", region.object, region.filament);
        for (const auto& t : triangles) text += "\n" + t;
        regions.push_back(std::move(text));
    }
    std::sort(regions.begin(), regions.end());
    std::string all;
    for (const auto& feature : model.features) all += feature + " ";
    for (const auto& r : regions) all += "\n" + r;
    return all;
}

// The model and the report, or the refusal.
std::string outcome(tl::runtime::Runtime& runtime, const std::string& text,
                    const std::shared_ptr<tl::kernel::EngineCache>& cache) {
    BuildInput input{recipe_of(text), AssetSource("/nonexistent", std::make_shared<AssetCache>()),
                     cache, [] { return false; }};
    auto built = runtime.block_on(build_recipe(runtime, std::move(input)));
    if (!built) return "refused: " + built.error();
    return tl::json::write(report_summary(built->report)) + "\n" + canonical(built->model);
}

TEST(WarmBuilds, EachEditBuildsAsItWouldOnAFreshCache) {
    const std::string width = "width - 4";
    const std::vector<Edit> edits = {
        {"first build", recipe_text(60, 40, 0.2, width)},
        {"width moved, both objects follow", recipe_text(61, 40, 0.2, width)},
        {"width moved again", recipe_text(62, 40, 0.2, width)},
        {"only the lid's fit moved", recipe_text(62, 40, 0.4, width)},
        {"the cavity follows depth instead of width", recipe_text(62, 40, 0.4, "depth - 4")},
        {"depth moved, the cavity now with it", recipe_text(62, 45, 0.4, "depth - 4")},
        {"the cavity back on width", recipe_text(62, 45, 0.4, width)},
        {"the lid's hollow takes all of it: the second object refused",
         recipe_text(62, 45, 0.4, width, true)},
        {"the lid mended", recipe_text(62, 45, 0.4, width)},
        {"back to the first build, every step in the cache", recipe_text(60, 40, 0.2, width)},
    };
    tl::runtime::Runtime runtime;
    const auto warm = tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget);
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        const std::string on_warm = outcome(runtime, edit.recipe, warm);
        const std::string on_fresh = outcome(
            runtime, edit.recipe,
            tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget));
        // Compared as a whole, reported by where they part (the bytes are long).
        const auto parted = std::mismatch(on_warm.begin(), on_warm.end(), on_fresh.begin(),
                                          on_fresh.end());
        EXPECT_TRUE(on_warm == on_fresh)
            << "sizes " << on_warm.size() << " and " << on_fresh.size() << ", parting at byte "
            << (parted.first - on_warm.begin());
        const bool refused = std::string(edit.name).find("refused") != std::string::npos;
        EXPECT_EQ(on_warm.rfind("refused: ", 0) == 0, refused) << on_warm.substr(0, 200);
    }
}

}  // namespace
}  // namespace quillmere::geometry

// quillmere-build [--one-by-one] RECIPE.json MODEL.bin: one recipe built as the application
// builds it, for tests and benchmarks. Exit 0 with the report on standard output; 1 with the
// sentence on standard error. `--one-by-one` evaluates one Boolean a step, as builds did before
// runs of steps were batched, so that a benchmark can time both in one run.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "geometry/build.hpp"
#include "projects/files.hpp"
#include "recipe/validate.hpp"
#include "report_text.hpp"
#include "tl-base/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmere;

int fail(const std::string& sentence) {
    std::cerr << sentence << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool one_by_one = argc == 4 && std::string_view(argv[1]) == "--one-by-one";
    if (argc != 3 && !one_by_one)
        return fail("usage: quillmere-build [--one-by-one] RECIPE.json MODEL.bin");
    const fs::path recipe_path = argv[argc - 2];
    const fs::path model_path = argv[argc - 1];

    auto text = projects::read_file_limited(recipe_path, projects::json_file_cap);
    if (!text) return fail(text.error());
    auto document = tl::json::parse(*text);
    if (!document) return fail(document.error().with_position());
    auto recipe = recipe::parse_recipe(*document);
    if (!recipe) return fail(recipe.error());

    tl::runtime::Runtime runtime;
    fs::path folder = fs::absolute(recipe_path).parent_path();
    geometry::BuildInput input{
        std::move(*recipe),
        geometry::AssetSource(std::move(folder), std::make_shared<geometry::AssetCache>()),
        tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget),
        [] { return false; }};
    input.options.step_runs = !one_by_one;
    const geometry::BuildResult built =
        runtime.block_on(geometry::build_recipe(runtime, std::move(input)));
    if (!built) return fail(built.error());

    auto bytes = built->model.encode();
    if (!bytes) return fail(bytes.error());
    auto saved = projects::save_file_atomically(
        fs::absolute(model_path),
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!saved) return fail(saved.error());
    std::cout << report_text(built->report) << "\n";
    return 0;
}

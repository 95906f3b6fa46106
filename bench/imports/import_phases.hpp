// One file imported as the import command imports it, phase by phase: reading, selecting the
// objects, preparing (every part repaired), storing the assets and building the new design
// (a fresh engine cache, as a newly imported design has).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "geometry/build.hpp"
#include "imports/parts.hpp"
#include "imports/prepare.hpp"
#include "imports/reading.hpp"
#include "imports/selection.hpp"
#include "projects/assets.hpp"
#include "projects/files.hpp"

namespace quillmere::bench {

struct ImportPhases {
    double read = 0, select = 0, prepare = 0, store = 0, build = 0;  // seconds
    std::uint64_t triangles_read = 0;                                // over every part as read
    std::uint64_t triangles_built = 0;                               // of the built model
    // Of the repaired parts' meshes (vertex and triangle bytes): equal digests, equal repairs.
    std::uint64_t digest = 0;
};

// `projects` is a project store in a scratch folder; each call makes a project in it.
inline std::expected<ImportPhases, std::string> import_phases(const std::filesystem::path& file,
                                                              projects::ProjectStore& projects,
                                                              tl::runtime::Runtime& runtime) {
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };
    ImportPhases out;
    const auto t0 = Clock::now();
    auto loaded = imports::read_model_file(file);
    const auto t1 = Clock::now();
    if (!loaded) return std::unexpected(loaded.error());
    for (const auto& object : loaded->model.objects)
        for (const auto& part : object.parts) out.triangles_read += part.mesh.triangles.size();
    auto selected = imports::select_import_objects(std::move(loaded->model), std::nullopt);
    const auto t2 = Clock::now();
    if (!selected) return std::unexpected(selected.error());
    auto prepared = imports::prepare_import(
        std::move(*selected), [](const imports::ImportProgressReport&) {}, [] { return false; });
    const auto t3 = Clock::now();
    if (!prepared) return std::unexpected(prepared.error());
    out.digest = 14695981039346656037ull;
    auto mix = [&](const void* data, std::size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < bytes; ++i) out.digest = (out.digest ^ p[i]) * 1099511628211ull;
    };
    for (const auto& part : prepared->parts)
        for (const auto& region : part.model.regions) {
            mix(region.mesh.vertices.data(),
                region.mesh.vertices.size() * sizeof(region.mesh.vertices[0]));
            mix(region.mesh.triangles.data(),
                region.mesh.triangles.size() * sizeof(region.mesh.triangles[0]));
        }
    const std::string project = projects::new_identifier();
    auto assets = imports::name_import_parts(*prepared, file.filename().string());
    std::vector<std::string> ids;
    for (std::size_t k = 0; k < assets.size(); ++k) {
        auto stored =
            projects::store_imported_model(projects, project, assets[k], prepared->parts[k].model);
        if (!stored) return std::unexpected(stored.error());
        ids.push_back(stored->id);
    }
    const auto t4 = Clock::now();
    auto recipe = imports::import_parts_recipe(*prepared, file.stem().string(), ids);
    if (!recipe) return std::unexpected(recipe.error());
    auto folder = projects::assets_dir(projects, project);
    if (!folder) return std::unexpected(folder.error());
    geometry::BuildInput input{
        std::move(*recipe),
        geometry::AssetSource(*folder, std::make_shared<geometry::AssetCache>()),
        tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget),
        [] { return false; }};
    auto built = runtime.block_on(geometry::build_recipe(runtime, std::move(input)));
    const auto t5 = Clock::now();
    if (!built) return std::unexpected(built.error());
    out.triangles_built = built->model.triangle_count();
    out.read = seconds(t0, t1);
    out.select = seconds(t1, t2);
    out.prepare = seconds(t2, t3);
    out.store = seconds(t3, t4);
    out.build = seconds(t4, t5);
    return out;
}

}  // namespace quillmere::bench

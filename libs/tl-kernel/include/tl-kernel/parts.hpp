// The way between triangle meshes and solids: model regions and imported parts welded into
// solids or part meshes, solids read back into meshes, and shape solids marked with a fresh
// source id so that every triangle of a finished model can be traced to its feature.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "tl-kernel/assets.hpp"
#include "tl-kernel/values.hpp"
#include "tl-model/mesh.hpp"
#include "tl-model/model.hpp"
#include "tl-solid/solid.hpp"

namespace tl::kernel {

// ---- welding -------------------------------------------------------------------------------

// Positions keyed by their three f32 bit patterns, -0 taken as +0.
struct WeldKeyHash {
    std::size_t operator()(const std::array<std::uint32_t, 3>& key) const;
};
using WeldMap = std::unordered_map<std::array<std::uint32_t, 3>, std::size_t, WeldKeyHash>;

// For every vertex in order, the index of its position in `welded`, appending positions met
// for the first time. Only bitwise-equal positions (up to the sign of zero) meet.
std::vector<std::size_t> weld_vertices(std::span<const model::Vertex> vertices, WeldMap& map,
                                       std::vector<std::array<double, 3>>& welded);

// ---- model regions as solids -----------------------------------------------------------------

// A region's mesh checked ("the imported model is damaged: {check's sentence}"), welded, its
// collapsed triangles dropped and made a solid ("the imported model is not a closed solid").
[[nodiscard]] std::expected<solid::Solid, std::string> part_solid(const model::Mesh& mesh);
// The solid's exported positions (narrowed to f32) and triangles.
model::Mesh solid_to_mesh(const solid::Solid& solid);

// ---- tools ---------------------------------------------------------------------------------

// The solid as a tool under one fresh source id, not painted. Evaluates the solid.
[[nodiscard]] std::expected<FeatureTool, std::string> mark_tool(const solid::Solid& solid);

// One imported part welded, its collapsed triangles dropped and the rest grouped into runs by
// paint filament (unpainted first, then ascending; stable). A paint index past `paint_table`
// counts as unpainted.
[[nodiscard]] std::expected<PartMesh, std::string> imported_part_mesh(
    const ImportedPart& part, const std::optional<std::vector<std::uint16_t>>& paint_table);

}  // namespace tl::kernel

// Wavefront OBJ with its material libraries: read into objects of coloured, welded parts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tl-formats/imported.hpp"
#include "tl-model/color.hpp"
#include "tl-model/mesh.hpp"

namespace tl::formats {

inline constexpr std::size_t max_obj_bytes = 400'000'000;
inline constexpr std::size_t max_obj_vertices = 12'000'000;
inline constexpr std::size_t max_obj_triangles = 4'000'000;
inline constexpr std::size_t max_mtl_bytes = 67'108'864;
// Ear-clipping work per file, counted in ring sizes; what is left over is fanned.
inline constexpr std::uint64_t obj_ear_budget = 50'000'000;

// Gives the bytes of a material library named exactly as the OBJ text names it, or nothing.
// Called on the reader's thread, once per library name and, for a name that fails, once per
// word of it.
using MtlLoader = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view name)>;

// ---- reading ---------------------------------------------------------------------------------

// Reads an OBJ file and the material libraries it names. Faces are triangulated (a fan for convex
// polygons, ear clipping otherwise, under a per-file work budget); colours come from the
// materials' diffuse colours or the vertex colours, weighted by area and merged to at most 32;
// groups of one object that share vertices form one part; each part is welded. Refuses at the
// first bad line with one sentence naming its line number; the size, vertex and triangle limits
// are checked while reading. Material problems never refuse the file: they give placeholder
// colours and a note. Nothing but `loader` is called; no state is kept.
[[nodiscard]] std::expected<ImportedModel, std::string> read_obj(std::span<const std::uint8_t> bytes, const MtlLoader& loader);

// ---- what reading gathers, for the assembly ---------------------------------------------------

struct ObjFace {
    std::uint32_t first_corner = 0;  // position in ObjContent::corners
    std::uint32_t corner_count = 0;
    std::uint32_t group = 0;  // position in ObjContent::groups
    std::optional<std::uint32_t> material;  // position in ObjContent::material_names
};

struct ObjGroup {
    std::string name;
    std::uint32_t object = 0;  // position in ObjContent::objects
};

struct ObjMaterial {
    std::optional<tl::model::Rgb> color;
    bool missing = false;  // no loaded library defines it; `color` is then a placeholder
    std::optional<std::uint32_t> definition;  // order of definition across the libraries
    bool textured = false;
};

struct ObjTriangle {
    std::array<std::uint32_t, 3> vertices{};
    double area = 0.0;
    std::uint32_t face = 0;
};

struct ObjContent {
    std::vector<tl::model::Vertex> vertices;
    // Absent until the first vertex with a finite colour; then one entry per vertex.
    std::optional<std::vector<std::optional<std::array<float, 3>>>> vertex_colors;
    std::vector<std::uint32_t> corners;
    std::vector<ObjFace> faces;
    std::vector<std::string> objects;
    std::vector<ObjGroup> groups;
    std::vector<std::string> material_names;
    std::vector<ObjMaterial> materials;  // one per material name
    std::vector<std::string> missing_libraries;
    std::vector<ObjTriangle> triangles;  // in face order
    std::vector<double> face_areas;  // per face
};

struct ObjAssembly {
    std::vector<tl::model::Filament> palette;
    std::vector<ImportedObject> objects;  // those that received a part
    std::vector<std::string> notes;
};

// The palette, the objects with their welded parts, and the notes on missing materials,
// textures, merged colours and collapsed parts, in that order. Cannot fail. Costs one pass over
// the triangles and corners plus a pairwise colour merge over at most 256 entries.
ObjAssembly assemble_obj_model(const ObjContent& content);

}  // namespace tl::formats

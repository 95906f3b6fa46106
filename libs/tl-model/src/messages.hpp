// The sentences the model checks and the binary reader give the user, each written once.
#pragma once

#include <string_view>

namespace tl::model::msg {

// ModelDoc::validate
inline constexpr std::string_view filament_count = "A model needs 1 to 32 filaments.";
inline constexpr std::string_view filament_id = "Every filament needs its own id.";
// Filled with the filament's id and the colour text it holds.
inline constexpr std::string_view filament_color = "Filament `{}` has an invalid color `{}`; use #RRGGBB.";
inline constexpr std::string_view object_count = "A model needs 1 to 64 objects.";
inline constexpr std::string_view feature_count = "The model lists too many features.";
inline constexpr std::string_view no_geometry = "The model has no geometry.";
inline constexpr std::string_view region_count = "The model has too many color regions.";
inline constexpr std::string_view region_reference =
    "A region refers to a missing object or filament.";
inline constexpr std::string_view region_solid = "A region has no solid.";
inline constexpr std::string_view feature_refs = "A region has invalid feature references.";
inline constexpr std::string_view paint = "A region has invalid paint.";
inline constexpr std::string_view model_totals =
    "The model has more than 500000 triangles; lower segment counts or blend detail.";

// Mesh::check
inline constexpr std::string_view mesh_size =
    "The mesh has more than 500000 triangles or 1500000 vertices.";
inline constexpr std::string_view coordinate = "The mesh has an invalid coordinate.";
inline constexpr std::string_view triangle = "The mesh has an invalid triangle.";

// ModelDoc::decode
inline constexpr std::string_view too_large = "The model is too large.";
inline constexpr std::string_view unrecognized = "Unrecognized model data.";
inline constexpr std::string_view header_damaged = "The model header is damaged.";
// "The model header is damaged: " followed by the reader's description and position.
inline constexpr std::string_view header_damaged_prefix = "The model header is damaged: ";
inline constexpr std::string_view region_list = "The model has no geometry or too many regions.";
inline constexpr std::string_view declared_counts =
    "The model has more than 500000 triangles or 1500000 vertices.";
inline constexpr std::string_view incomplete = "The model data is incomplete.";
inline constexpr std::string_view trailing = "The model data has unexpected trailing bytes.";
inline constexpr std::string_view unrecognized_mesh = "Unrecognized model mesh.";
inline constexpr std::string_view mesh_counts = "Invalid mesh counts.";

// ModelDoc::encode: a document whose bytes could not be read back is refused instead of saved.
inline constexpr std::string_view header_too_large = "The model header is too large to save.";
inline constexpr std::string_view text_not_utf8 =
    "The model has a name or id that is not valid text and cannot be saved.";

}  // namespace tl::model::msg

// What the halves of the 3MF reader hand each other: the package with its byte budget, the
// parsed model parts, the per-call counters, the slicer part settings and the read objects.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tl-formats/threemf.hpp"
#include "tl-formats/zip_reader.hpp"
#include "tl-model/color.hpp"
#include "tl-model/mesh.hpp"

namespace tl::formats::threemf {

inline constexpr std::uint32_t no_id = 0xFFFF'FFFFu;

inline const std::string too_large = "This 3MF is too large to import (more than 1.5 GB unpacked).";
std::string too_many_triangles();
std::string too_many_vertices();

// ---- package ------------------------------------------------------------------------------------
struct Package {
    ZipReader zip;
    std::unordered_map<std::string, std::size_t> index;  // normalised name to entry
    std::uint64_t budget = max_3mf_unpacked;
    bool budget_out = false;

    std::optional<std::size_t> find(std::string_view name) const;
};

// Reads up to buffer.size() bytes of an entry within the package's budget; 0 at the end. Past
// the budget it tries one more byte: none is the end, one marks the budget as run out and fails.
class BudgetStream {
public:
    BudgetStream(ZipEntryStream stream, Package& package) : stream_(std::move(stream)), package_(package) {}
    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer);

private:
    ZipEntryStream stream_;
    Package& package_;
};

// The whole part, capped at 64 MiB; none when the package has no such part.
std::expected<std::optional<std::string>, std::string> read_package_part(Package& package,
                                                                        std::string_view name);

// ---- model parts -------------------------------------------------------------------------------
// Three rows of (a, b, c, t): output coordinate r is a x + b y + c z + t.
struct Transform {
    std::array<std::array<double, 4>, 3> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    bool is_identity() const { return *this == Transform{}; }
    friend bool operator==(const Transform&, const Transform&) = default;
};
Transform compose_transform(const Transform& a, const Transform& b);
Transform read_transform(std::string_view text);
// The same, with none for a text that is not twelve finite numbers.
std::optional<Transform> parse_transform(std::string_view text);

struct ReadMesh {
    std::vector<tl::model::Vertex> vertices;
    std::vector<tl::model::Triangle> triangles;
    std::optional<std::vector<std::uint16_t>> paint;
    std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> properties;
    std::optional<std::uint32_t> pid;
    std::optional<std::uint32_t> pindex;
    // Filled once the model part has been read.
    std::optional<std::uint32_t> object_colour;
    std::optional<std::vector<std::uint32_t>> colours;
};

// A component or a build item.
struct Reference {
    std::optional<std::string> path;  // unescaped, present when not blank
    Transform transform;
    std::uint32_t object_id = no_id;
    bool printable = true;
};

struct ResourceObject {
    std::uint32_t id = no_id;
    std::optional<std::string> name;
    std::uint8_t type = 0;  // 0 model, 1 other, 2 anything else
    std::optional<std::uint32_t> pid;
    std::optional<std::uint32_t> pindex;
    std::optional<ReadMesh> mesh;
    std::vector<Reference> components;
};

enum class GroupKind : std::uint8_t { base, color, multi, composite, texture };

struct PropertyGroup {
    GroupKind kind = GroupKind::base;
    std::uint32_t id = no_id;
    std::vector<std::string> names;                        // base
    std::vector<std::optional<tl::model::Rgb>> colours;    // base, color
    std::vector<std::uint32_t> pids;                       // multi
    std::vector<std::vector<std::uint32_t>> pindices;      // multi
    std::uint32_t matid = no_id;                           // composite
    std::vector<std::uint32_t> matindices;                 // composite
    std::vector<std::vector<double>> values;               // composite
};

struct ModelPart {
    UnitScale unit;
    std::string unknown_unit;  // the unit's text when it is not in the table
    std::map<std::uint32_t, ResourceObject> objects;
    std::vector<Reference> items;
    std::vector<std::pair<std::string, std::string>> metadata;
    std::unordered_map<std::uint32_t, PropertyGroup> groups;
    bool has_textures = false;
};

struct CollectedColour {
    tl::model::Rgb rgb;
    std::optional<std::string> name;
    friend bool operator==(const CollectedColour&, const CollectedColour&) = default;
};

// Counters of one call; they only grow.
struct Counters {
    std::uint64_t vertices_read = 0;
    std::uint64_t triangles_read = 0;
    std::uint64_t triangles_placed = 0;
    std::uint64_t visits = 0;
    std::uint64_t parts_added = 0;
    // Not-printable items, non-model items, modifiers, supports, non-model components.
    std::array<std::uint64_t, 5> skipped{};
    // Transforms that were not twelve finite numbers, read as the identity.
    std::uint64_t invalid_transforms = 0;
};

struct ModelParts {
    Package package;
    std::string main;
    std::unordered_map<std::string, ModelPart> parts;
    std::vector<CollectedColour> colours;
    Counters counters;
};

// The size, entry and name checks and the index; the main model part's normalised name.
std::expected<Package, std::string> open_package(std::span<const std::uint8_t> bytes);
std::expected<std::string, std::string> find_main_part(Package& package);

// Streams one model part into its parsed form, its colour keys resolved into `colours`.
std::expected<ModelPart, std::string> read_model_part(Package& package, std::size_t entry, const std::string& name,
                                                      Counters& counters, std::vector<CollectedColour>& colours);

std::expected<ModelParts, std::string> read_3mf_model_parts(std::span<const std::uint8_t> bytes);

// An attribute's value as XML reads it; an unknown reference gives nothing in its place.
std::string attribute_text(std::string_view raw);
// Splits at white space (Unicode when the text is UTF-8, else ASCII).
std::vector<std::string_view> split_words(std::string_view text);

// ---- slicer part settings ----------------------------------------------------------------------
struct SettingsPart {
    std::optional<std::string> name;
    std::optional<std::uint32_t> id;
    std::optional<std::uint32_t> extruder;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    PartKind kind = PartKind::part;
};
struct SettingsObject {
    std::optional<std::string> name;
    std::optional<std::uint32_t> extruder;
    std::vector<SettingsPart> parts;
};
struct Plate {
    std::optional<std::uint32_t> id;
    std::vector<std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>> instances;
};
struct SlicerSettings {
    std::map<std::uint32_t, SettingsObject> objects;
    std::vector<Plate> plates;
    bool read = false;  // a settings file was read to its end without error
};

MadeBy recognise_application(const ModelPart& main, const Package& package);
// Appends the malformed-settings note to `notes` when the file is not well-formed.
std::expected<SlicerSettings, std::string> read_slicer_settings(Package& package,
                                                                std::vector<std::string>& notes);
std::optional<std::uint32_t> plate_of(const SlicerSettings& settings, std::uint32_t object_id,
                                      std::uint32_t instance);
SlicerSettings parse_slicer_settings(std::string_view text, bool& malformed);

// ---- objects and parts --------------------------------------------------------------------------
struct PartMesh {
    tl::model::Mesh mesh;
    std::optional<std::vector<std::uint16_t>> paint;
    std::optional<std::vector<std::uint32_t>> colours;
    std::optional<std::uint32_t> object_colour;
};

struct ReadPart {
    std::string name;
    PartMesh mesh;
    std::optional<std::uint32_t> part_extruder;
    std::optional<std::uint32_t> object_extruder;
    bool negative = false;
};

struct ReadObject {
    std::string name;
    std::vector<ReadPart> parts;
    std::optional<std::uint32_t> plate;
};

using PartMap = std::unordered_map<std::string, ModelPart>;

std::expected<const ResourceObject*, std::string> find_object(const PartMap& parts, const std::string& path,
                                                             std::uint32_t id);
// The meshes an object places, with their accumulated transforms; walked with an explicit stack.
[[nodiscard]] std::expected<void, std::string> flatten_components(
    const PartMap& parts, Counters& counters, const std::string& path, std::uint32_t id,
    const Transform& transform, std::vector<std::pair<const ReadMesh*, Transform>>& out);
// `range` is (first, last), inclusive. With `last_use` the mesh is placed for the last time:
// its lists are taken over instead of copied, and it is left empty.
std::expected<PartMesh, std::string> build_part_mesh(const ReadMesh& mesh,
                                                     std::optional<std::pair<std::uint32_t, std::uint32_t>> range,
                                                     const Transform& transform, Counters& counters,
                                                     ReadMesh* last_use = nullptr);
// What placing a mesh involves whatever the transform: the vertices its triangles use and the
// triangles that survive the checks a transform cannot change (repeated corners, two corners at
// one position stay so under any transform). Worked out once for a mesh placed many times, as
// repeated components are, so each placing only transforms and copies.
struct PreparedMesh {
    std::vector<std::uint32_t> used;                 // vertices of surviving triangles, in order
    std::vector<std::uint32_t> unused;               // used only by dropped triangles: range-checked
    std::vector<tl::model::Triangle> triangles;      // survivors, corners as indices into `used`
    std::vector<std::uint32_t> source;               // each survivor's triangle in the mesh
};
PreparedMesh prepare_mesh(const ReadMesh& mesh);
// The same part as build_part_mesh gives for the whole mesh, from its prepared form.
std::expected<PartMesh, std::string> place_prepared_mesh(const ReadMesh& mesh, const PreparedMesh& prepared,
                                                         const Transform& transform, Counters& counters);
void add_part(std::vector<ReadPart>& parts, Counters& counters, const SettingsPart* settings,
              const std::optional<std::string>& fallback_name, const std::string& default_name,
              std::optional<std::uint32_t> object_extruder, PartMesh mesh);
std::vector<std::string> skipped_items_notes(const std::array<std::uint64_t, 5>& skipped);

// ---- colours -----------------------------------------------------------------------------------
struct FilamentSetting {
    std::optional<std::string> type;
    std::optional<std::vector<std::pair<std::uint32_t, double>>> mix;
    std::optional<tl::model::Rgb> colour;
};

std::optional<std::vector<tl::model::Filament>> read_palette_record(std::string_view bytes);
std::optional<std::vector<FilamentSetting>> read_bambu_settings(std::string_view bytes);
std::optional<std::vector<FilamentSetting>> read_prusa_settings(std::string_view bytes);

struct Coloured {
    std::vector<tl::model::Filament> palette;
    std::vector<ImportedObject> objects;
};
Coloured slicer_colour_rule(std::vector<ReadObject> objects,
                            const std::optional<std::vector<tl::model::Filament>>& record,
                            const std::optional<std::vector<FilamentSetting>>& settings,
                            std::vector<std::string>& notes);
Coloured fallback_colour_rule(std::vector<tl::model::Filament> palette, std::vector<ReadObject> objects,
                              const std::vector<CollectedColour>& colours, std::vector<std::string>& notes);
// Placeholder colour p, cycling after the twelfth.
std::string_view placeholder_colour(std::size_t p);

}  // namespace tl::formats::threemf

// The one entry point of print analysis: a model document and its print settings in, per object
// and for the whole model the volume, bodies, overhang, thin-wall and bed areas, layers,
// filament use with purge and a print time, a per-triangle overlay, and the warning sentences.
//
// `analyze` takes no store and no runtime: the page's command and the agent's print check call
// it alike, each with its own cancel check. Lengths in mm, areas mm², volumes mm³, weights g,
// times s, densities g/cm³; Z is up.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tl-analysis/cancel.hpp"
#include "tl-analysis/estimate.hpp"
#include "tl-analysis/layers.hpp"
#include "tl-analysis/mesh.hpp"
#include "tl-analysis/settings.hpp"
#include "tl-model/model.hpp"

namespace tl::analysis {

struct FilamentUse {
    std::string filament;  // the palette entry's id
    double volume = 0;
    double grams = 0;
    double meters = 0;
    double purgeGrams = 0;
};

struct Summary {
    double volume = 0;
    double overhangArea = 0;
    double thinWallArea = 0;
    std::optional<double> minThickness;
    std::uint32_t bodies = 0;
    std::uint32_t floatingBodies = 0;
    double bedContactArea = 0;
    double height = 0;
    std::uint32_t layers = 0;
    std::vector<FilamentUse> filaments;
    std::uint32_t colorChanges = 0;
    std::uint32_t colorChangeLayers = 0;
    double purgeGrams = 0;
    double printTime = 0;
};

struct PrintAnalysis {
    Summary total;
    // Per document region, per triangle in the region's order: the overhang byte (0 none, 1 at
    // the overhang angle to 255 straight down) and the wall thickness (+inf where unmeasured).
    std::vector<std::vector<std::uint8_t>> overhang;
    std::vector<std::vector<float>> thickness;
    std::vector<Summary> objects;  // one per document object, in document order
    std::vector<std::string> warnings;
};

// What the driver keeps of an analysed object until the totals are made.
struct ObjectAnalysis {
    Summary summary;
    std::vector<LayerRecord> records;
    std::vector<double> filament_volumes;  // mm³ per palette entry
    double largest_layer_area = 0;
    std::uint16_t thinnest_feature = 0xFFFF;
    std::uint16_t overhang_feature = 0xFFFF;
};

struct TriangleClass {
    std::uint8_t overhang = 0;
    std::uint8_t bed_contact = 0;
};

// ---- the analysis ------------------------------------------------------------------------
// Checks the settings, then the document, and analyses every object in turn (one object's mesh
// and lists in memory at a time). `cancel` is asked only on the calling thread: before each
// object, between the chunks of the contact and thickness passes, after the thickness pass,
// after the body count, between the runs of the layer passes (layers.hpp), between the blocks
// of the estimates' records (estimate.hpp) and after the last object; a yes gives "Analysis
// cancelled." and nothing partial. `names`, when given, are the names the user knows the
// document's features by (see object_warnings in warnings.hpp).
[[nodiscard]] std::expected<PrintAnalysis, std::string> analyze(
    const model::ModelDoc& document, const PrintSettings& settings, const CancelCheck& cancel,
    std::optional<std::span<const std::string>> names = std::nullopt);

// ---- its steps, apart for the tests and the tools ----------------------------------------
// The layer heights every object is sliced with: those asked for, coarsened so that the tallest
// object needs no more than about 50,000 layers.
LayerPlan layer_plan(const model::ModelDoc& document, const PrintSettings& settings);

// The reported layer count of an object of height h at the requested heights (can exceed the
// plan's 50,000); saturates at the largest 32-bit count.
std::uint32_t reported_layers(double height, const PrintSettings& settings);

// `bed_level` is the mesh's lowest z plus bedTolerance; `sin_angle` the sine of overhangAngle.
TriangleClass classify_triangle(const MeshTriangle& triangle, bool contact, double bed_level,
                                double sin_angle, double overhang_angle);

// g/cm³ of a material name from `densities` (trimmed, ASCII case-insensitive, then by its
// leading run of letters), or none.
std::optional<double> material_density(const PrintSettings& settings, const std::string& name);
// The density a palette entry prints with: its material's, else defaultMaterial's, else 1.24.
double filament_density(const PrintSettings& settings, const model::Filament& filament);

// The filament walls and shells put behind one triangle of wall thickness `wall`.
double shell_volume(const MeshTriangle& triangle, bool contact, float wall,
                    const PrintSettings& settings);

// One row per palette entry with filament or purge volume above 0, and the summary's purge
// weight (the sum over every entry).
std::vector<FilamentUse> filament_use_rows(const model::ModelDoc& document,
                                           const PrintSettings& settings,
                                           const std::vector<double>& volumes,
                                           const std::vector<double>& purge);
double purge_grams(const model::ModelDoc& document, const PrintSettings& settings,
                   const std::vector<double>& purge);

}  // namespace tl::analysis

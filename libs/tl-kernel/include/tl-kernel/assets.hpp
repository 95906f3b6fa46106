// The imported assets a kernel run reads: models (meshes with optional paint) and flat
// outlines, as the application's asset loader hands them over, with their fingerprints.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tl-model/mesh.hpp"

namespace tl::kernel {

// One part of an imported model: a mesh and, when painted, one paint index per triangle
// (0xFFFF: unpainted).
struct ImportedPart {
    model::Mesh mesh;
    std::optional<std::vector<std::uint16_t>> paint;
};

// An imported model asset: its parts in order.
struct ImportedModel {
    std::vector<ImportedPart> parts;
};

enum class FillRule : std::uint8_t { EvenOdd = 0, NonZero = 1 };

// A flat outline in millimetres: closed rings of [x, y] points (the closing point not
// repeated) under a fill rule. The rings are taken as they come; their winding matters only
// through the fill rule.
struct Outline {
    std::vector<std::vector<std::pair<double, double>>> rings;
    FillRule fill = FillRule::EvenOdd;

    // ((min x, min y), (max x, max y)) over every point of every ring; none when no ring has a
    // point. A NaN coordinate never replaces a number.
    std::optional<std::pair<std::pair<double, double>, std::pair<double, double>>> bounds() const;
    // The points of all rings.
    std::size_t point_count() const;
};

// An asset as loaded for one run, with the fingerprint its cache keys use. The handle is shared
// and never changed, so its identity stands for its content within a process.
template <class Asset>
struct LoadedAsset {
    std::shared_ptr<const Asset> asset;
    std::uint64_t fingerprint = 0;
};

// The assets of one run by name (names compare as bytes).
struct LoadedAssets {
    std::map<std::string, LoadedAsset<ImportedModel>, std::less<>> models;
    std::map<std::string, LoadedAsset<Outline>, std::less<>> outlines;
};

// ---- fingerprints --------------------------------------------------------------------------
//
// Content fingerprints are SipHash-1-3 under all-zero keys: deterministic across processes, so
// equal content always gives an equal fingerprint.

// The fingerprint of an asset whose loader reports the content version `version`: the bytes
// "version", 0xFF, then the version (u64, little-endian).
std::uint64_t version_fingerprint(std::uint64_t version);
// A hash of the whole content: every part's vertices, triangles and paint, each list led by its
// length (absent paint differs from empty paint). Linear in the model's size.
std::uint64_t content_fingerprint(const ImportedModel& model);
// Every ring's points and the fill rule, each list led by its length.
std::uint64_t content_fingerprint(const Outline& outline);

}  // namespace tl::kernel

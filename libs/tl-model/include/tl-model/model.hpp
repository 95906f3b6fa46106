// The model document: the one form in which a built model travels and is stored. The kernel
// builds it, the project store keeps its bytes, and the formats, exports, analysis, the agent and
// the page read them back. A document is a list of regions, each one object's triangles in one
// filament, with the palette, the objects and the feature ids the regions name by position.
//
// The binary form ("TL02": a JSON header, then every region's arrays) is exact to the byte so
// that an independent reader, such as the page's worker, decodes what `encode` writes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tl-model/color.hpp"
#include "tl-model/limits.hpp"
#include "tl-model/mesh.hpp"

namespace tl::model {

// One palette entry.
struct Filament {
    std::string id;     // unique within the palette
    std::string name;   // shown to the user
    std::string color;  // "#RRGGBB"
    std::optional<std::string> material;

    // The default filament: id "main", name "Main", color "#D28F61", no material.
    static Filament main();
    // The colour of `color`, or that of the default filament (210, 143, 97) when it cannot be
    // read.
    Rgb rgb() const;

    friend bool operator==(const Filament&, const Filament&) = default;
};

// One print object.
struct ObjectInfo {
    std::string name;
    friend bool operator==(const ObjectInfo&, const ObjectInfo&) = default;
};

// One object's triangles in one filament.
struct ModelRegion {
    std::uint16_t object = 0;    // position in ModelDoc::objects
    std::uint16_t filament = 0;  // position in ModelDoc::palette
    Mesh mesh;
    // Per triangle: position in ModelDoc::features, or no_index.
    std::vector<std::uint16_t> feature_refs;
    // Per triangle when present: position in ModelDoc::palette of a painted filament, or
    // no_index where the triangle shows the region's filament.
    std::optional<std::vector<std::uint16_t>> paint;

    friend bool operator==(const ModelRegion&, const ModelRegion&) = default;
};

// The document. A plain value owning all its lists; the records hold no limits of their own,
// `validate` judges them.
struct ModelDoc {
    std::vector<Filament> palette;
    std::vector<ObjectInfo> objects;
    std::vector<std::string> features;
    std::vector<ModelRegion> regions;

    // ---- construction --------------------------------------------------------------------
    // A one-region document around `mesh`: the default filament, one object "Model", no
    // feature ids, every feature reference no_index, no paint. The mesh is not checked.
    static ModelDoc from_mesh(Mesh mesh);

    // ---- binary form ---------------------------------------------------------------------
    // Writes the "TL02" form, reserving the output once and writing each array in one pass.
    // Feature reference and paint lists are written with exactly one entry per triangle:
    // missing entries as no_index, extra ones dropped. Nothing else is checked, except that
    // the output must read back: a header over max_header_bytes, or a text that is not valid
    // UTF-8, is refused with a sentence rather than written.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode() const;
    // Reads the "TL02" form or the older single-mesh "TL01" form and validates the result.
    // Sizes and declared counts are checked before anything is allocated, so untrusted bytes
    // cost at most the header's parse and the arrays the limits allow. A failure is one
    // sentence for the user and leaves nothing behind.
    [[nodiscard]] static std::expected<ModelDoc, std::string> decode(std::span<const std::uint8_t> bytes);

    // ---- checking ------------------------------------------------------------------------
    // Every limit and reference: palette, ids and colours, objects, feature ids, regions, each
    // region's references, triangle minimum, mesh, feature references and paint, and the
    // model's totals. Returns the first failure as the user's sentence. One pass over the
    // data; allocates nothing but the message.
    [[nodiscard]] std::expected<void, std::string> validate() const;

    // ---- measures ------------------------------------------------------------------------
    std::uint64_t vertex_count() const;
    std::uint64_t triangle_count() const;
    // Bounds over every region with vertices (Mesh::bounds's rule); none when there is none.
    std::optional<Bounds> bounds() const;

    friend bool operator==(const ModelDoc&, const ModelDoc&) = default;
};

}  // namespace tl::model

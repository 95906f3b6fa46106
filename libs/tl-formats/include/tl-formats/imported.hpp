// What every mesh reader returns: the file's print objects, each made of coloured parts, the
// shared palette those colours index, the notes for the user and the application that wrote the
// file. Plain data owned by value; the import pipeline rewrites it in place and consumes it.
//
// Not to be confused with tl::kernel::ImportedModel, the stored parts of a model asset as a build
// loads them: keep the namespace explicit where both are in view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tl-model/mesh.hpp"
#include "tl-model/model.hpp"

namespace tl::formats {

// The application that wrote a file, as far as its reader could tell. One byte.
enum class MadeBy : std::uint8_t {
    quillmere = 0,
    bambu_studio = 1,
    orca_slicer = 2,
    prusa_slicer = 3,
    unknown = 4,
};

// Stands in a part's paint for "this triangle takes the part's colour".
inline constexpr std::uint16_t unpainted = 0xFFFF;
// The most palette entries any reader returns; further colours are mapped onto these.
inline constexpr std::size_t max_palette = 32;

struct ImportedPart {
    // As the reader leaves it; may be empty or blank.
    std::string name;
    // In the file's winding. Not yet a valid model-document mesh: it may be open, hold unused
    // or duplicate vertices, or exceed the document's coordinate range.
    tl::model::Mesh mesh;
    // One entry per triangle when present: a palette index, or `unpainted`. Never all
    // `unpainted`: then it is absent.
    std::optional<std::vector<std::uint16_t>> paint;
    // The part's own colour as a palette index; absent when the file gives it none.
    std::optional<std::uint16_t> filament;
    // Cut away from the object's other parts instead of adding material.
    bool negative = false;

    friend bool operator==(const ImportedPart&, const ImportedPart&) = default;
};

struct ImportedObject {
    std::string name;
    std::vector<ImportedPart> parts;
    // The build plate the object stands on, for files that have plates.
    std::optional<std::uint32_t> plate;

    friend bool operator==(const ImportedObject&, const ImportedObject&) = default;
};

struct ImportedModel {
    // At most `max_palette` entries; may be empty.
    std::vector<tl::model::Filament> palette;
    // At least one in every successful read.
    std::vector<ImportedObject> objects;
    // Finished sentences, in the order reading produced them.
    std::vector<std::string> notes;
    // Positions in `notes` of the notes that the import's screens tell apart by their case:
    // those about the file's units, and among them those that find the model so small that it
    // was probably saved in other units.
    std::vector<std::size_t> unit_notes;
    std::vector<std::size_t> small_notes;
    MadeBy made_by = MadeBy::unknown;

    friend bool operator==(const ImportedModel&, const ImportedModel&) = default;
};

}  // namespace tl::formats

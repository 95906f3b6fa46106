// The 3MF writer, in two flavours: the vendor flavour that Bambu Studio and OrcaSlicer read
// (extruder numbers in a slicer settings part, per-triangle paint codes) and the standard
// flavour (a base-materials group with per-object and per-triangle property indices). The
// building blocks below are public because the Bambu Studio project writer assembles its own
// package from them and depends on their exact output.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tl-formats/zip_writer.hpp"
#include "tl-model/model.hpp"

namespace tl::formats {

// ---- the package ---------------------------------------------------------------------------

// The package of a validated `model` (its failure sentence is returned unchanged): content
// types, relationships, the model part, the slicer settings part (vendor flavour only), the
// palette metadata part and, when given, the thumbnail stored as it is. Equal inputs give equal
// bytes: fixed entry time 1980-01-01 00:00:00, mode 0644, deflate level 3 (".png" stored).
// Coordinates are written as stored: millimetres, Z up, identity transforms. The model part
// streams into the compressor through a 128 KiB buffer.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> write_3mf(
    const tl::model::ModelDoc& model, std::string_view title,
    std::optional<std::span<const std::uint8_t>> thumbnail, bool standard_colors);

// ---- building blocks -----------------------------------------------------------------------

// One model object's regions with the 3MF ids of their mesh objects, and the id of the object's
// component object.
struct ObjectGroup {
    std::vector<std::pair<std::size_t, std::uint32_t>> regions;  // region index, mesh object id
    std::size_t object = 0;
    std::uint32_t id = 0;
    friend bool operator==(const ObjectGroup&, const ObjectGroup&) = default;
};

// The groups of the objects that own regions, in object order. One counter from `first_id`:
// a group's regions take consecutive ids, then the group the next one.
std::vector<ObjectGroup> group_regions_by_object(const tl::model::ModelDoc& model,
                                                 std::uint32_t first_id);

// The text safe in XML attribute values and content: tab, line feed and carriage return as
// character references, the five markup characters as entities, other controls below U+0020
// and U+FFFE, U+FFFF dropped.
std::string xml_escape(std::string_view text);
// The same, appended to `out` (no copy of the input when nothing needs escaping).
void append_xml_escaped(std::string& out, std::string_view text);

// The paint code Bambu Studio reads for filament number `n` (from 1): "4", "8", "0C", …, "EC",
// "0FC", …; "" for 0.
std::string paint_color_code(std::uint32_t n);

// The compact JSON of the palette metadata part: {"generator":"Quillmere","palette":[{id,
// name, color[, material]}…]}.
std::string palette_metadata_json(std::span<const tl::model::Filament> palette);

// The text of "Metadata/model_settings.config"; `extruders` holds one number per filament
// index, `extra` is written as it is before the closing tag.
std::string write_model_settings_config(const tl::model::ModelDoc& model,
                                        std::span<const ObjectGroup> groups,
                                        std::span<const std::uint32_t> extruders,
                                        std::string_view extra);

// "Could not write the 3MF: {}" with the zip writer's error text.
std::string zip_error_text(std::string_view zip_error);

// Starts part `name` (deflate level 3, or stored for a name ending in ".png"; fixed time and
// mode) and writes `bytes` into it. A failure is zip_error_text's sentence.
[[nodiscard]] std::expected<void, std::string> start_zip_part(ZipWriter& zip, std::string_view name,
                                                std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<void, std::string> start_zip_part(ZipWriter& zip, std::string_view name,
                                                std::string_view text);

// XML text on its way into a started zip part: handed over whenever it reaches 64 KiB at a line's
// end, and at `flush`.
class XmlOutput {
  public:
    explicit XmlOutput(ZipWriter& zip);
    std::string& text() { return text_; }
    // Hands the text over once it holds 65,536 bytes or more.
    [[nodiscard]] std::expected<void, std::string> maybe_flush();
    [[nodiscard]] std::expected<void, std::string> flush();

  private:
    ZipWriter& zip_;
    std::string text_;
};

// One region as a mesh object (indent 2). `extra` follows the id as it is (with its own
// leading space, or empty). With `extruders` the triangles carry vendor paint codes; without,
// the object and its painted triangles carry standard property indices into group 1. Fails
// only when the output fails.
[[nodiscard]] std::expected<void, std::string> write_mesh_object(
    XmlOutput& out, const tl::model::ModelDoc& model, std::size_t region, std::uint32_t id,
    std::string_view extra, std::optional<std::span<const std::uint32_t>> extruders);

// A whole vendor-flavoured model part of one object group (its (region, id) list), written into
// the part `zip` has started; each mesh carries a p:UUID derived from `object_number` and its
// position. Returns the zip writer's failure.
[[nodiscard]] std::expected<void, std::string> write_bambu_model_part(
    ZipWriter& zip, const tl::model::ModelDoc& model,
    std::span<const std::pair<std::size_t, std::uint32_t>> regions, std::uint32_t object_number,
    std::span<const std::uint32_t> extruders);

}  // namespace tl::formats

// The 3MF package of a built model in either flavour, from the building blocks.
#include <fmt/format.h>

#include "tl-formats/threemf_write.hpp"

namespace tl::formats {

namespace {

constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Three unit rows and a zero offset: the meshes stay at the coordinates they have in the model.
constexpr std::string_view identity = "1 0 0 0 1 0 0 0 1 0 0 0";

// A package has to declare a content type for the extensions it holds. The two flags must
// therefore agree with the parts that write_3mf adds later.
std::string content_types(bool vendor, bool thumbnail) {
    std::string out(declaration);
    out +=
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
        " <Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
        " <Default Extension=\"model\" "
        "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>\n"
        " <Default Extension=\"json\" ContentType=\"application/json\"/>\n";
    if (vendor) out += " <Default Extension=\"config\" ContentType=\"application/xml\"/>\n";
    if (thumbnail) out += " <Default Extension=\"png\" ContentType=\"image/png\"/>\n";
    out += "</Types>\n";
    return out;
}

// A reader finds the model through this part. The targets carry a leading slash, but otherwise
// have to match the entry names given to the zip writer.
std::string relationships(bool thumbnail) {
    std::string out(declaration);
    out +=
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
        " <Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
        "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>\n";
    if (thumbnail)
        out +=
            " <Relationship Target=\"/Metadata/thumbnail.png\" Id=\"rel1\" "
            "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
            "thumbnail\"/>\n";
    out += "</Relationships>\n";
    return out;
}

// Writes the meshes, then one object per group that joins its meshes as components, then the build
// list. Errors come back as bare zip texts, unlike those of start_zip_part, and write_3mf adds the
// wording for the user.
[[nodiscard]] std::expected<void, std::string> write_model_part(
    ZipWriter& zip, const tl::model::ModelDoc& model, std::string_view title,
    std::span<const ObjectGroup> groups, std::span<const std::uint32_t> extruders, bool standard) {
    if (auto started = zip.start_entry("3D/3dmodel.model", {.method = ZipMethod::deflate,
                                                            .level = 3});
        !started)
        return std::unexpected(started.error());
    // The output goes to whichever entry is open, so the entry has to be started first. `text`
    // refers to the same buffer that write_mesh_object fills and flushes.
    XmlOutput out(zip);
    std::string& text = out.text();
    text += declaration;
    text +=
        "<model unit=\"millimeter\" xml:lang=\"en-US\" "
        "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
        " <metadata name=\"Title\">";
    append_xml_escaped(text, title);
    text += "</metadata>\n <metadata name=\"Application\">Quillmere</metadata>\n <resources>\n";
    // This list takes resource id 1, which write_mesh_object refers to as pid. The bases must stay
    // in palette order, because a mesh names its material by filament index.
    if (standard) {
        text += "  <basematerials id=\"1\">\n";
        for (const auto& filament : model.palette) {
            text += "   <base name=\"";
            append_xml_escaped(text, filament.name);
            // The added FF is the alpha byte: fully opaque.
            text += "\" displaycolor=\"" + tl::model::color_hex(filament.rgb()) + "FF\"/>\n";
        }
        text += "  </basematerials>\n";
    }
    // Without a list write_mesh_object marks colours with material references; with one it writes
    // paint codes.
    const std::optional<std::span<const std::uint32_t>> paint_list =
        standard ? std::nullopt : std::optional(extruders);
    for (const auto& group : groups) {
        // Meshes come before the group object, so that its components refer to objects already
        // defined.
        for (const auto& [region, id] : group.regions)
            if (auto written = write_mesh_object(out, model, region, id, "", paint_list); !written)
                return written;
        fmt::format_to(std::back_inserter(text), "  <object id=\"{}\" type=\"model\" name=\"",
                       group.id);
        append_xml_escaped(text, model.objects[group.object].name);
        text += "\">\n   <components>\n";
        for (const auto& [region, id] : group.regions)
            fmt::format_to(std::back_inserter(text),
                           "    <component objectid=\"{}\" transform=\"{}\"/>\n", id, identity);
        text += "   </components>\n  </object>\n";
    }
    text += " </resources>\n <build>\n";
    // The build list names the groups and not their meshes, which would otherwise be placed a
    // second time.
    for (const auto& group : groups)
        fmt::format_to(std::back_inserter(text),
                       "  <item objectid=\"{}\" transform=\"{}\" printable=\"1\"/>\n", group.id,
                       identity);
    text += " </build>\n</model>\n";
    // Whatever was added since the last flush is still in the buffer, and without this call the
    // end of the part would be lost.
    return out.flush();
}

}  // namespace

// Builds the package in memory. The standard flavour keeps its colours in a material list inside
// the model; the other one uses paint codes and a settings part. A failure in any step returns its
// message and no bytes.
std::expected<std::vector<std::uint8_t>, std::string> write_3mf(
    const tl::model::ModelDoc& model, std::string_view title,
    std::optional<std::span<const std::uint8_t>> thumbnail, bool standard_colors) {
    // The writers below look up the palette by a region's filament without a check of their own,
    // so nothing is written for a model that fails here.
    if (auto valid = model.validate(); !valid) return std::unexpected(valid.error());
    const bool vendor = !standard_colors;
    // Ids start at 2 in the standard flavour because the material list already holds id 1.
    const auto groups = group_regions_by_object(model, standard_colors ? 2 : 1);
    // Extruders count from 1, so filament 0 prints with extruder 1. That leaves 0 for "no
    // extruder", the value extruder_of gives for a filament outside the list.
    std::vector<std::uint32_t> extruders(model.palette.size());
    for (std::size_t f = 0; f < extruders.size(); ++f)
        extruders[f] = static_cast<std::uint32_t>(f + 1);

    // The figure follows the model's size: 100,000 triangles without a thumbnail give 800,000 +
    // 65,536 = 865,536.
    ZipWriter zip(8 * model.triangle_count() + 65536 + (thumbnail ? thumbnail->size() : 0));
    if (auto done = start_zip_part(zip, "[Content_Types].xml",
                                   content_types(vendor, thumbnail.has_value()));
        !done)
        return std::unexpected(done.error());
    if (auto done = start_zip_part(zip, "_rels/.rels", relationships(thumbnail.has_value()));
        !done)
        return std::unexpected(done.error());
    // This error is still bare and needs zip_error_text; those from start_zip_part already carry
    // it.
    if (auto done = write_model_part(zip, model, title, groups, extruders, standard_colors); !done)
        return std::unexpected(zip_error_text(done.error()));
    if (vendor) {
        if (auto done = start_zip_part(zip, "Metadata/model_settings.config",
                                       write_model_settings_config(model, groups, extruders, ""));
            !done)
            return std::unexpected(done.error());
    }
    // Our own palette part, under the name our 3MF reader looks for.
    if (auto done = start_zip_part(zip, "Metadata/tinkerloom.json",
                                   palette_metadata_json(model.palette));
        !done)
        return std::unexpected(done.error());
    // content_types and relationships were given the same condition, so the picture is declared
    // exactly when it is written.
    if (thumbnail) {
        if (auto done = start_zip_part(zip, "Metadata/thumbnail.png", *thumbnail); !done)
            return std::unexpected(done.error());
    }
    // Using up the writer ends the package, so no part can be added after this.
    auto bytes = std::move(zip).finish();
    if (!bytes) return std::unexpected(zip_error_text(bytes.error()));
    return std::move(*bytes);
}

}  // namespace tl::formats

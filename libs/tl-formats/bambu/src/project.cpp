// The project package: the checks in their order, then the entries in theirs.
#include "tl-formats/bambu/project.hpp"

#include <array>

#include <fmt/format.h>

#include "tl-formats/bambu/flush.hpp"
#include "tl-formats/bambu/plate.hpp"
#include "tl-formats/bambu/presets.hpp"
#include "tl-formats/bambu/project_settings.hpp"
#include "tl-formats/coordinate_text.hpp"

namespace tl::formats::bambu {

namespace {

constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view relationships_open =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n";
constexpr std::string_view model_relation =
    "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";
constexpr std::string_view thumbnail_relation =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";
constexpr std::string_view cover_relation =
    "http://schemas.bambulab.com/package/2021/cover-thumbnail-middle";
// The relationships, the plate block and the archive entry all use this one name, so the
// references and the stored picture can't drift apart.
constexpr std::string_view plate_picture = "Metadata/plate_1.png";
constexpr std::size_t archive_headroom = 262'144;

// Numbers start at 1, so group index 0 is stored as object_1.model. The name has no leading slash,
// as suits a zip entry; the places that refer to it inside XML add the slash themselves.
std::string object_part_name(std::size_t number) {
    return fmt::format("3D/Objects/object_{}.model", number);
}

template <class T>
std::expected<T, std::string> found_preset(const BambuInstallation& installation, PresetKind kind,
                                           std::string_view name,
                                           Lookup<T> lookup) {
    // Turns the two ways a lookup can come back without a preset into one error text, so callers
    // test once. The lookup was taken by value, which is why its content can be moved out.
    if (!lookup) return std::unexpected(lookup.error());
    if (!*lookup) return std::unexpected(missing_preset_message(installation, kind, name));
    return std::move(**lookup);
}

}  // namespace

std::string project_content_types() {
    std::string out(declaration);
    // Package parts get their content type from their extension here. Adding a part with a new
    // extension to the archive needs a matching line in this list.
    out +=
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
        " <Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
        " <Default Extension=\"model\" "
        "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>\n"
        " <Default Extension=\"png\" ContentType=\"image/png\"/>\n"
        " <Default Extension=\"gcode\" ContentType=\"text/x.gcode\"/>\n"
        " <Default Extension=\"config\" ContentType=\"application/xml\"/>\n"
        " <Default Extension=\"json\" ContentType=\"application/json\"/>\n"
        "</Types>\n";
    return out;
}

std::string project_relationships(bool thumbnail) {
    std::string out(declaration);
    out += relationships_open;
    fmt::format_to(std::back_inserter(out),
                   " <Relationship Target=\"/3D/3dmodel.model\" Id=\"rel-1\" Type=\"{}\"/>\n",
                   model_relation);
    // Both relationships point at the same picture under different types. They may only be written
    // when the picture is stored as well, or they would name an entry that isn't in the archive.
    if (thumbnail) {
        fmt::format_to(std::back_inserter(out),
                       " <Relationship Target=\"/{}\" Id=\"rel-2\" Type=\"{}\"/>\n", plate_picture,
                       thumbnail_relation);
        fmt::format_to(std::back_inserter(out),
                       " <Relationship Target=\"/{}\" Id=\"rel-4\" Type=\"{}\"/>\n", plate_picture,
                       cover_relation);
    }
    out += "</Relationships>\n";
    return out;
}

std::string object_relationships(std::size_t groups) {
    std::string out(declaration);
    out += relationships_open;
    // With two groups this yields rel-1 for object_1.model and rel-2 for object_2.model. The count
    // must equal the number of object parts written, since each target has to exist.
    for (std::size_t n = 1; n <= groups; ++n)
        fmt::format_to(std::back_inserter(out),
                       " <Relationship Target=\"/{}\" Id=\"rel-{}\" Type=\"{}\"/>\n",
                       object_part_name(n), n, model_relation);
    out += "</Relationships>\n";
    return out;
}

std::string root_model_xml(const tl::model::ModelDoc& model, std::span<const ObjectGroup> groups,
                           std::span<const std::array<float, 3>> placements,
                           std::string_view version, std::string_view title) {
    std::string out(declaration);
    // The root part holds no meshes, only objects whose components point into other parts by path.
    // That is the 3MF production extension, and naming its prefix as required tells readers
    // without it that they can't load the file.
    out +=
        "<model unit=\"millimeter\" xml:lang=\"en-US\" "
        "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\" "
        "xmlns:BambuStudio=\"http://schemas.bambulab.com/package/2021\" "
        "xmlns:p=\"http://schemas.microsoft.com/3dmanufacturing/production/2015/06\" "
        "requiredextensions=\"p\">\n";
    fmt::format_to(std::back_inserter(out),
                   " <metadata name=\"Application\">BambuStudio-{}</metadata>\n", version);
    out += " <metadata name=\"BambuStudio:3mfVersion\">1</metadata>\n <metadata name=\"Title\">";
    // The title is free text, so a "<" or "&" in it would break the XML if it were written raw.
    // Object names below are escaped for the same reason.
    append_xml_escaped(out, title);
    out += "</metadata>\n <resources>\n";
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& group = groups[g];
        // The part number is the group's position plus one and is separate from group.id. It has
        // to agree with object_part_name(g + 1) in the writing loop, or the components would point
        // at another object's part.
        const std::size_t number = g + 1;
        fmt::format_to(std::back_inserter(out),
                       "  <object id=\"{}\" p:UUID=\"{:08x}-61cb-4c03-9d28-80fed5dfa1dc\" "
                       "type=\"model\" name=\"",
                       group.id, number);
        append_xml_escaped(out, model.objects[group.object].name);
        out += "\">\n   <components>\n";
        // The number and the region index form the first eight hex digits, so components get
        // different UUIDs: object 2, region 0 starts with 00020000 and region 1 with 00020001. The
        // object id is the second half of the region pair and refers to an object inside the part
        // named by the path.
        for (std::size_t k = 0; k < group.regions.size(); ++k)
            fmt::format_to(std::back_inserter(out),
                           "    <component p:path=\"/{}\" objectid=\"{}\" "
                           "p:UUID=\"{:04x}{:04x}-b206-40ff-9872-83e8017abed1\" "
                           "transform=\"1 0 0 0 1 0 0 0 1 0 0 0\"/>\n",
                           object_part_name(number), group.regions[k].second, number, k);
        out += "   </components>\n  </object>\n";
    }
    out += " </resources>\n <build p:UUID=\"2c7c17d8-22b5-4d84-8835-1976022ea369\">\n";
    // The loop ends with the shorter of the two lists, so a group without a placement stays a
    // resource but gets no build item.
    for (std::size_t g = 0; g < groups.size() && g < placements.size(); ++g) {
        // The transform is written up to the end of its identity 3x3 part. The three placement
        // values that follow complete its twelve numbers as the translation, so objects are moved
        // but never rotated or scaled.
        fmt::format_to(std::back_inserter(out),
                       "  <item objectid=\"{}\" p:UUID=\"{:08x}-b1ec-4553-aec9-835e5b724bb4\" "
                       "transform=\"1 0 0 0 1 0 0 0 1",
                       groups[g].id, groups[g].id);
        for (float value : placements[g]) {
            out += ' ';
            append_coordinate(out, value);
        }
        out += "\" printable=\"1\"/>\n";
    }
    out += " </build>\n</model>\n";
    return out;
}

std::string plate_block_xml(std::span<const ObjectGroup> groups, bool thumbnail) {
    std::string out =
        "  <plate>\n"
        "    <metadata key=\"plater_id\" value=\"1\"/>\n"
        "    <metadata key=\"plater_name\" value=\"\"/>\n"
        "    <metadata key=\"locked\" value=\"false\"/>\n"
        "    <metadata key=\"filament_map_mode\" value=\"Auto For Flush\"/>\n";
    if (thumbnail)
        fmt::format_to(std::back_inserter(out),
                       "    <metadata key=\"thumbnail_file\" value=\"{}\"/>\n", plate_picture);
    // Each group is listed as instance 0, matching its single build item. The identify_id values
    // run upwards from 100, so the third group gets 102.
    for (std::size_t i = 0; i < groups.size(); ++i)
        fmt::format_to(std::back_inserter(out),
                       "    <model_instance>\n"
                       "      <metadata key=\"object_id\" value=\"{}\"/>\n"
                       "      <metadata key=\"instance_id\" value=\"0\"/>\n"
                       "      <metadata key=\"identify_id\" value=\"{}\"/>\n"
                       "    </model_instance>\n",
                       groups[i].id, 100 + i);
    out += "  </plate>\n";
    return out;
}

std::string slice_info_config(std::string_view version) {
    std::string out(declaration);
    fmt::format_to(std::back_inserter(out),
                   "<config>\n"
                   "  <header>\n"
                   "    <header_item key=\"X-BBL-Client-Type\" value=\"slicer\"/>\n"
                   "    <header_item key=\"X-BBL-Client-Version\" value=\"{}\"/>\n"
                   "  </header>\n"
                   "</config>\n",
                   version);
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> write_bambu_studio_project(
    const tl::model::ModelDoc& model, const BambuProjectRequest& request) {
    // The steps below index into the palette and objects without checking bounds, so a model that
    // fails its own validation stops here.
    if (auto valid = model.validate(); !valid) return std::unexpected(valid.error());
    const BambuInstallation& installation = request.installation;
    const std::string version = installation.version().text();
    if (installation.version().major < 2)
        return std::unexpected(fmt::format(
            "Bambu Studio {} is too old for project export; update it, or export a 3MF for "
            "Bambu Studio instead.",
            version));
    // build_project_filaments throws when these sizes differ. Testing here first gives the user a
    // readable error instead of an exception.
    if (request.colors.size() != model.palette.size())
        return std::unexpected(
            fmt::format("Choose one Bambu Studio filament for each of the model's {} colors.",
                        model.palette.size()));
    // The printer is read twice on purpose: as a PrinterPreset with parsed bed and nozzle values,
    // and below as the merged map of raw settings. The plate layout and the project settings use
    // both.
    auto printer = printer_preset(installation, request.printer);
    if (!printer) return std::unexpected(printer.error());
    auto printer_map = found_preset(installation, PresetKind::Printer, request.printer,
                                    merged_preset(installation, PresetKind::Printer, request.printer));
    if (!printer_map) return std::unexpected(printer_map.error());
    auto process_map = found_preset(installation, PresetKind::Process, request.process,
                                    merged_preset(installation, PresetKind::Process, request.process));
    if (!process_map) return std::unexpected(process_map.error());
    // A preset can exist and still be only a base for others, so being found isn't enough.
    // Filament choices get the same test in build_project_filaments.
    if (auto base = check_instantiable(PresetKind::Printer, request.printer, **printer_map); !base)
        return std::unexpected(base.error());
    if (auto base = check_instantiable(PresetKind::Process, request.process, **process_map); !base)
        return std::unexpected(base.error());
    // This covers the pair of process and printer. Whether each filament fits the printer is
    // checked while the slots are built.
    auto fits = is_compatible_preset(installation, PresetKind::Process, request.process,
                                     request.printer);
    if (!fits) return std::unexpected(fits.error());
    if (!*fits)
        return std::unexpected(fmt::format("The process “{}” isn't made for the {}.",
                                           request.process, request.printer));
    auto filaments = build_project_filaments(model, installation, request.printer, request.colors,
                                             request.sublayers, **process_map);
    if (!filaments) return std::unexpected(filaments.error());

    std::vector<std::shared_ptr<const PresetMap>> presets;
    // The list follows slot order, so entry 0 belongs to slot 1. A mix contributes the preset of
    // its first component, which means the same pointer can appear more than once.
    for (const auto& filament : filaments->filaments) presets.push_back(filament.preset);
    const auto groups = group_regions_by_object(model, 1);
    std::vector<PlateGroup> plate;
    for (const auto& group : groups) {
        PlateGroup entry{group.object, {}};
        // The plate planner takes only region indexes, so the object ids are dropped here. They
        // stay in `groups`, which the XML writers use.
        for (const auto& [region, id] : group.regions) entry.regions.push_back(region);
        plate.push_back(std::move(entry));
    }
    const std::size_t used = used_filament_count(model.regions, *filaments);
    auto layout = plan_plate(model, plate, *printer, **printer_map, **process_map, presets, used);
    if (!layout) return std::unexpected(layout.error());

    const FlushData flush = load_flush_data(installation.folder() / "resources", installation.files());
    // The request borrows the printer, both maps, the filaments and the flush data by pointer. All
    // of them are locals of this function and outlive the call.
    const PresetMap settings = build_project_settings(
        {installation.version(), request.printer, request.process, &*printer, printer_map->get(),
         process_map->get(), &*filaments, layout->tower_position[0], layout->tower_position[1],
         &flush});

    // This one flag controls the relationships, the plate metadata and the picture entry. They
    // have to agree, so none should test the request on its own.
    const bool thumbnail = request.thumbnail.has_value();
    // The figure grows with the mesh: 100,000 triangles give 800,000 + 262,144 = 1,062,144.
    tl::formats::ZipWriter zip(8 * model.triangle_count() + archive_headroom);
    auto part = [&](std::string_view name, std::string_view text) {
        return start_zip_part(zip, name, text);
    };
    if (auto done = part("[Content_Types].xml", project_content_types()); !done) return std::unexpected(done.error());
    if (auto done = part("_rels/.rels", project_relationships(thumbnail)); !done)
        return std::unexpected(done.error());
    if (auto done = part("3D/3dmodel.model",
                         root_model_xml(model, groups, layout->placements, version, request.title));
        !done)
        return std::unexpected(done.error());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Starts the entry with no text, and write_bambu_model_part then writes the mesh into it.
        // No other part may be started between the two calls, or the mesh would end up under the
        // wrong name.
        if (auto done = part(object_part_name(g + 1), ""); !done) return std::unexpected(done.error());
        // The color slots passed here are the same ones given to the model settings below, so mesh
        // and settings agree on which filament a color uses.
        if (auto done = write_bambu_model_part(zip, model, groups[g].regions,
                                               static_cast<std::uint32_t>(g),
                                               filaments->slot_of_color);
            !done)
            return std::unexpected(zip_error_text(done.error()));
    }
    if (auto done = part("3D/_rels/3dmodel.model.rels", object_relationships(groups.size())); !done)
        return std::unexpected(done.error());
    if (thumbnail) {
        if (auto done = start_zip_part(zip, plate_picture, *request.thumbnail); !done)
            return std::unexpected(done.error());
    }
    if (auto done = part("Metadata/project_settings.config", project_settings_text(settings)); !done)
        return std::unexpected(done.error());
    if (auto done = part("Metadata/model_settings.config",
                         write_model_settings_config(model, groups, filaments->slot_of_color,
                                                     plate_block_xml(groups, thumbnail)));
        !done)
        return std::unexpected(done.error());
    if (auto done = part("Metadata/slice_info.config", slice_info_config(version)); !done)
        return std::unexpected(done.error());
    // The palette is stored in slot order, not in model order: spools come first, then mixes. For
    // a palette of spool, mix, spool the entries are taken from palette indexes 0, 2 and 1.
    std::vector<tl::model::Filament> palette;
    for (const auto& filament : filaments->filaments) palette.push_back(model.palette[filament.palette_index]);
    if (auto done = part("Metadata/tinkerloom.json", palette_metadata_json(palette)); !done)
        return std::unexpected(done.error());
    // Finishing consumes the writer, so every part must have been added by now. An error here
    // means that no bytes are returned at all.
    auto bytes = std::move(zip).finish();
    if (!bytes) return std::unexpected(zip_error_text(bytes.error()));
    return std::move(*bytes);
}

}  // namespace tl::formats::bambu

// The 3MF writer's building blocks: names, paint codes, the metadata and settings parts, the
// zip parts and the mesh objects.
#include <array>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "tl-base/json.hpp"
#include "tl-formats/coordinate_text.hpp"
#include "tl-formats/threemf_write.hpp"

namespace tl::formats {

namespace {

// Text is handed to the zip writer in pieces of about this size, which keeps memory use level
// however large a mesh is.
constexpr std::size_t flush_threshold = 65536;
// Twice the threshold, so the line that crosses it normally fits without the buffer growing.
constexpr std::size_t model_buffer = 128 * 1024;

// The bytes of a character `xml_escape` changes, or 0 for one it copies.
std::size_t special_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '&' || c == '\'' || c == '<' || c == '>') return 1;
    // EF BF BE and EF BF BF are the UTF-8 forms of U+FFFE and U+FFFF, which XML does not allow.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) == 0xBE ||
         static_cast<unsigned char>(text[i + 2]) == 0xBF))
        return 3;
    return 0;
}

// The value is escaped but the name is not, so the name must already be valid XML.
void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_xml_escaped(out, value);
    out += '"';
}

void append_number_attribute(std::string& out, std::string_view name, std::uint64_t value) {
    fmt::format_to(std::back_inserter(out), " {}=\"{}\"", name, value);
}

// "     <triangle v1=.. v2=.. v3=.." without the tag's end: the mesh's hottest line, written
// with to_chars rather than through a formatting iterator.
void append_triangle(std::string& out, const std::array<std::uint32_t, 3>& corners) {
    // Room for the longest line: 31 characters of fixed text, three numbers of up to 10 digits and
    // the closing quote make 62. That is why the result of to_chars is used without an error
    // check.
    char line[96];
    char* at = line;
    static constexpr std::string_view names[3] = {"     <triangle v1=\"", "\" v2=\"", "\" v3=\""};
    for (int k = 0; k < 3; ++k) {
        std::memcpy(at, names[k].data(), names[k].size());
        at += names[k].size();
        at = std::to_chars(at, line + sizeof line, corners[k]).ptr;
    }
    *at++ = '"';
    out.append(line, at);
}

}  // namespace

// Copies runs of plain text in one go and stops at the characters that need a change. Those XML
// cannot carry are dropped, the others become references: "a<b" turns into "a&lt;b".
void append_xml_escaped(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size() && special_at(text, i) == 0) ++i;
        out.append(text.substr(start, i - start));
        if (i >= text.size()) break;
        const std::size_t width = special_at(text, i);
        if (width == 3) {  // U+FFFE or U+FFFF
            i += 3;
            continue;
        }
        // Tab and line breaks are written as references because a reader turns bare ones in an
        // attribute into spaces, as XmlReader::unescape does.
        switch (text[i]) {
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: break;  // another control: dropped
        }
        ++i;
    }
}

// Looks for a special character first, so that plain text costs one copy and no piecewise
// building.
std::string xml_escape(std::string_view text) {
    bool plain = true;
    for (std::size_t i = 0; i < text.size() && plain; ++i) plain = special_at(text, i) == 0;
    if (plain) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    append_xml_escaped(out, text);
    return out;
}

// The reverse of decode_paint_state for a triangle with one undivided colour, in the form that
// counts with F digits. 1 gives "4", 3 gives "0C" and 20 gives "2FC"; 0 gives an empty code.
std::string paint_color_code(std::uint32_t n) {
    if (n == 0) return {};
    if (n == 1) return "4";
    if (n == 2) return "8";
    // The code is read from its end, so the remainder is written first and the C last. For 18 the
    // remainder is 0 with one F, hence "0FC". The division is by 15 and not 16 because F itself
    // means "15 more".
    std::string code(1, "0123456789ABCDEF"[(n - 3) % 15]);
    code.append((n - 3) / 15, 'F');
    code += 'C';
    return code;
}

// Numbers meshes and groups in one sequence, a group after its own regions. From first_id 2, an
// object with two regions gets 2 and 3 for them and 4 for itself, and the next object goes on at
// 5.
std::vector<ObjectGroup> group_regions_by_object(const tl::model::ModelDoc& model,
                                                 std::uint32_t first_id) {
    std::vector<ObjectGroup> groups;
    std::uint32_t next = first_id;
    for (std::size_t object = 0; object < model.objects.size(); ++object) {
        ObjectGroup group;
        group.object = object;
        for (std::size_t r = 0; r < model.regions.size(); ++r)
            if (model.regions[r].object == object) group.regions.emplace_back(r, next++);
        // An object without regions gets no group and uses up no id, which leaves the numbers
        // without gaps.
        if (group.regions.empty()) continue;
        group.id = next++;
        groups.push_back(std::move(group));
    }
    return groups;
}

std::string palette_metadata_json(std::span<const tl::model::Filament> palette) {
    tl::json::Value root = tl::json::Value::object();
    root.add("generator", "Quillmere");
    // `list` refers to the array inside root, so the entries pushed below end up in the document.
    tl::json::Value& list = root.add("palette", tl::json::Value::array());
    for (const auto& filament : palette) {
        tl::json::Value entry = tl::json::Value::object();
        entry.add("id", filament.id);
        entry.add("name", filament.name);
        entry.add("color", filament.color);
        // The key is left out when no material is set, instead of being written as a blank one.
        if (filament.material) entry.add("material", *filament.material);
        list.push(std::move(entry));
    }
    return tl::json::write(root);
}

// Describes by id the objects and parts of the model part, so it must be given the same groups
// that were used to write that part. An object takes the extruder of its first region, and its
// parts then name their own.
std::string write_model_settings_config(const tl::model::ModelDoc& model,
                                        std::span<const ObjectGroup> groups,
                                        std::span<const std::uint32_t> extruders,
                                        std::string_view extra) {
    auto extruder_of = [&](std::size_t region) {
        const std::size_t filament = model.regions[region].filament;
        return filament < extruders.size() ? extruders[filament] : 0u;
    };
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n";
    for (const auto& group : groups) {
        out += "  <object";
        append_number_attribute(out, "id", group.id);
        out += ">\n    <metadata key=\"name\"";
        append_attribute(out, "value", model.objects[group.object].name);
        out += "/>\n    <metadata key=\"extruder\"";
        append_number_attribute(out, "value",
                                group.regions.empty() ? 0 : extruder_of(group.regions[0].first));
        out += "/>\n";
        for (const auto& [region, id] : group.regions) {
            out += "    <part";
            append_number_attribute(out, "id", id);
            out += " subtype=\"normal_part\">\n      <metadata key=\"name\"";
            append_attribute(out, "value", model.palette[model.regions[region].filament].name);
            out += "/>\n      <metadata key=\"extruder\"";
            append_number_attribute(out, "value", extruder_of(region));
            out += "/>\n    </part>\n";
        }
        out += "  </object>\n";
    }
    // Inserted as it stands: it has to be complete, already escaped elements that may sit directly
    // inside <config>.
    out += extra;
    out += "</config>\n";
    return out;
}

std::string zip_error_text(std::string_view zip_error) {
    return fmt::format("Could not write the 3MF: {}", zip_error);
}

// Writes one whole part from memory. Errors already have the wording of zip_error_text, so callers
// pass them on unchanged.
std::expected<void, std::string> start_zip_part(ZipWriter& zip, std::string_view name,
                                                std::span<const std::uint8_t> bytes) {
    ZipEntryOptions options;
    // PNG data is compressed already, and deflating it again would cost time for next to no gain.
    if (name.ends_with(".png")) {
        options.method = ZipMethod::stored;
    } else {
        options.method = ZipMethod::deflate;
        options.level = 3;
    }
    if (auto started = zip.start_entry(name, options); !started)
        return std::unexpected(zip_error_text(started.error()));
    if (auto written = zip.write(bytes); !written)
        return std::unexpected(zip_error_text(written.error()));
    return {};
}

// Views the characters as bytes without copying them, so the text has to live until the call
// returns.
std::expected<void, std::string> start_zip_part(ZipWriter& zip, std::string_view name,
                                                std::string_view text) {
    return start_zip_part(
        zip, name,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size()));
}

XmlOutput::XmlOutput(ZipWriter& zip) : zip_(zip) {
    text_.reserve(model_buffer);
}

// Cheap enough to call after every vertex and triangle: below the threshold it does no more than
// compare a size.
std::expected<void, std::string> XmlOutput::maybe_flush() {
    if (text_.size() < flush_threshold) return {};
    return flush();
}

// The text is dropped even if the write failed, so a failed flush cannot be repeated and the
// caller has to give up the package.
std::expected<void, std::string> XmlOutput::flush() {
    auto written = zip_.write(text_);
    text_.clear();
    if (!written) return std::unexpected(written.error());
    return {};
}

// Appends one region as a mesh object, flushing as it goes. `extra` is raw attribute text with its
// own leading space. `extruders` picks the colouring: without it come material references, with it
// paint codes.
std::expected<void, std::string> write_mesh_object(
    XmlOutput& out, const tl::model::ModelDoc& model, std::size_t region_index, std::uint32_t id,
    std::string_view extra, std::optional<std::span<const std::uint32_t>> extruders) {
    const auto& region = model.regions[region_index];
    std::string& text = out.text();
    text += "  <object";
    append_number_attribute(text, "id", id);
    text += extra;
    text += " type=\"model\"";
    append_attribute(text, "name", model.palette[region.filament].name);
    // The material for triangles without a mark of their own; 1 is the id of the list that
    // write_model_part writes.
    if (!extruders) {
        text += " pid=\"1\"";
        append_number_attribute(text, "pindex", region.filament);
    }
    text += ">\n   <mesh>\n    <vertices>\n";
    for (const auto& vertex : region.mesh.vertices) {
        text += "     <vertex x=\"";
        append_coordinate(text, vertex[0]);
        text += "\" y=\"";
        append_coordinate(text, vertex[1]);
        text += "\" z=\"";
        append_coordinate(text, vertex[2]);
        text += "\"/>\n";
        if (auto flushed = out.maybe_flush(); !flushed) return flushed;
    }
    text += "    </vertices>\n    <triangles>\n";
    const auto& triangles = region.mesh.triangles;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        append_triangle(text, triangles[t]);
        // The paint list may be shorter than the triangle list; triangles past its end count as
        // unpainted.
        if (region.paint && t < region.paint->size()) {
            const std::uint16_t entry = (*region.paint)[t];
            // A triangle in the region's own filament needs no mark, since it already takes the
            // object's colour.
            if (entry != tl::model::no_index && entry != region.filament) {
                if (extruders) {
                    text += " paint_color=\"";
                    // Paint codes use extruder numbers and not filament indices: with write_3mf's
                    // list, filament 1 is extruder 2 and is written as "8".
                    text += paint_color_code(entry < extruders->size() ? (*extruders)[entry] : 0);
                    text += '"';
                } else {
                    append_number_attribute(text, "pid", 1);
                    // p1 alone colours the whole triangle, as p2 and p3 default to it.
                    append_number_attribute(text, "p1", entry);
                }
            }
        }
        text += "/>\n";
        if (auto flushed = out.maybe_flush(); !flushed) return flushed;
    }
    text += "    </triangles>\n   </mesh>\n  </object>\n";
    return {};
}

// Fills a model part that holds nothing but meshes. The caller must have started the zip entry
// already, unlike with write_model_part, and gets zip errors back without the user wording.
std::expected<void, std::string> write_bambu_model_part(
    ZipWriter& zip, const tl::model::ModelDoc& model,
    std::span<const std::pair<std::size_t, std::uint32_t>> regions, std::uint32_t object_number,
    std::span<const std::uint32_t> extruders) {
    XmlOutput out(zip);
    out.text() +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<model unit=\"millimeter\" xml:lang=\"en-US\" "
        "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\" "
        "xmlns:BambuStudio=\"http://schemas.bambulab.com/package/2021\" "
        "xmlns:p=\"http://schemas.microsoft.com/3dmanufacturing/production/2015/06\" "
        "requiredextensions=\"p\">\n"
        " <metadata name=\"BambuStudio:3mfVersion\">1</metadata>\n"
        " <resources>\n";
    for (std::size_t k = 0; k < regions.size(); ++k) {
        // The object number and the position in the list make the ids differ: object_number 0 and
        // k 2 start with "00010002". The leading space is needed because write_mesh_object puts
        // this text straight after the id attribute.
        const std::string uuid = fmt::format(" p:UUID=\"{:04x}{:04x}-81cb-4c03-9d28-80fed5dfa1dc\"",
                                             object_number + 1, k);
        if (auto written = write_mesh_object(out, model, regions[k].first, regions[k].second, uuid,
                                             extruders);
            !written)
            return written;
    }
    // The build list is empty, so this part places nothing by itself.
    out.text() += " </resources>\n <build/>\n</model>\n";
    return out.flush();
}

}  // namespace tl::formats

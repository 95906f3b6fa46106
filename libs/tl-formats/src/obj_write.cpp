/*
 * Turns a model document into an OBJ text and an MTL text that refer to each other by material
 * name. Material names are settled first, one per palette entry in palette order, so the `usemtl`
 * lines and the `newmtl` blocks agree. Objects, their regions and the triangles are then written
 * in one pass, with vertex numbers running on through the whole text. Names are cleaned on the way
 * in, because a line break or a stray blank would change how an OBJ line is read.
 */
#include "tl-formats/obj_write.hpp"

#include <cmath>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "tl-base/text.hpp"
#include "tl-formats/coordinate_text.hpp"

namespace tl::formats {

namespace {

// Control characters and direction marks to spaces, then white space trimmed at both ends: a
// line break would end the line early, an override would show another name than the one kept.
std::string clean_name(std::string_view text) {
    const std::string spaced = tl::text::replace_hidden_characters(tl::text::from_utf8_lossy(text), " ");
    return std::string(tl::text::trim(spaced));
}

// Trims before substituting, so outer blanks vanish instead of becoming underscores: " Red matt "
// gives "Red_matt". Blank text gives an empty string, which `write_obj` takes as the cue for its
// next fallback.
std::string safe_name(std::string_view text) {
    std::string out;
    push_safe_name(tl::text::trim(text), out);
    return out;
}

// `base`, else `base` + "_2", "_3", … whichever is free first; the name is then taken.
std::string unique_name(const std::string& base, std::unordered_set<std::string>& taken) {
    // Suffixed names are recorded too, so later entries steer clear of them: "Red", "Red", "Red_2"
    // come out as "Red", "Red_2", "Red_2_2".
    std::string name = base;
    for (unsigned n = 2; taken.contains(name); ++n) name = fmt::format("{}_{}", base, n);
    taken.insert(name);
    return name;
}

// c / 255 with six decimals, trailing zeros and point removed.
void append_channel(std::string& out, std::uint8_t c) {
    // 128 gives "0.501961"; 255 gives "1.000000", cut to "1." and then "1". Stripping zeros stops
    // at the point, so the digit before it survives and 0 ends as "0".
    std::string text = fmt::format("{:.6f}", static_cast<double>(c) / 255.0);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    out += text;
}

}  // namespace

// Appends to `out` without clearing it. Each offending character gets its own underscore, so two
// blanks give two.
void push_safe_name(std::string_view text, std::string& out) {
    for (char32_t c : tl::text::scalars(tl::text::from_utf8_lossy(text))) {
        if (tl::text::is_hidden_character(c) || tl::text::is_white_space(c))
            out += '_';
        else
            tl::text::append_utf8(out, c);
    }
}

ObjTexts write_obj(const tl::model::ModelDoc& model, std::string_view library) {
    std::vector<tl::model::Filament> palette = model.palette;
    // Keeps `materials` from being empty, which the fallback to `materials[0]` below relies on.
    if (palette.empty()) palette.push_back(tl::model::Filament::main());

    std::vector<std::string> materials;
    std::unordered_set<std::string> taken;
    for (std::size_t n = 0; n < palette.size(); ++n) {
        // Name, then id, then a number counted from 1: a third entry with neither becomes
        // "material_3".
        std::string base = safe_name(palette[n].name);
        if (base.empty()) base = safe_name(palette[n].id);
        if (base.empty()) base = fmt::format("material_{}", n + 1);
        materials.push_back(unique_name(base, taken));
    }
    // An index past the palette falls back to the first material. The reference stays good because
    // `materials` no longer grows from here on.
    auto material_of = [&](std::size_t colour) -> const std::string& {
        return colour < materials.size() ? materials[colour] : materials[0];
    };

    ObjTexts texts;
    std::string& obj = texts.obj;
    obj.reserve(64 + model.vertex_count() * 30 + model.triangle_count() * 24);
    obj += "# Quillmere\nmtllib ";
    obj += clean_name(library);
    obj += '\n';
    // The number of the current region's first vertex. OBJ counts vertices from 1 across the whole
    // text, so after a first region of 8 vertices, triangle 0 1 2 of the next is written as "f 9
    // 10 11".
    std::uint64_t base = 1;
    for (std::size_t object = 0; object < model.objects.size(); ++object) {
        // The `o` line waits for the first region, so an object without regions leaves no trace.
        bool opened = false;
        // Starts afresh for each object: group names are unique within an object but may recur in
        // another.
        std::unordered_set<std::string> groups;
        for (const auto& region : model.regions) {
            if (region.object != object) continue;
            if (!opened) {
                opened = true;
                const std::string name = clean_name(model.objects[object].name);
                if (name.empty())
                    obj += fmt::format("o Object {}\n", object + 1);
                else
                    obj += "o " + name + "\n";
            }
            obj += "g " + unique_name(material_of(region.filament), groups) + "\n";
            for (const auto& vertex : region.mesh.vertices) {
                obj += "v ";
                append_coordinate(obj, vertex[0]);
                obj += ' ';
                append_coordinate(obj, vertex[1]);
                obj += ' ';
                append_coordinate(obj, vertex[2]);
                obj += '\n';
            }
            std::size_t previous = SIZE_MAX;  // none before the first triangle
            for (std::size_t t = 0; t < region.mesh.triangles.size(); ++t) {
                std::size_t colour = region.filament;
                if (region.paint && t < region.paint->size() &&
                    (*region.paint)[t] != tl::model::no_index)
                    colour = (*region.paint)[t];
                // `previous` is reset per region, so a region states its material at its first
                // triangle and again just where the colour changes.
                if (colour != previous) obj += "usemtl " + material_of(colour) + "\n";
                previous = colour;
                const auto& triangle = region.mesh.triangles[t];
                fmt::format_to(std::back_inserter(obj), "f {} {} {}\n", triangle[0] + base,
                               triangle[1] + base, triangle[2] + base);
            }
            // Moves on only after the faces are written, since they count from this region's first
            // vertex.
            base += region.mesh.vertices.size();
        }
    }

    std::string& mtl = texts.mtl;
    mtl += "# Quillmere\n";
    for (std::size_t n = 0; n < palette.size(); ++n) {
        const auto rgb = palette[n].rgb();
        mtl += "\nnewmtl " + materials[n] + "\nKa 0 0 0\nKd ";
        append_channel(mtl, rgb.r);
        mtl += ' ';
        append_channel(mtl, rgb.g);
        mtl += ' ';
        append_channel(mtl, rgb.b);
        mtl += "\nKs 0 0 0\nd 1\nillum 1\n";
    }
    return texts;
}

}  // namespace tl::formats

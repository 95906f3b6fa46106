// Where a 3MF's colours come from and how they become the palette: this system's palette
// record, the slicers' filament settings with Bambu Studio's colour mixes, and the colour
// resources of the model parts.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <unordered_map>
#include <unordered_set>

#include "threemf/internal.hpp"
#include "tl-base/json.hpp"
#include "tl-base/text.hpp"

namespace tl::formats::threemf {
namespace {

using tl::model::Filament;

// Works out a 3MF's palette and which entry each part and triangle shows. The readers turn a
// palette record or a slicer's settings into filaments, or give nothing. slicer_colour_rule maps
// filament numbers, counted from 1, to palette indices, counted from 0; it prefers the record,
// then the settings, then placeholders. fallback_colour_rule matches collected colours against a
// palette and extends it. Both move names and meshes out of the objects they are given, use the
// nearest entry once the palette is full, and append notes for the user.
std::optional<Filament> palette_entry(const tl::json::Value& v) {
    Filament f;
    if (v.is_array()) {
        const auto& a = v.as_array();
        // The array form is id, name, colour and an optional material, where null means no
        // material.
        if (a.size() != 3 && a.size() != 4) return std::nullopt;
        for (std::size_t i = 0; i < 3; ++i) {
            if (!a[i].is_string()) return std::nullopt;
        }
        f.id = a[0].as_string();
        f.name = a[1].as_string();
        f.color = a[2].as_string();
        if (a.size() == 4) {
            if (a[3].is_string()) f.material = a[3].as_string();
            else if (!a[3].is_null()) return std::nullopt;
        }
        return f;
    }
    if (!v.is_object()) return std::nullopt;
    std::unordered_set<std::string_view> seen;
    bool id = false, name = false, color = false;
    for (const auto& m : v.as_object()) {
        // Tested before the key is looked at, so a repeated key refuses the entry even when it is
        // an unknown one, which would otherwise be ignored.
        if (!seen.insert(m.key).second) return std::nullopt;
        if (m.key == "material") {
            if (m.value.is_string()) f.material = m.value.as_string();
            else if (!m.value.is_null()) return std::nullopt;
            continue;
        }
        std::string* field = m.key == "id" ? &f.id : m.key == "name" ? &f.name : m.key == "color" ? &f.color : nullptr;
        if (!field) continue;
        if (!m.value.is_string()) return std::nullopt;
        *field = m.value.as_string();
        (m.key == "id" ? id : m.key == "name" ? name : color) = true;
    }
    // Flags rather than a test for empty text, so a field given as an empty string still counts as
    // present.
    if (!id || !name || !color) return std::nullopt;
    return f;
}

// The loop runs one step past the end to push the last piece. "a,,b" gives three pieces, and empty
// text gives one empty piece.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

// A PrusaSlicer list value: items separated by ";", double quotes around stretches in which a
// backslash takes the next character literally.
std::vector<std::string> prusa_list(std::string_view value) {
    // Outside quotes a backslash is an ordinary character. The value "PLA;x";PETG gives two items,
    // PLA;x and PETG.
    std::vector<std::string> items;
    std::string item;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (!quoted) {
            if (c == ';') {
                items.push_back(std::move(item));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // item.
                item.clear();
            } else if (c == '"') {
                quoted = true;
            } else {
                item += c;
            }
        } else if (c == '"') {
            quoted = false;
        } else if (c == '\\') {
            if (i + 1 < value.size()) item += value[++i];
        } else {
            item += c;
        }
    }
    // The last item has no separator after it. An empty value therefore gives one empty item, not
    // an empty list.
    items.push_back(std::move(item));
    return items;
}

}  // namespace

// Counts from 0 and wraps around, so 12 gives the first colour again.
std::string_view placeholder_colour(std::size_t p) {
    static constexpr std::string_view colours[12] = {"#D28F61", "#2E6FD8", "#F2C230", "#D81E05",
                                                     "#3A9E4F", "#F5F5F5", "#2B2B2B", "#8E44AD",
                                                     "#F28C28", "#7F8C8D", "#00A3A3", "#E84393"};
    return colours[p % 12];
}

// All or nothing: one malformed entry, a colour that doesn't parse, an empty list or more than
// max_palette entries refuses the whole record.
std::optional<std::vector<Filament>> read_palette_record(std::string_view bytes) {
    const auto json = tl::json::parse(bytes);
    if (!json || !json->is_object()) return std::nullopt;
    const auto* palette = json->find("palette");
    if (!palette || !palette->is_array()) return std::nullopt;
    std::vector<Filament> out;
    for (const auto& element : palette->as_array()) {
        auto entry = palette_entry(element);
        if (!entry) return std::nullopt;
        out.push_back(std::move(*entry));
    }
    if (out.empty() || out.size() > max_palette) return std::nullopt;
    for (const auto& f : out) {
        if (!tl::model::parse_color(f.color)) return std::nullopt;
    }
    return out;
}

std::optional<std::vector<FilamentSetting>> read_bambu_settings(std::string_view bytes) {
    const auto json = tl::json::parse(bytes);
    if (!json || !json->is_object()) return std::nullopt;
    const auto list = [&](std::string_view key) {
        std::vector<std::string> out;
        const auto* v = json->find(key);
        if (!v || !v->is_array()) return out;
        // An element that isn't a string becomes an empty one instead of being skipped, since the
        // lists are matched by position. A missing key gives an empty list.
        for (const auto& e : v->as_array()) out.push_back(e.is_string() ? e.as_string() : std::string());
        return out;
    };
    // Bambu Studio's extruder colours describe the printer's nozzles, not the filaments: the
    // filaments are the entries of "filament_colour" alone.
    const auto entries = filament_entries_from_settings({}, list("filament_colour"), list("filament_type"));
    const auto mixed = list("filament_is_mixed");
    const auto components = list("filament_mixed_components");
    const auto ratios = list("filament_mixed_sublayer_ratios");
    if (entries.empty()) return std::nullopt;
    std::vector<FilamentSetting> out(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        FilamentSetting& s = out[i];
        s.colour = entries[i].color;
        s.type = entries[i].material;
        // A flag list shorter than the filaments leaves the rest as plain filaments.
        if (i >= mixed.size() || mixed[i] != "1") continue;
        std::vector<std::uint32_t> parts;
        if (i < components.size()) {
            for (const auto piece : split_at(components[i], ',')) {
                if (const auto c = parse_index(piece)) parts.push_back(*c);
            }
        }
        std::vector<double> shares;
        if (i < ratios.size()) {
            for (const auto piece : split_at(ratios[i], ',')) {
                if (const auto r = tl::text::parse_f64(tl::text::trim(piece))) shares.push_back(*r);
            }
        }
        // Set even when no component could be read: an empty mix still marks the filament as
        // mixed, and slicer_colour_rule then finds no main colour for it.
        s.mix.emplace();
        // A component without a share of its own counts as 1.
        for (std::size_t j = 0; j < parts.size(); ++j) s.mix->emplace_back(parts[j], j < shares.size() ? shares[j] : 1.0);
    }
    return out;
}

std::optional<std::vector<FilamentSetting>> read_prusa_settings(std::string_view bytes) {
    std::vector<std::string> extruder, filament, types;
    // Handles lines such as "; filament_type = PLA;PETG": the leading semicolons and spaces go,
    // and those inside the value stay for prusa_list.
    for (auto line : split_at(bytes, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && (line.front() == ';' || line.front() == ' ')) line.remove_prefix(1);
        // The first " = " divides the line, so a value may contain another. If a key comes twice,
        // the later line replaces the earlier.
        const auto eq = line.find(" = ");
        if (eq == std::string_view::npos) continue;
        const auto key = tl::text::trim(line.substr(0, eq));
        const auto value = tl::text::trim(line.substr(eq + 3));
        if (key == "extruder_colour") extruder = prusa_list(value);
        else if (key == "filament_colour") filament = prusa_list(value);
        else if (key == "filament_type") types = prusa_list(value);
    }
    const auto entries = filament_entries_from_settings(extruder, filament, types);
    if (entries.empty()) return std::nullopt;
    std::vector<FilamentSetting> out(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out[i].colour = entries[i].color;
        out[i].type = entries[i].material;
    }
    return out;
}

namespace {

// The entry of `palette` nearest to `rgb` by squared RGB distance, the first of equal ones.
std::size_t nearest_entry(const std::vector<Filament>& palette, tl::model::Rgb rgb) {
    std::size_t found = 0;
    // A negative value means nothing has been compared yet. The strict comparison below keeps the
    // first of equal entries. An empty palette would give 0, which is no entry, but both callers
    // ask only when the palette is full.
    long best = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto e = palette[i].rgb();
        const long dr = long{e.r} - rgb.r, dg = long{e.g} - rgb.g, db = long{e.b} - rgb.b;
        const long d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

std::string overflow_note() {
    return fmt::format("The file has more than {} colors; the rest show as the closest of the first {}.",
                       max_palette, max_palette);
}

}  // namespace

Coloured slicer_colour_rule(std::vector<ReadObject> objects, const std::optional<std::vector<Filament>>& record,
                            const std::optional<std::vector<FilamentSetting>>& settings,
                            std::vector<std::string>& notes) {
    // The highest filament number in use, at least 1. It sets how many placeholders are made when
    // there is neither a record nor settings. An object's extruder counts only where the part has
    // none.
    std::uint64_t h = 1;
    for (const auto& object : objects) {
        for (const auto& part : object.parts) {
            if (part.part_extruder) h = std::max<std::uint64_t>(h, *part.part_extruder);
            else if (part.object_extruder) h = std::max<std::uint64_t>(h, *part.object_extruder);
            if (part.mesh.paint) {
                for (const auto s : *part.mesh.paint) h = std::max<std::uint64_t>(h, s);
            }
        }
    }
    // Numbers above the cap get no placeholder and so no slot.
    h = std::min<std::uint64_t>(h, max_palette);

    Coloured out;
    std::vector<std::optional<std::uint16_t>> slots;  // filament n at n - 1
    // Pairs of a mix's number and its main filament's number, both counted from 1.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mixes;
    std::vector<std::uint32_t> beyond;  // filament numbers drawn as one of the first 32, ascending
    // With a record, filament n is simply its entry n - 1, and the settings aren't consulted.
    if (record) {
        out.palette = *record;
        for (std::size_t n = 0; n < record->size(); ++n) slots.push_back(static_cast<std::uint16_t>(n));
    } else if (settings) {
        slots.resize(settings->size());
        for (std::size_t i = 0; i < settings->size(); ++i) {
            const auto& s = (*settings)[i];
            // Mixes wait for the second pass, because their main filament may come later in the
            // list.
            if (s.mix) continue;
            const std::size_t n = i + 1;
            std::string colour = s.colour ? tl::model::color_hex(*s.colour) : std::string(placeholder_colour(i));
            // The palette stops at its 32 entries; a filament past them shows as the nearest.
            if (out.palette.size() >= max_palette) {
                Filament wanted{{}, {}, std::move(colour), std::nullopt};
                slots[i] = static_cast<std::uint16_t>(nearest_entry(out.palette, wanted.rgb()));
                beyond.push_back(static_cast<std::uint32_t>(n));
                continue;
            }
            // Mixes take no palette entry, so numbers and indices drift apart: if filament 2 of 3
            // is a mix, filament 3 keeps the id "filament-3" but sits at index 1.
            slots[i] = static_cast<std::uint16_t>(out.palette.size());
            out.palette.push_back({fmt::format("filament-{}", n), fmt::format("Filament {}", n), std::move(colour),
                                   s.type});
        }
        for (std::size_t i = 0; i < settings->size(); ++i) {
            const auto& s = (*settings)[i];
            if (!s.mix) continue;
            std::optional<std::pair<std::uint32_t, double>> main;
            for (const auto& [c, ratio] : *s.mix) {
                // Skips components that are out of range or mixes themselves; a mix has no colour
                // of its own to lend.
                if (c < 1 || c > settings->size() || (*settings)[c - 1].mix) continue;
                // The largest share wins and the first of equal ones stays: components 1 and 3
                // with shares 0.3 and 0.7 give filament 3.
                if (!main || ratio > main->second) main = std::pair{c, ratio};
            }
            // The slot stays empty, so a part that names this mix falls through to its next
            // choice.
            if (!main) continue;
            slots[i] = slots[main->first - 1];
            mixes.emplace_back(static_cast<std::uint32_t>(i + 1), main->first);
        }
    } else {
        for (std::size_t n = 1; n <= h; ++n) {
            slots.push_back(static_cast<std::uint16_t>(n - 1));
            out.palette.push_back({fmt::format("filament-{}", n), fmt::format("Filament {}", n),
                                   std::string(placeholder_colour(n - 1)), std::nullopt});
        }
        if (h >= 2) notes.push_back("The file doesn't say which colors its filaments are, so they show in placeholder colors.");
    }

    // Gives nothing for 0, for numbers past the list and for mixes without a main filament.
    const auto slot = [&](std::uint64_t n) -> std::optional<std::uint16_t> {
        if (n < 1 || n > slots.size()) return std::nullopt;
        return slots[n - 1];
    };
    std::vector<bool> mix_used(mixes.size(), false);
    bool overflowed = false;
    const auto mark = [&](std::uint64_t n) {
        for (std::size_t i = 0; i < mixes.size(); ++i) {
            if (mixes[i].first == n) mix_used[i] = true;
        }
        // A mix of a filament past the first 32 shows as that filament's stand-in too.
        const auto shown = [&](std::uint64_t f) { return std::ranges::binary_search(beyond, f); };
        if (shown(n)) overflowed = true;
        for (const auto& [mix, main] : mixes) {
            if (mix == n && shown(main)) overflowed = true;
        }
    };
    for (auto& object : objects) {
        ImportedObject result{std::move(object.name), {}, object.plate};
        for (auto& part : object.parts) {
            ImportedPart p{std::move(part.name), std::move(part.mesh.mesh), std::nullopt, std::nullopt, part.negative};
            // The part's own extruder comes first, then the object's, then filament 1, each only
            // if it has a slot. With none of them the part keeps no filament.
            std::optional<std::uint64_t> number;
            if (part.part_extruder && slot(*part.part_extruder)) number = *part.part_extruder;
            else if (part.object_extruder && slot(*part.object_extruder)) number = *part.object_extruder;
            else if (slot(1)) number = 1;
            if (number) {
                p.filament = slot(*number);
                mark(*number);
            }
            if (part.mesh.paint) {
                std::vector<std::uint16_t> paint;
                paint.reserve(part.mesh.paint->size());
                bool any = false;
                for (const auto s : *part.mesh.paint) {
                    // State 0 means the part's own filament. A state without a slot is also left
                    // unpainted.
                    std::uint16_t index = unpainted;
                    if (s != 0) {
                        if (const auto at = slot(s)) index = *at;
                        if (!mixes.empty() || !beyond.empty()) mark(s);
                    }
                    // Paint in the part's own filament is the same as no paint. If nothing else is
                    // left, `any` stays false and the part gets no paint list.
                    if (p.filament && index == *p.filament) index = unpainted;
                    any = any || index != unpainted;
                    paint.push_back(index);
                }
                if (any) p.paint = std::move(paint);
            }
            result.parts.push_back(std::move(p));
        }
        out.objects.push_back(std::move(result));
    }
    if (overflowed) notes.push_back(overflow_note());
    // Sorts positions, not the mixes themselves, because mix_used is matched to them by position.
    std::vector<std::size_t> order(mixes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return mixes[a].first < mixes[b].first; });
    for (const auto i : order) {
        if (!mix_used[i]) continue;
        notes.push_back(fmt::format("Filament {} is a Bambu Studio color mix; it shows as filament {}, its main color.",
                                    mixes[i].first, mixes[i].second));
    }
    return out;
}

Coloured fallback_colour_rule(std::vector<Filament> palette, std::vector<ReadObject> objects,
                              const std::vector<CollectedColour>& colours, std::vector<std::string>& notes) {
    Coloured out;
    out.palette = std::move(palette);
    // From an index into `colours` to a palette index, so the palette is searched once per colour
    // and not once per triangle.
    std::unordered_map<std::uint32_t, std::uint16_t> memo;
    bool overflowed = false;
    const auto place = [&](std::uint32_t c) -> std::uint16_t {
        if (const auto it = memo.find(c); it != memo.end()) return it->second;
        const CollectedColour& colour = colours[c];
        std::optional<std::size_t> found;
        // A named colour first looks for an entry with the same name and RGB, which tells apart
        // two entries of one colour. Failing that, the RGB alone decides, whatever the name.
        if (colour.name) {
            for (std::size_t i = 0; i < out.palette.size() && !found; ++i) {
                if (out.palette[i].rgb() == colour.rgb && out.palette[i].name == *colour.name) found = i;
            }
        }
        for (std::size_t i = 0; i < out.palette.size() && !found; ++i) {
            if (out.palette[i].rgb() == colour.rgb) found = i;
        }
        // The new entry's number is one above its index: a palette of 4 gains "color-5" at index
        // 4.
        if (!found && out.palette.size() < max_palette) {
            const std::size_t n = out.palette.size() + 1;
            out.palette.push_back({fmt::format("color-{}", n), colour.name ? *colour.name : fmt::format("Color {}", n),
                                   tl::model::color_hex(colour.rgb), std::nullopt});
            found = n - 1;
        }
        if (!found) {
            overflowed = true;
            found = nearest_entry(out.palette, colour.rgb);
        }
        const auto index = static_cast<std::uint16_t>(*found);
        memo.emplace(c, index);
        return index;
    };
    for (auto& object : objects) {
        ImportedObject result{std::move(object.name), {}, object.plate};
        for (auto& part : object.parts) {
            ImportedPart p{std::move(part.name), std::move(part.mesh.mesh), std::nullopt, std::nullopt, part.negative};
            // A part without colours leaves here with neither filament nor paint.
            if (part.mesh.colours) {
                const auto& indices = *part.mesh.colours;
                // One entry per triangle; those with no_id stay unpainted.
                std::vector<std::uint16_t> paint(indices.size(), unpainted);
                std::unordered_map<std::uint16_t, double> area;
                for (std::size_t t = 0; t < indices.size(); ++t) {
                    if (indices[t] == no_id) continue;
                    paint[t] = place(indices[t]);
                    // Areas matter only when the object has no colour of its own, since they then
                    // decide the part's filament.
                    if (!part.mesh.object_colour) {
                        const auto& tri = p.mesh.triangles[t];
                        const auto& a = p.mesh.vertices[tri[0]];
                        const auto& b = p.mesh.vertices[tri[1]];
                        const auto& c = p.mesh.vertices[tri[2]];
                        const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
                        const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
                        // The cross product of two edges, whose length is twice the triangle's
                        // area: perpendicular edges of 3 and 4 give 12, so the area is 6.
                        const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2],
                                     z = u[0] * v[1] - u[1] * v[0];
                        area[paint[t]] += 0.5 * std::sqrt(x * x + y * y + z * z);
                    }
                }
                if (part.mesh.object_colour) {
                    p.filament = place(*part.mesh.object_colour);
                } else {
                    for (const auto& [index, total] : area) {
                        // The palette index covering the most area becomes the part's filament. An
                        // unordered_map has no fixed order, so equal areas go to the lower index
                        // to keep the result repeatable. The lookup finds a key already in the
                        // map, so it inserts nothing during the loop.
                        if (!p.filament || total > area[*p.filament] ||
                            (total == area[*p.filament] && index < *p.filament)) {
                            p.filament = index;
                        }
                    }
                }
                bool any = false;
                // A second pass, because the filament is known only after every triangle has been
                // placed. Triangles in that filament become unpainted, and a part of a single
                // colour ends up without a paint list.
                for (auto& e : paint) {
                    if (p.filament && e == *p.filament) e = unpainted;
                    any = any || e != unpainted;
                }
                if (any) p.paint = std::move(paint);
            }
            result.parts.push_back(std::move(p));
        }
        out.objects.push_back(std::move(result));
    }
    if (overflowed) notes.push_back(overflow_note());
    return out;
}

}  // namespace tl::formats::threemf

// From what the OBJ text held to the imported model: the colour source, the area-weighted
// palette merged down to 32 colours, the parts formed from groups that share vertices, each part
// welded, and the notes.
#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "obj_internal.hpp"
#include "tl-base/disjoint_sets.hpp"
#include "weld.hpp"

namespace tl::formats {
namespace {

using tl::model::Rgb;

// More work-list entries than this are first bucketed by coarser colour bits, because the pair
// search in `reduce` compares every active pair again for each merge. Exactly 256 entries still go
// straight to that search.
constexpr std::size_t quantise_above = 256;
// In the units of `distance`, not in byte steps. Two greys that differ by 3 in each channel are
// about 9.0 apart and merge; a difference of 4 gives about 12.0 and stays apart while the palette
// has room.
constexpr double always_merge_distance = 10.0;
constexpr std::size_t max_parts = 10'000;
// Marks an empty slot in the index tables: an entry not merged away, an unused material, a vertex
// no face has touched yet, a root or object without a part.
constexpr std::uint32_t none = 0xFFFFFFFF;

// Packs the bytes as 0xRRGGBB, so two colours share a key only when they are equal; (255, 128, 0)
// gives 0xFF8000. `reduce` also passes shifted channels, where equal keys mean the same bucket.
std::uint32_t rgb_key(Rgb c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; }

// A weighted RGB distance whose red and blue weights shift with the mean red `m`: red counts more
// between reddish colours, blue more between colours with little red, and green has the fixed
// weight 4. It is symmetric and 0 for equal colours, so duplicate entries merge in `reduce`.
double distance(Rgb a, Rgb b) {
    const double m = (double(a.r) + double(b.r)) / 2.0;
    const double dr = double(a.r) - b.r, dg = double(a.g) - b.g, db = double(a.b) - b.b;
    return std::sqrt((2.0 + m / 256.0) * dr * dr + 4.0 * dg * dg + (2.0 + (255.0 - m) / 256.0) * db * db);
}

// Clamps before scaling, so components outside 0 to 1 become 0 or 255 instead of overflowing the
// byte. Halves round up: 0.5 gives 127.5, stored as 128.
std::uint8_t to_byte(double c) { return static_cast<std::uint8_t>(std::round(std::clamp(c, 0.0, 1.0) * 255.0)); }

// One candidate colour of the palette. Its position in the list matters as much as its contents:
// the material, vertex-colour and palette index tables all refer to entries by position.
struct Entry {
    // Set for entries made from materials and empty for vertex colours, which get a numbered name
    // if they survive.
    std::optional<std::string> name;
    double area = 0.0;
    Rgb color;
    // Cleared when the entry is merged into an earlier one. The entry stays in the list so that
    // positions don't shift.
    bool active = true;
};

struct Palette {
    std::vector<tl::model::Filament> filaments;
    // Parallel to the list passed to `reduce`, not to the shorter bucketed one, so callers can
    // look up their original entry numbers directly.
    std::vector<std::uint16_t> index_of_entry;  // per work-list entry
    // Set when the limits forced colours together, by bucketing or by merging a pair beyond
    // `always_merge_distance`. Merging near-identical colours alone leaves it false.
    bool merged_note = false;
};

// Quantises above 256 entries, then merges close pairs and anything beyond 32 entries.
Palette reduce(const std::vector<Entry>& original) {
    Palette out;
    std::vector<Entry> list = original;
    // Maps each original entry to its place in `list`. It starts as the identity, which is already
    // right when no bucketing happens.
    std::vector<std::uint32_t> group_of(original.size());
    std::iota(group_of.begin(), group_of.end(), 0u);
    if (original.size() > quantise_above) {
        out.merged_note = true;
        // Each round drops one more low bit per channel and regroups from `original`, not from the
        // previous round, so names and colours come from real entries. At a shift of 7 each
        // channel has one bit left, so at most 8 buckets remain and the loop ends within the
        // limit.
        for (int s = 1; s <= 7; ++s) {
            boost::unordered_flat_map<std::uint32_t, std::uint32_t> groups;
            std::vector<Entry> grouped;
            std::vector<double> best;
            for (std::size_t i = 0; i < original.size(); ++i) {
                const Rgb c = original[i].color;
                const std::uint32_t key = rgb_key({std::uint8_t(c.r >> s), std::uint8_t(c.g >> s), std::uint8_t(c.b >> s)});
                auto [it, inserted] = groups.try_emplace(key, static_cast<std::uint32_t>(grouped.size()));
                if (inserted) {
                    // The bucket takes the colour and name of its largest entry, the first one on
                    // a tie. Its area restarts at 0 because the shared line below adds every
                    // member, this one included.
                    grouped.push_back(original[i]);
                    grouped.back().area = 0.0;
                    best.push_back(original[i].area);
                } else if (original[i].area > best[it->second]) {
                    best[it->second] = original[i].area;
                    grouped[it->second].color = c;
                    grouped[it->second].name = original[i].name;
                }
                grouped[it->second].area += original[i].area;
                group_of[i] = it->second;
            }
            list = std::move(grouped);
            if (list.size() <= quantise_above) break;
        }
    }

    std::vector<std::uint32_t> merged_into(list.size(), none);
    std::size_t active = list.size();
    // Each pass merges the closest active pair. It stops once the palette fits and the closest
    // pair is too far apart, or when one colour is left. While more than `max_palette` are active
    // it can't stop, which is what keeps later arrays of that size in range.
    while (active > 1) {
        double least = INFINITY;
        std::size_t bi = 0, bj = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!list[i].active) continue;
            for (std::size_t j = i + 1; j < list.size(); ++j) {
                if (!list[j].active) continue;
                const double d = distance(list[i].color, list[j].color);
                if (d < least) least = d, bi = i, bj = j;
            }
        }
        if (active <= max_palette && least > always_merge_distance) break;
        // Getting here with a distant pair means the palette was still too large, so this merge
        // visibly changes the model and is worth a note.
        if (least > always_merge_distance) out.merged_note = true;
        // The survivor keeps the lower position but takes the colour and name of the larger area.
        // With a red of area 2 at position 0 and a near red of area 5 at position 3, position 0
        // ends up with the second one's colour and an area of 7.
        if (list[bj].area > list[bi].area) {
            list[bi].color = list[bj].color;
            list[bi].name = list[bj].name;
        }
        list[bi].area += list[bj].area;
        list[bj].active = false;
        // `bj` is always greater than `bi`, so these links point to lower positions and can't form
        // a loop.
        merged_into[bj] = static_cast<std::uint32_t>(bi);
        --active;
    }

    std::vector<std::uint16_t> index_of(list.size(), 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].active) continue;
        // Survivors are numbered in list order from 1 for ids and fallback names, while the stored
        // index counts from 0: the first is "color-1" at index 0.
        const std::size_t n = out.filaments.size() + 1;
        out.filaments.push_back({fmt::format("color-{}", n), list[i].name ? *list[i].name : fmt::format("Color {}", n),
                                 tl::model::color_hex(list[i].color), std::nullopt});
        index_of[i] = static_cast<std::uint16_t>(n - 1);
    }
    out.index_of_entry.resize(original.size());
    for (std::size_t e = 0; e < original.size(); ++e) {
        // Goes from the original entry to its bucket, then along the merge links to the survivor.
        // If 5 merged into 2 and 2 later into 0, entry 5 ends at 0.
        std::uint32_t k = group_of[e];
        while (merged_into[k] != none) k = merged_into[k];
        out.index_of_entry[e] = index_of[k];
    }
    return out;
}

// Holds indices into the content's triangles, in ascending order, so the mesh keeps the file's
// triangle order. Without a name, the part takes its object's.
struct Part {
    std::uint32_t object = 0;
    std::optional<std::string> name;
    std::vector<std::uint32_t> triangles;
};

enum class Source : std::uint8_t { none, vertex, material };

// Where each face takes its colour from, with the vertex colours as bytes.
struct ColourSources {
    // Indexed by vertex number, with an empty slot for each vertex that has no colour, so the
    // positions keep matching.
    std::vector<std::optional<Rgb>> vertex_bytes;
    std::vector<Source> source;  // per face

    // `corner` is a position in the whole `corners` list, so callers add the face's
    // `first_corner`. A vertex past the end of the colour table counts as uncoloured.
    std::optional<Rgb> corner(const ObjContent& c, std::uint32_t corner) const {
        const std::uint32_t v = c.corners[corner];
        return v < vertex_bytes.size() ? vertex_bytes[v] : std::nullopt;
    }
};

// Vertex colours win over materials when they vary, or when no coloured material is used.
ColourSources colour_sources(const ObjContent& c) {
    const std::size_t face_count = c.faces.size();
    ColourSources out;
    bool use_vertex_colors = false;
    if (c.vertex_colors) {
        // A single component above 1 makes the whole file count as 0 to 255. The scale has to be
        // settled before any conversion: 128 becomes 128 / 255 and then byte 128 again, while in a
        // file that stays within 1 a component of 0.5 also gives 128.
        bool over_one = false;
        for (const auto& col : *c.vertex_colors)
            if (col && std::max({(*col)[0], (*col)[1], (*col)[2]}) > 1.0f) over_one = true;
        const double scale = over_one ? 255.0 : 1.0;
        out.vertex_bytes.reserve(c.vertex_colors->size());
        std::optional<Rgb> first;
        bool differ = false;
        for (const auto& col : *c.vertex_colors) {
            if (!col) {
                out.vertex_bytes.emplace_back();
                continue;
            }
            const Rgb b{to_byte((*col)[0] / scale), to_byte((*col)[1] / scale), to_byte((*col)[2] / scale)};
            // Variation is judged on the rounded bytes, so float differences too small to change a
            // byte don't count.
            if (!first) first = b;
            else if (!(b == *first)) differ = true;
            out.vertex_bytes.push_back(b);
        }
        bool coloured_material_used = false;
        for (const ObjFace& f : c.faces)
            if (f.material && c.materials[*f.material].color) coloured_material_used = true;
        // A uniform vertex colour, such as white on every vertex, gives way to a coloured material
        // that some face uses. Without any coloured vertex `first` is empty and materials decide.
        use_vertex_colors = first && (differ || !coloured_material_used);
    }

    // Faces that produced no triangles keep `Source::none`, so their colours never take a place in
    // the palette.
    std::vector<bool> has_triangles(face_count, false);
    for (const ObjTriangle& t : c.triangles) has_triangles[t.face] = true;
    out.source.assign(face_count, Source::none);
    for (std::size_t f = 0; f < face_count; ++f) {
        if (!has_triangles[f]) continue;
        const ObjFace& face = c.faces[f];
        if (use_vertex_colors) {
            // One coloured corner is enough for the face to use vertex colours. A face with none
            // falls through to its own material, so both sources can occur in one model.
            for (std::uint32_t k = 0; k < face.corner_count; ++k)
                if (out.corner(c, face.first_corner + k)) {
                    out.source[f] = Source::vertex;
                    break;
                }
            if (out.source[f] == Source::vertex) continue;
        }
        if (face.material && c.materials[*face.material].color) out.source[f] = Source::material;
    }
    return out;
}

// The palette's work list: the used materials in definition order (missing ones last), then
// each distinct vertex colour, each with the area that shows it.
struct WorkList {
    std::vector<Entry> entries;
    // Two materials of the same colour get separate entries here; `reduce` joins them, as it does
    // a vertex colour equal to a material's.
    std::vector<std::uint32_t> material_entry;  // per material, `none` when unused
    boost::unordered_flat_map<std::uint32_t, std::uint32_t> color_entry;  // by rgb_key
};

WorkList work_list(const ObjContent& c, const ColourSources& sources) {
    const std::size_t face_count = c.faces.size();
    WorkList out;
    out.material_entry.assign(c.materials.size(), none);
    {
        std::vector<bool> used(c.materials.size(), false);
        for (std::size_t f = 0; f < face_count; ++f)
            if (sources.source[f] == Source::material) used[*c.faces[f].material] = true;
        std::vector<std::uint32_t> order;
        for (std::uint32_t m = 0; m < c.materials.size(); ++m)
            if (used[m] && !c.materials[m].missing) order.push_back(m);
        // Definition numbers are unique, so the order is total.
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return *c.materials[a].definition < *c.materials[b].definition;
        });
        // Materials marked missing are kept out of the sort above, which reads `definition`, and
        // follow in index order.
        for (std::uint32_t m = 0; m < c.materials.size(); ++m)
            if (used[m] && c.materials[m].missing) order.push_back(m);
        for (std::uint32_t m : order) {
            out.material_entry[m] = static_cast<std::uint32_t>(out.entries.size());
            out.entries.push_back({c.material_names[m], 0.0, *c.materials[m].color, true});
        }
    }
    for (std::size_t f = 0; f < face_count; ++f) {
        if (sources.source[f] != Source::vertex) continue;
        const ObjFace& face = c.faces[f];
        for (std::uint32_t k = 0; k < face.corner_count; ++k)
            if (auto col = sources.corner(c, face.first_corner + k)) {
                auto [it, inserted] =
                    out.color_entry.try_emplace(rgb_key(*col), static_cast<std::uint32_t>(out.entries.size()));
                if (inserted) out.entries.push_back({std::nullopt, 0.0, *col, true});
            }
    }
    for (std::size_t f = 0; f < face_count; ++f) {
        const ObjFace& face = c.faces[f];
        if (sources.source[f] == Source::material) {
            out.entries[out.material_entry[*face.material]].area += c.face_areas[f];
        } else if (sources.source[f] == Source::vertex) {
            std::uint32_t coloured = 0;
            for (std::uint32_t k = 0; k < face.corner_count; ++k)
                coloured += sources.corner(c, face.first_corner + k) ? 1 : 0;
            // `coloured` is at least 1, since a face only gets `Source::vertex` when a corner has
            // a colour. A quad of area 12 with two red corners, one blue and one uncoloured has a
            // share of 4, which adds 8 to red and 4 to blue.
            const double share = c.face_areas[f] / coloured;
            for (std::uint32_t k = 0; k < face.corner_count; ++k)
                if (auto col = sources.corner(c, face.first_corner + k))
                    out.entries[out.color_entry[rgb_key(*col)]].area += share;
        }
    }
    return out;
}

// Each face's palette index: its material's, or the one most of its coloured corners vote for.
std::vector<std::uint16_t> face_colours(const ObjContent& c, const ColourSources& sources,
                                        WorkList& work, const Palette& palette) {
    const std::size_t face_count = c.faces.size();
    // Faces without a colour source stay `unpainted`, which later code tests before using the
    // value as an array index.
    std::vector<std::uint16_t> face_color(face_count, unpainted);
    for (std::size_t f = 0; f < face_count; ++f) {
        const ObjFace& face = c.faces[f];
        if (sources.source[f] == Source::material) {
            face_color[f] = palette.index_of_entry[work.material_entry[*face.material]];
        } else if (sources.source[f] == Source::vertex) {
            // Votes are counted per palette index, after merging, so two slightly different reds
            // that became one filament vote together. Corners of red, near red and blue give red 2
            // to 1.
            std::array<std::uint32_t, max_palette> votes{};
            std::uint16_t best = unpainted;
            std::uint32_t best_votes = 0;
            for (std::uint32_t k = 0; k < face.corner_count; ++k)
                if (auto col = sources.corner(c, face.first_corner + k))
                    ++votes[palette.index_of_entry[work.color_entry[rgb_key(*col)]]];
            // Ties go to the index met first in corner order.
            for (std::uint32_t k = 0; k < face.corner_count; ++k)
                if (auto col = sources.corner(c, face.first_corner + k)) {
                    const std::uint16_t p = palette.index_of_entry[work.color_entry[rgb_key(*col)]];
                    if (votes[p] > best_votes) best = p, best_votes = votes[p];
                }
            face_color[f] = best;
        }
    }
    return face_color;
}

// Groups of one object that share a vertex form one part, named by its first named group.
std::vector<Part> join_groups(const ObjContent& c) {
    // The root of joined groups is their lowest group number.
    tl::DisjointSets<std::uint32_t> joined(c.groups.size());
    {
        // Remembers the first group to touch each vertex; later faces at that vertex are compared
        // with it. Groups of different objects are never united, even when they share vertices.
        std::vector<std::uint32_t> first_group(c.vertices.size(), none);
        for (const ObjFace& face : c.faces)
            for (std::uint32_t k = 0; k < face.corner_count; ++k) {
                const std::uint32_t v = c.corners[face.first_corner + k];
                std::uint32_t& g = first_group[v];
                if (g == none) {
                    g = face.group;
                } else if (g != face.group && c.groups[g].object == c.groups[face.group].object) {
                    joined.unite(g, face.group);
                }
            }
    }
    std::vector<Part> parts;
    std::vector<std::uint32_t> part_of_root(c.groups.size(), none);
    // Parts come from triangles, so a group without any yields no part. Walking them in order
    // numbers the parts by their first triangle, and the name comes from the first triangle whose
    // group has one.
    for (std::uint32_t t = 0; t < c.triangles.size(); ++t) {
        const std::uint32_t g = c.faces[c.triangles[t].face].group;
        const std::uint32_t root = joined.find(g);
        if (part_of_root[root] == none) {
            part_of_root[root] = static_cast<std::uint32_t>(parts.size());
            parts.push_back({c.groups[g].object, std::nullopt, {}});
        }
        Part& p = parts[part_of_root[root]];
        if (!p.name && !c.groups[g].name.empty()) p.name = c.groups[g].name;
        p.triangles.push_back(t);
    }
    return parts;
}

// Beyond `max_parts` parts, one part per object, and beyond as many objects one part in all;
// the note that says which, or none when the parts stay.
std::optional<std::string> collapse_parts(const ObjContent& c, std::vector<Part>& parts) {
    if (parts.size() <= max_parts) return std::nullopt;
    std::optional<std::string> collapse_note;
    // Collects only objects that have a part, in order of first appearance, so objects without
    // triangles don't count towards the limit below.
    std::vector<std::uint32_t> part_of_object(c.objects.size(), none);
    std::vector<Part> collapsed;
    for (const Part& p : parts)
        if (part_of_object[p.object] == none) {
            part_of_object[p.object] = static_cast<std::uint32_t>(collapsed.size());
            collapsed.push_back({p.object, std::nullopt, {}});
        }
    if (collapsed.size() > max_parts) {
        collapse_note = fmt::format("The file has more than {} objects, so it imports as one part.", max_parts);
        // The single part goes to the object of the first part. The other objects are left without
        // parts, and `assemble_obj_model` drops them.
        collapsed.assign(1, Part{parts.front().object, std::nullopt, {}});
        for (const Part& p : parts) collapsed[0].triangles.insert(collapsed[0].triangles.end(), p.triangles.begin(), p.triangles.end());
    } else {
        collapse_note = fmt::format("The file has more than {} groups, so each object imports as one part.", max_parts);
        for (const Part& p : parts) {
            auto& into = collapsed[part_of_object[p.object]].triangles;
            into.insert(into.end(), p.triangles.begin(), p.triangles.end());
        }
    }
    // Joining appends whole parts one after another, so triangles of interleaved groups are out of
    // order. Parts with triangles {0, 3} and {1, 2} give 0, 3, 1, 2 until this sort.
    for (Part& p : collapsed) std::sort(p.triangles.begin(), p.triangles.end());
    parts = std::move(collapsed);
    return collapse_note;
}

// One part's welded mesh, its filament (the colour over most of its area) and the paint of
// the triangles in other colours.
ImportedPart imported_part(const ObjContent& c, const Part& p, std::string name,
                           const std::vector<std::uint16_t>& face_color, std::size_t palette_size) {
    ImportedPart part;
    part.name = std::move(name);
    // The distinct file vertices of this part, ascending. Each goes to the welder once, and the
    // sorted order is what lets `local_index` use a binary search.
    std::vector<std::uint32_t> used;
    used.reserve(p.triangles.size() * 3);
    for (std::uint32_t t : p.triangles) used.insert(used.end(), c.triangles[t].vertices.begin(), c.triangles[t].vertices.end());
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    std::vector<std::uint32_t> local(used.size());
    {
        detail::Welder welder(part.mesh.vertices, used.size());
        for (std::size_t i = 0; i < used.size(); ++i) local[i] = welder.index(c.vertices[used[i]]);
    }
    // Turns a file vertex number into the part's own index. With `used` as {4, 9, 20}, vertex 9 is
    // at position 1 and maps to `local[1]`. It must only be given vertices of this part's
    // triangles, since a number not in `used` would find the wrong slot.
    auto local_index = [&](std::uint32_t v) {
        return local[static_cast<std::size_t>(std::lower_bound(used.begin(), used.end(), v) - used.begin())];
    };
    part.mesh.triangles.reserve(p.triangles.size());
    std::array<double, max_palette> area{};
    std::array<bool, max_palette> present{};
    bool any_color = false;
    for (std::uint32_t t : p.triangles) {
        const ObjTriangle& tri = c.triangles[t];
        // One mesh triangle is added per entry of `p.triangles`, in the same order, so that
        // position i in `paint` below refers to triangle i of the mesh.
        part.mesh.triangles.push_back({local_index(tri.vertices[0]), local_index(tri.vertices[1]), local_index(tri.vertices[2])});
        const std::uint16_t col = face_color[tri.face];
        if (col != unpainted) {
            area[col] += tri.area;
            present[col] = true;
            any_color = true;
        }
    }
    if (any_color) {
        // Only colours the part uses compete; a zero-area sliver still counts as used.
        std::uint16_t best = unpainted;
        // The strict comparison gives ties to the lower palette index. Testing `present` instead
        // of a positive area lets a part made only of zero-area triangles still get its colour.
        for (std::uint16_t i = 0; i < palette_size; ++i)
            if (present[i] && (best == unpainted || area[i] > area[best])) best = i;
        part.filament = best;
        std::vector<std::uint16_t> paint(p.triangles.size(), unpainted);
        bool painted = false;
        for (std::size_t i = 0; i < p.triangles.size(); ++i) {
            const std::uint16_t col = face_color[c.triangles[p.triangles[i]].face];
            // Triangles in the part's main colour and those without a colour both stay
            // `unpainted`. The list is attached only when some triangle differs, so single-colour
            // parts carry no paint.
            if (col != unpainted && col != best) paint[i] = col, painted = true;
        }
        if (painted) part.paint = std::move(paint);
    }
    return part;
}

// The notes on missing material files and textures, which only count for used materials.
void material_notes(const ObjContent& c, const WorkList& work, std::vector<std::string>& notes) {
    bool missing = false, textured = false;
    for (std::uint32_t m = 0; m < c.materials.size(); ++m) {
        // An entry number exists only for materials that colour some face, so one that is merely
        // defined, or hidden by vertex colours, causes no note.
        if (work.material_entry[m] == none) continue;
        if (c.materials[m].missing) missing = true;
        else if (c.materials[m].textured) textured = true;
    }
    if (missing) {
        if (c.missing_libraries.empty()) {
            notes.emplace_back("Some materials aren't in the file's material library, so they show in placeholder colors.");
        } else if (c.missing_libraries.size() == 1) {
            notes.push_back(fmt::format(
                "The material file `{}` wasn't found, so the model's materials show in placeholder colors.", c.missing_libraries[0]));
        } else {
            std::string names;
            for (const std::string& n : c.missing_libraries) names += (names.empty() ? "`" : ", `") + n + "`";
            notes.push_back(
                fmt::format("The material files {} weren't found, so the model's materials show in placeholder colors.", names));
        }
    }
    if (textured) notes.emplace_back("Textures aren't imported; textured surfaces keep their base color.");
}

}  // namespace

// Runs the colour steps first, since each needs the one before: sources, work list, palette, then
// one index per face. Parts are formed independently of colour, and the two results meet in
// `imported_part`.
ObjAssembly assemble_obj_model(const ObjContent& c) {
    ObjAssembly out;
    const ColourSources sources = colour_sources(c);
    WorkList work = work_list(c, sources);
    Palette palette = reduce(work.entries);
    const std::vector<std::uint16_t> face_color = face_colours(c, sources, work, palette);

    std::vector<Part> parts = join_groups(c);
    std::optional<std::string> collapse_note = collapse_parts(c, parts);

    std::vector<ImportedObject> objects(c.objects.size());
    // Unnamed objects are numbered by their place in the file, before empty ones are dropped. If
    // the second of three unnamed objects has no parts, the model holds "Object 1" and "Object 3".
    for (std::size_t o = 0; o < objects.size(); ++o)
        objects[o].name = c.objects[o].empty() ? fmt::format("Object {}", o + 1) : c.objects[o];
    for (const Part& p : parts)
        objects[p.object].parts.push_back(
            imported_part(c, p, p.name ? *p.name : objects[p.object].name, face_color, palette.filaments.size()));
    for (ImportedObject& o : objects)
        if (!o.parts.empty()) out.objects.push_back(std::move(o));

    material_notes(c, work, out.notes);
    if (palette.merged_note) out.notes.push_back(fmt::format("The file has more than {} colors; similar colors were merged.", max_palette));
    if (collapse_note) out.notes.push_back(std::move(*collapse_note));
    // Moved out last, because the loop over the parts still reads the palette's size.
    out.palette = std::move(palette.filaments);
    return out;
}

}  // namespace tl::formats

// Object references, component trees and the mesh of one part: the limits that keep deep,
// cyclic or huge trees from exhausting time and memory, and the notes on what was left out.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "threemf/internal.hpp"
#include "tl-base/text.hpp"

namespace tl::formats::threemf {

// Looks the object up by exact key: `path` must already be spelled as the map's keys are, which is
// why flatten_components normalises a component's path first. An unknown part and an unknown id
// within a known part end in the same message. The pointer leads into `parts`, so it is good only
// while that entry stays in place.
std::expected<const ResourceObject*, std::string> find_object(const PartMap& parts, const std::string& path,
                                                             std::uint32_t id) {
    const auto part = parts.find(path);
    if (part != parts.end()) {
        if (const auto object = part->second.objects.find(id); object != part->second.objects.end()) {
            return &object->second;
        }
    }
    return std::unexpected(std::string("This 3MF refers to an object that isn't in the file."));
}

// The result applies `b` first, then `a`, with an implied bottom row of 0 0 0 1, so only the last
// column picks up a's own translation. Order matters: if `a` scales by 2 and shifts x by 10, and
// `b` shifts x by 5, the x shift is 2 * 5 + 10 = 20; the other way round it would be 15.
Transform compose_transform(const Transform& a, const Transform& b) {
    Transform out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            double v = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
            if (c == 3) v += a.m[r][3];
            out.m[r][c] = v;
        }
    }
    return out;
}

// Walks the tree depth first and appends one mesh and placement per visit, so a mesh referenced
// twice appears twice, both entries pointing at the same ReadMesh inside `parts`. After an error
// `out` may already hold entries from the part of the tree that was walked.
std::expected<void, std::string> flatten_components(
    const PartMap& parts, Counters& counters, const std::string& path, std::uint32_t id,
    const Transform& transform, std::vector<std::pair<const ReadMesh*, Transform>>& out) {
    // One frame per open level, as a recursive walk would hold them: at most 17, whatever the
    // number of components.
    struct Frame {
        const ResourceObject* object;
        std::string path;
        Transform transform;
        std::size_t depth;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    const auto visit = [&](const std::string& at, std::uint32_t object_id, const Transform& t,
                           std::size_t depth) -> std::expected<void, std::string> {
        // A cycle is not looked for; it simply runs into the depth limit. Depth alone would not
        // bound the work, since objects that each refer twice to the next double the visits per
        // level, so visits are counted too. The count lives in `counters` and carries over between
        // calls that share it.
        ++counters.visits;
        if (depth > max_3mf_depth || counters.visits > max_3mf_visits) {
            return std::unexpected(std::string("This 3MF's objects are nested too deeply."));
        }
        auto object = find_object(parts, at, object_id);
        if (!object) return std::unexpected(object.error());
        // An object with both a mesh and components contributes both: its own mesh here, its
        // components when the loop reaches the new frame.
        if ((*object)->mesh) out.emplace_back(&*(*object)->mesh, t);
        stack.push_back({*object, at, t, depth});
        return {};
    };
    if (auto ok = visit(path, id, transform, 1); !ok) return ok;
    while (!stack.empty()) {
        // `top` refers into `stack`, and visit pushes onto it, which may move the frames. Nothing
        // may use `top` after the visit call below; `next` is therefore advanced beforehand.
        Frame& top = stack.back();
        if (top.next == top.object->components.size()) {
            stack.pop_back();
            continue;
        }
        const Reference& c = top.object->components[top.next++];
        // Without a path of its own, a component refers to an object in the same part as its
        // parent.
        std::string at = c.path ? normalize_part_name(*c.path) : top.path;
        auto object = find_object(parts, at, c.object_id);
        if (!object) return std::unexpected(object.error());
        // An object of another type is left out with everything below it and counted once, without
        // using up a visit. The lookup comes first, so a dangling reference is an error even here.
        // The object the walk starts from does not pass this test.
        if ((*object)->type != 0) {
            ++counters.skipped[4];
            continue;
        }
        const Transform t = compose_transform(top.transform, c.transform);
        if (auto ok = visit(at, c.object_id, t, top.depth + 1); !ok) return ok;
    }
    return {};
}

namespace {

constexpr std::uint32_t unused_vertex = no_id;

// The sum is carried in double and rounded to float once at the end. The identity case returns the
// coordinates unchanged.
[[gnu::always_inline]] inline tl::model::Vertex place_vertex(const tl::model::Vertex& v, const Transform& transform, bool identity) {
    if (identity) return v;
    const auto& m = transform.m;
    const double x = v[0], y = v[1], z = v[2];
    tl::model::Vertex p;
    for (int r = 0; r < 3; ++r) p[r] = static_cast<float>(m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3]);
    return p;
}

// Applied to placed positions, so a transform can push a good vertex out of range. Exactly
// 1,000,000 either way still passes.
bool valid_coordinates(const tl::model::Vertex& p) {
    for (const float c : p) {
        if (!std::isfinite(c) || std::fabs(c) > 1'000'000.0f) return false;
    }
    return true;
}

std::string invalid_coordinates() { return "This 3MF has coordinates that aren't valid numbers."; }

// A negative determinant of the 3x3 part means the transform mirrors, as a scale of -1 along x
// does; the translation plays no role. A determinant of 0 does not count as a flip.
bool flips(const Transform& transform) {
    const auto& m = transform.m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    return det < 0;
}

// Runs once per triangle placed: kept inline, on plain float compares.
[[gnu::always_inline]] inline bool same_position(const tl::model::Vertex& a, const tl::model::Vertex& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}
// Compares positions, not indices, so two separate vertices at one spot also collapse a triangle.
// Three distinct points on one line do not.
[[gnu::always_inline]] inline bool collapsed(const tl::model::Triangle& tri, const std::vector<tl::model::Vertex>& at) {
    const tl::model::Vertex* v = at.data();
    return same_position(v[tri[0]], v[tri[1]]) || same_position(v[tri[1]], v[tri[2]]) ||
           same_position(v[tri[0]], v[tri[2]]);
}

// Keeps only the vertices the part's triangles use, in their order; usually that is all of
// them, and the placed list becomes the mesh's own. Paint and colours stay only when any
// triangle has some.
void finish_part(PartMesh& out, std::vector<tl::model::Vertex> placed, std::vector<std::uint16_t> paint,
                 std::vector<std::uint32_t> colours, const ReadMesh& mesh) {
    // `keep` first marks the used vertices with 0, then holds their new numbers. With four placed
    // vertices and one triangle (0, 2, 3), it ends as 0, unused, 1, 2 and the triangle becomes (0,
    // 1, 2). New numbers come from the size of out.mesh.vertices, which must be empty on entry.
    std::vector<std::uint32_t> keep(placed.size(), unused_vertex);
    for (const auto& tri : out.mesh.triangles) {
        for (const auto v : tri) keep[v] = 0;
    }
    if (std::find(keep.begin(), keep.end(), unused_vertex) == keep.end()) {
        out.mesh.vertices = std::move(placed);
    } else {
        for (std::size_t v = 0; v < placed.size(); ++v) {
            if (keep[v] == unused_vertex) continue;
            keep[v] = static_cast<std::uint32_t>(out.mesh.vertices.size());
            out.mesh.vertices.push_back(placed[v]);
        }
        for (auto& tri : out.mesh.triangles) {
            for (auto& v : tri) v = keep[v];
        }
    }
    if (std::any_of(paint.begin(), paint.end(), [](std::uint16_t s) { return s != 0; })) out.paint = std::move(paint);
    if (std::any_of(colours.begin(), colours.end(), [](std::uint32_t c) { return c != no_id; })) {
        out.colours = std::move(colours);
    }
    out.object_colour = mesh.object_colour;
}

}  // namespace

// `range` names the first and last triangle, both included. A non-null `last_use` must be the very
// object `mesh` refers to: its vertices are freed and its triangle list is overwritten and moved
// out, so the caller must not need them afterwards. Each error return comes before that, leaving
// the source intact on failure.
std::expected<PartMesh, std::string> build_part_mesh(const ReadMesh& mesh,
                                                     std::optional<std::pair<std::uint32_t, std::uint32_t>> range,
                                                     const Transform& transform, Counters& counters,
                                                     ReadMesh* last_use) {
    const std::size_t n = mesh.triangles.size();
    std::size_t start = 0, end = n;
    if (range) {
        // Widened to 64 bits so that a last index of 2^32 - 1 does not wrap to 0 when 1 is added.
        // With 4 triangles, the range 2 to 5 gives end 4 and start 2, thus triangles 2 and 3; 10
        // to 20 gives start and end 4, an empty part.
        end = static_cast<std::size_t>(std::min<std::uint64_t>(n, std::uint64_t{range->second} + 1));
        start = std::min<std::size_t>(range->first, end);
    }
    // Charged before any list is allocated, and for source triangles, including those dropped
    // further down.
    counters.triangles_placed += end - start;
    if (counters.triangles_placed > max_3mf_triangles) return std::unexpected(too_many_triangles());

    std::vector<std::uint32_t> remap(mesh.vertices.size(), unused_vertex);
    std::size_t referenced = 0;
    for (std::size_t t = start; t < end; ++t) {
        for (const auto v : mesh.triangles[t]) {
            // Adds 1 only the first time a vertex is met, so `referenced` is the number of
            // distinct vertices and the reserve below is exact.
            referenced += remap[v] == unused_vertex;
            remap[v] = 0;
        }
    }
    std::vector<tl::model::Vertex> placed;
    placed.reserve(referenced);
    const bool identity = transform.is_identity();
    // Only vertices used by the chosen triangles are placed and checked; a bad coordinate
    // elsewhere in the mesh is no error here. If triangles use vertices 1, 3 and 4, these get the
    // numbers 0, 1 and 2.
    for (std::size_t v = 0; v < remap.size(); ++v) {
        if (remap[v] == unused_vertex) continue;
        const tl::model::Vertex p = place_vertex(mesh.vertices[v], transform, identity);
        if (!valid_coordinates(p)) return std::unexpected(invalid_coordinates());
        remap[v] = static_cast<std::uint32_t>(placed.size());
        placed.push_back(p);
    }
    // From here on only `placed` is read. Swapping with an empty vector gives the memory back,
    // which clear() would not do.
    if (last_use) std::vector<tl::model::Vertex>().swap(last_use->vertices);
    const bool flip = flips(transform);

    PartMesh out;
    std::vector<std::uint16_t> paint;
    std::vector<std::uint32_t> colours;
    // Kept triangles are written over the source list when it is taken over (never ahead of
    // the one being read), else into a list of their own.
    std::vector<tl::model::Triangle> own;
    std::vector<tl::model::Triangle>& kept = last_use ? last_use->triangles : own;
    if (!last_use) own.reserve(end - start);
    if (mesh.paint) paint.reserve(end - start);
    if (mesh.colours) colours.reserve(end - start);
    std::size_t count = 0;
    for (std::size_t t = start; t < end; ++t) {
        // Taken by value, because the write to `kept` below may land on this same source element.
        tl::model::Triangle tri{remap[mesh.triangles[t][0]], remap[mesh.triangles[t][1]], remap[mesh.triangles[t][2]]};
        // Mirroring turns a triangle's winding round; swapping two corners restores which side
        // faces out.
        if (flip) std::swap(tri[1], tri[2]);
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) continue;
        if (collapsed(tri, placed)) continue;
        if (last_use) kept[count] = tri;
        else kept.push_back(tri);
        ++count;
        // Paint and colours are looked up by source number `t` but stored in step with the kept
        // triangles, so the lists stay parallel after drops.
        if (mesh.paint) paint.push_back((*mesh.paint)[t]);
        if (mesh.colours) colours.push_back((*mesh.colours)[t]);
    }
    // Cuts off the leftover source triangles when the list was taken over; for `own` the size is
    // already `count`.
    kept.resize(count);
    out.mesh.triangles = std::move(kept);
    // Released before finish_part allocates its own index list.
    std::vector<std::uint32_t>().swap(remap);
    finish_part(out, std::move(placed), std::move(paint), std::move(colours), mesh);
    return out;
}

// Does the work that is the same for every placement: triangles with two corners on one position
// collapse under any transform, so they can be dropped once, on the source coordinates.
PreparedMesh prepare_mesh(const ReadMesh& mesh) {
    PreparedMesh prepared;
    // 1: some triangle uses the vertex, 2: a surviving one does.
    std::vector<std::uint8_t> state(mesh.vertices.size(), 0);
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto& tri = mesh.triangles[t];
        const bool survives = tri[0] != tri[1] && tri[1] != tri[2] && tri[0] != tri[2] && !collapsed(tri, mesh.vertices);
        // The maximum keeps a vertex at 2 even if a dropped triangle uses it later. For five
        // vertices and triangles (0, 1, 2) and (2, 2, 3), the states are 2, 2, 2, 1, 0, so `used`
        // is 0, 1, 2 and `unused` is 3.
        for (const auto v : tri) state[v] = std::max<std::uint8_t>(state[v], survives ? 2 : 1);
        if (survives) prepared.source.push_back(static_cast<std::uint32_t>(t));
    }
    std::vector<std::uint32_t> index(mesh.vertices.size(), unused_vertex);
    for (std::size_t v = 0; v < state.size(); ++v) {
        if (state[v] == 2) {
            index[v] = static_cast<std::uint32_t>(prepared.used.size());
            prepared.used.push_back(static_cast<std::uint32_t>(v));
        } else if (state[v] == 1) {
            prepared.unused.push_back(static_cast<std::uint32_t>(v));
        }
    }
    prepared.triangles.reserve(prepared.source.size());
    for (const auto t : prepared.source) {
        const auto& tri = mesh.triangles[t];
        prepared.triangles.push_back({index[tri[0]], index[tri[1]], index[tri[2]]});
    }
    return prepared;
}

// Places a whole mesh from what prepare_mesh made of that same mesh; `source` and the vertex lists
// index into it. It gives what build_part_mesh gives without a range, and so charges all source
// triangles, dropped ones too.
std::expected<PartMesh, std::string> place_prepared_mesh(const ReadMesh& mesh, const PreparedMesh& prepared,
                                                         const Transform& transform, Counters& counters) {
    counters.triangles_placed += mesh.triangles.size();
    if (counters.triangles_placed > max_3mf_triangles) return std::unexpected(too_many_triangles());
    const bool identity = transform.is_identity();
    // These vertices belong only to dropped triangles and are not kept, but build_part_mesh would
    // refuse the mesh over them, so they are checked here as well.
    for (const auto v : prepared.unused) {
        if (!valid_coordinates(place_vertex(mesh.vertices[v], transform, identity))) {
            return std::unexpected(invalid_coordinates());
        }
    }
    std::vector<tl::model::Vertex> placed;
    placed.reserve(prepared.used.size());
    for (const auto v : prepared.used) {
        const tl::model::Vertex p = place_vertex(mesh.vertices[v], transform, identity);
        if (!valid_coordinates(p)) return std::unexpected(invalid_coordinates());
        placed.push_back(p);
    }
    const bool flip = flips(transform);
    const std::size_t n = prepared.triangles.size();
    PartMesh out;
    auto& kept = out.mesh.triangles;
    kept.reserve(n);
    std::vector<std::uint16_t> paint;
    std::vector<std::uint32_t> colours;
    if (mesh.paint) paint.reserve(n);
    if (mesh.colours) colours.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        tl::model::Triangle tri = prepared.triangles[k];
        if (flip) std::swap(tri[1], tri[2]);
        // Rounding to floats can bring corners that were apart onto one position.
        if (!identity && collapsed(tri, placed)) continue;
        kept.push_back(tri);
        if (mesh.paint) paint.push_back((*mesh.paint)[prepared.source[k]]);
        if (mesh.colours) colours.push_back((*mesh.colours)[prepared.source[k]]);
    }
    // Triangles that collapsed only after placing may leave vertices without a user, which this
    // removes.
    finish_part(out, std::move(placed), std::move(paint), std::move(colours), mesh);
    return out;
}

// A part left without triangles is neither added nor counted. The part's own extruder and the
// object's are stored side by side; no choice between them is made here.
void add_part(std::vector<ReadPart>& parts, Counters& counters, const SettingsPart* settings,
              const std::optional<std::string>& fallback_name, const std::string& default_name,
              std::optional<std::uint32_t> object_extruder, PartMesh mesh) {
    if (mesh.mesh.triangles.empty()) return;
    ++counters.parts_added;
    const auto blank = [](const std::string& s) { return tl::text::trim(s).empty(); };
    std::string name;
    // A name in the settings wins even when blank: it then leads to `default_name`, not to
    // `fallback_name`.
    if (settings && settings->name) {
        name = blank(*settings->name) ? default_name : *settings->name;
    } else {
        name = (fallback_name && !blank(*fallback_name)) ? *fallback_name : default_name;
    }
    parts.push_back({tl::text::from_utf8_lossy(name), std::move(mesh), settings ? settings->extruder : std::nullopt, object_extruder,
                     settings && settings->kind == PartKind::negative});
}

// Slots 0 and 1 share one note, 2 and 3 another, and 4 is the count flatten_components keeps. For
// 1, 2, 0, 1, 0 the notes speak of 3 objects and of 1 support enforcer or blocker; all zeros give
// an empty list.
std::vector<std::string> skipped_items_notes(const std::array<std::uint64_t, 5>& skipped) {
    const auto counted = [](std::uint64_t n, std::string_view one, std::string_view many) {
        return fmt::format("{} {}", n, n == 1 ? one : many);
    };
    const std::uint64_t a = skipped[0] + skipped[1], m = skipped[2], s = skipped[3], k = skipped[4];
    std::vector<std::string> notes;
    if (a != 0) {
        notes.push_back(fmt::format("Skipped {} the file marks as not printable.", counted(a, "object", "objects")));
    }
    if (m + s != 0) {
        std::string items;
        if (m != 0) items = counted(m, "modifier", "modifiers");
        if (s != 0) {
            if (!items.empty()) items += " and ";
            items += counted(s, "support enforcer or blocker", "support enforcers and blockers");
        }
        // The verb follows the combined count: one modifier alone "changes" settings, one modifier
        // and one support enforcer or blocker "change" them.
        notes.push_back(fmt::format("Skipped {}, which only {} slicer settings.", items, m + s == 1 ? "changes" : "change"));
    }
    if (k != 0) {
        notes.push_back(fmt::format("Skipped {}.", counted(k, "component that isn't a printable part",
                                                           "components that aren't printable parts")));
    }
    return notes;
}

}  // namespace tl::formats::threemf

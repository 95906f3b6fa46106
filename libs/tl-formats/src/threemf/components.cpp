// Object references, component trees and the mesh of one part: the limits that keep deep,
// cyclic or huge trees from exhausting time and memory, and the notes on what was left out.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "threemf/internal.hpp"
#include "tl-base/text.hpp"

namespace tl::formats::threemf {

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
        ++counters.visits;
        if (depth > max_3mf_depth || counters.visits > max_3mf_visits) {
            return std::unexpected(std::string("This 3MF's objects are nested too deeply."));
        }
        auto object = find_object(parts, at, object_id);
        if (!object) return std::unexpected(object.error());
        if ((*object)->mesh) out.emplace_back(&*(*object)->mesh, t);
        stack.push_back({*object, at, t, depth});
        return {};
    };
    if (auto ok = visit(path, id, transform, 1); !ok) return ok;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.object->components.size()) {
            stack.pop_back();
            continue;
        }
        const Reference& c = top.object->components[top.next++];
        std::string at = c.path ? normalize_part_name(*c.path) : top.path;
        auto object = find_object(parts, at, c.object_id);
        if (!object) return std::unexpected(object.error());
        if ((*object)->type != 0) {
            ++counters.skipped[4];
            continue;
        }
        const Transform t = compose_transform(top.transform, c.transform);
        if (auto ok = visit(at, c.object_id, t, top.depth + 1); !ok) return ok;
    }
    return {};
}

std::expected<PartMesh, std::string> build_part_mesh(const ReadMesh& mesh,
                                                     std::optional<std::pair<std::uint32_t, std::uint32_t>> range,
                                                     const Transform& transform, Counters& counters) {
    const std::size_t n = mesh.triangles.size();
    std::size_t start = 0, end = n;
    if (range) {
        end = static_cast<std::size_t>(std::min<std::uint64_t>(n, std::uint64_t{range->second} + 1));
        start = std::min<std::size_t>(range->first, end);
    }
    counters.triangles_placed += end - start;
    if (counters.triangles_placed > max_3mf_triangles) return std::unexpected(too_many_triangles());

    constexpr std::uint32_t unused = no_id;
    std::vector<std::uint32_t> remap(mesh.vertices.size(), unused);
    for (std::size_t t = start; t < end; ++t) {
        for (const auto v : mesh.triangles[t]) remap[v] = 0;
    }
    std::vector<tl::model::Vertex> placed;
    const bool identity = transform.is_identity();
    const auto& m = transform.m;
    for (std::size_t v = 0; v < remap.size(); ++v) {
        if (remap[v] == unused) continue;
        tl::model::Vertex p = mesh.vertices[v];
        if (!identity) {
            const double x = p[0], y = p[1], z = p[2];
            for (int r = 0; r < 3; ++r) p[r] = static_cast<float>(m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3]);
        }
        for (const float c : p) {
            if (!std::isfinite(c) || std::fabs(c) > 1'000'000.0f) {
                return std::unexpected(std::string("This 3MF has coordinates that aren't valid numbers."));
            }
        }
        remap[v] = static_cast<std::uint32_t>(placed.size());
        placed.push_back(p);
    }
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    const bool flip = det < 0;

    PartMesh out;
    std::vector<std::uint16_t> paint;
    std::vector<std::uint32_t> colours;
    out.mesh.triangles.reserve(end - start);
    for (std::size_t t = start; t < end; ++t) {
        tl::model::Triangle tri{remap[mesh.triangles[t][0]], remap[mesh.triangles[t][1]], remap[mesh.triangles[t][2]]};
        if (flip) std::swap(tri[1], tri[2]);
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) continue;
        if (placed[tri[0]] == placed[tri[1]] || placed[tri[1]] == placed[tri[2]] || placed[tri[0]] == placed[tri[2]]) {
            continue;
        }
        out.mesh.triangles.push_back(tri);
        if (mesh.paint) paint.push_back((*mesh.paint)[t]);
        if (mesh.colours) colours.push_back((*mesh.colours)[t]);
    }
    // Keep only the vertices the remaining triangles use, in their order.
    std::vector<std::uint32_t> keep(placed.size(), unused);
    for (const auto& tri : out.mesh.triangles) {
        for (const auto v : tri) keep[v] = 0;
    }
    out.mesh.vertices.reserve(placed.size());
    for (std::size_t v = 0; v < placed.size(); ++v) {
        if (keep[v] == unused) continue;
        keep[v] = static_cast<std::uint32_t>(out.mesh.vertices.size());
        out.mesh.vertices.push_back(placed[v]);
    }
    for (auto& tri : out.mesh.triangles) {
        for (auto& v : tri) v = keep[v];
    }
    if (std::any_of(paint.begin(), paint.end(), [](std::uint16_t s) { return s != 0; })) out.paint = std::move(paint);
    if (std::any_of(colours.begin(), colours.end(), [](std::uint32_t c) { return c != no_id; })) {
        out.colours = std::move(colours);
    }
    out.object_colour = mesh.object_colour;
    return out;
}

void add_part(std::vector<ReadPart>& parts, Counters& counters, const SettingsPart* settings,
              const std::optional<std::string>& fallback_name, const std::string& default_name,
              std::optional<std::uint32_t> object_extruder, PartMesh mesh) {
    if (mesh.mesh.triangles.empty()) return;
    ++counters.parts_added;
    const auto blank = [](const std::string& s) { return tl::text::trim(s).empty(); };
    std::string name;
    if (settings && settings->name) {
        name = blank(*settings->name) ? default_name : *settings->name;
    } else {
        name = (fallback_name && !blank(*fallback_name)) ? *fallback_name : default_name;
    }
    parts.push_back({tl::text::from_utf8_lossy(name), std::move(mesh), settings ? settings->extruder : std::nullopt, object_extruder,
                     settings && settings->kind == PartKind::negative});
}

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
        notes.push_back(fmt::format("Skipped {}, which only {} slicer settings.", items, m + s == 1 ? "changes" : "change"));
    }
    if (k != 0) {
        notes.push_back(fmt::format("Skipped {}.", counted(k, "component that isn't a printable part",
                                                           "components that aren't printable parts")));
    }
    return notes;
}

}  // namespace tl::formats::threemf

/*
 * Turns a model into one binary glTF file held in memory. Each object's regions are first shaded,
 * which splits vertices wherever the surface bends sharply, then regrouped by palette colour, and
 * each colour becomes one primitive of the object's mesh. `Document` collects this object by
 * object: the JSON lists and the binary buffer grow together, and entries refer to each other by
 * index, so the order of pushes matters. `write_glb` adds all objects first, then calls `json()`
 * once, since that moves the lists out, and finally wraps the text and the buffer in the
 * container.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "tl-base/json.hpp"
#include "tl-formats/glb.hpp"

namespace tl::formats {

namespace {

using Vec = std::array<double, 3>;
using Normal = std::array<float, 3>;

// Two faces blend at a shared vertex only when the cosine between their normals reaches this. A
// cube's faces meet at 90°, cosine 0, so its edges stay sharp.
constexpr double smooth_cosine = 0.766044443118978;  // cos 40°
// Marks an unset entry in the index tables below: vertex copies, renumbered vertices and
// materials.
constexpr std::uint32_t none = 0xFFFFFFFFu;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const Vec& v) { return std::sqrt(v[2] * v[2] + (v[0] * v[0] + v[1] * v[1])); }
Vec widen(const tl::model::Vertex& v) { return {v[0], v[1], v[2]}; }

// A region with normals: split vertices and each usable triangle's three of them.
struct ShadedMesh {
    std::vector<tl::model::Vertex> positions;
    std::vector<Normal> normals;
    std::vector<std::array<std::uint32_t, 3>> triangles;  // into positions
    // Runs parallel to `triangles`. Paint is stored per region triangle, so this is the way back
    // to it once unusable triangles have been left out.
    std::vector<std::uint32_t> source;                    // region triangle of each
};

// Computes a normal for each triangle corner by averaging the faces around its vertex that lie
// within the smoothing angle of the triangle's own face, each weighted by its angle at that
// vertex. Corners of one vertex that end up with the same normal share an output vertex; the
// others get copies.
ShadedMesh shade(const tl::model::ModelRegion& region) {
    const auto& vertices = region.mesh.vertices;
    const auto& input = region.mesh.triangles;
    const std::size_t n = vertices.size();
    std::vector<std::uint32_t> usable;
    // Triangles with an index past the vertex list are dropped here, so later lookups need no
    // range check. From here on `u` counts positions in `usable`, while `usable[u]` is the
    // region's triangle number.
    for (std::uint32_t t = 0; t < input.size(); ++t)
        if (input[t][0] < n && input[t][1] < n && input[t][2] < n) usable.push_back(t);

    std::vector<Vec> face(usable.size());
    std::vector<std::array<double, 3>> angle(usable.size());
    for (std::size_t u = 0; u < usable.size(); ++u) {
        const auto& tri = input[usable[u]];
        const Vec a = widen(vertices[tri[0]]), b = widen(vertices[tri[1]]),
                  c = widen(vertices[tri[2]]);
        const Vec normal = cross(sub(b, a), sub(c, a));
        const double l = length(normal);
        // A triangle without area, or with coordinates that are not finite, gets the zero vector.
        // Its dot product with any face is then below the smoothing limit, so it never bends a
        // neighbour's normal.
        face[u] = (l > 1e-300 && std::isfinite(l)) ? Vec{normal[0] / l, normal[1] / l, normal[2] / l}
                                                   : Vec{0, 0, 0};
        auto corner = [](const Vec& p, const Vec& q, const Vec& r) {
            const Vec e1 = sub(q, p), e2 = sub(r, p);
            // The angle lies between 0 and pi. This form stays accurate for very thin and very
            // flat corners, where an arc cosine would lose digits, and needs no division by edge
            // lengths that may be zero.
            return std::atan2(length(cross(e1, e2)), dot(e1, e2));
        };
        // Weighting by angle makes the result independent of how a flat face is cut up: a square's
        // corner counts 90° whether one triangle covers it or two of 45° each.
        angle[u] = {corner(a, b, c), corner(b, a, c), corner(c, a, b)};
    }

    // The usable triangles of each vertex, as one counted array.
    std::vector<std::uint32_t> start(n + 1, 0);
    // Counts are kept one slot higher so that the running sum turns them into list starts: three
    // vertices used 2, 1 and 3 times give 0, 2, 3, 6.
    for (std::uint32_t u : usable)
        for (std::uint32_t v : input[u]) ++start[v + 1];
    for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
    // The next free slot of each vertex's list; after the loop below it is the list's end, which
    // may lie before the next list's start.
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    std::vector<std::uint32_t> users(start[n]);
    // Triangles are visited in ascending order, so a repeat of the current one can only be the
    // last entry of a list, and comparing with that entry is enough.
    for (std::uint32_t u = 0; u < usable.size(); ++u)
        for (std::uint32_t v : input[usable[u]])
            // A triangle naming a vertex twice is listed once; its spare slot stays unused, as
            // each list ends where it was filled up to.
            if (fill[v] == start[v] || users[fill[v] - 1] != u) users[fill[v]++] = u;

    ShadedMesh mesh;
    mesh.source.reserve(usable.size());
    // The output copies of each input vertex form a linked list: `first_copy` holds its head and
    // `next_copy`, parallel to the output positions, the link to the following copy.
    std::vector<std::uint32_t> first_copy(n, none);
    std::vector<std::uint32_t> next_copy;
    for (std::uint32_t u = 0; u < usable.size(); ++u) {
        const auto& tri = input[usable[u]];
        std::array<std::uint32_t, 3> out{};
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = tri[k];
            Vec sum{0, 0, 0};
            for (std::uint32_t i = start[v]; i < fill[v]; ++i) {
                const std::uint32_t other = users[i];
                // The comparison is with this corner's own face, not from neighbour to neighbour,
                // so two corners at the same vertex may blend different sets of faces.
                if (dot(face[other], face[u]) < smooth_cosine) continue;
                const auto& corners = input[usable[other]];
                // The last case needs no test: `other` is in this vertex's list, so one of its
                // corners is `v`.
                const int at = corners[0] == v ? 0 : corners[1] == v ? 1 : 2;
                const double w = angle[other][at];
                for (int a = 0; a < 3; ++a) sum[a] += face[other][a] * w;
            }
            // The sum is scaled to unit length, as glTF requires of normals. When nothing usable
            // was added, the triangle's own normal serves, and for a triangle without one,
            // straight up.
            const double l = length(sum);
            Vec chosen;
            if (l > 1e-300 && std::isfinite(l))
                chosen = {sum[0] / l, sum[1] / l, sum[2] / l};
            else if (face[u] != Vec{0, 0, 0})
                chosen = face[u];
            else
                chosen = {0, 0, 1};
            // Rounded to float before the search, so copies are compared by the values that get
            // written. Corners blending the same faces add them in the same order, so exact
            // comparison finds them equal.
            const Normal normal{static_cast<float>(chosen[0]), static_cast<float>(chosen[1]),
                                static_cast<float>(chosen[2])};
            std::uint32_t copy = first_copy[v];
            std::uint32_t last = none;
            while (copy != none && mesh.normals[copy] != normal) {
                last = copy;
                copy = next_copy[copy];
            }
            if (copy == none) {
                // `positions`, `normals` and `next_copy` must grow together, since one copy number
                // indexes all three.
                copy = static_cast<std::uint32_t>(mesh.positions.size());
                mesh.positions.push_back(vertices[v]);
                mesh.normals.push_back(normal);
                next_copy.push_back(none);
                // `last` is unset only when the vertex had no copy yet; otherwise the new copy
                // goes to the end of the chain.
                if (last == none)
                    first_copy[v] = copy;
                else
                    next_copy[last] = copy;
            }
            out[k] = copy;
        }
        mesh.triangles.push_back(out);
        mesh.source.push_back(usable[u]);
    }
    return mesh;
}

// Copies memory as it lies, so the element type must have exactly the layout the accessors
// describe.
void append_bytes(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
// Keeps every block's offset a multiple of 4, which glTF needs for float data: a block ending at
// byte 10 is filled up to 12.
void pad4(std::vector<std::uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

// The sRGB value of a colour byte in linear light, to six decimals.
double linear(std::uint8_t v) {
    // glTF takes base colour factors in linear light, so the byte 128 becomes 0.215861, not
    // 0.501961.
    double c = v / 255.0;
    c = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return std::round(c * 1000000.0) / 1000000.0;
}

tl::json::Value numbers(std::initializer_list<double> values) {
    tl::json::Value list = tl::json::Value::array();
    for (double v : values) list.push(v);
    return list;
}

// Lowest byte first, as the container demands, whatever the host's byte order.
void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One object's triangles of one colour, their vertices renumbered in order of first use.
struct ColourMesh {
    std::vector<tl::model::Vertex> positions;
    std::vector<Normal> normals;
    std::vector<std::uint32_t> indices;
};

// Gathers colour `c` from all regions of the object. `colour[r][t]` belongs to the t-th shaded
// triangle, not to the region's triangle number. A vertex used by several colours is copied into
// each of their meshes.
ColourMesh colour_mesh(const std::vector<ShadedMesh>& shaded,
                       const std::vector<std::vector<std::uint32_t>>& colour, std::size_t c) {
    ColourMesh out;
    for (std::size_t r = 0; r < shaded.size(); ++r) {
        // Vertex numbers are local to a region, so the table starts afresh for each one while the
        // output numbering runs on.
        std::vector<std::uint32_t> renumbered(shaded[r].positions.size(), none);
        for (std::size_t t = 0; t < shaded[r].triangles.size(); ++t) {
            if (colour[r][t] != c) continue;
            for (std::uint32_t v : shaded[r].triangles[t]) {
                if (renumbered[v] == none) {
                    renumbered[v] = static_cast<std::uint32_t>(out.positions.size());
                    out.positions.push_back(shaded[r].positions[v]);
                    out.normals.push_back(shaded[r].normals[v]);
                }
                out.indices.push_back(renumbered[v]);
            }
        }
    }
    return out;
}

// The glTF document as it is filled object by object, with its binary buffer.
struct Document {
    explicit Document(const std::vector<tl::model::Filament>& colours)
        : palette(colours), material_of(colours.size(), none) {}

    // A reference only: the palette passed in must outlive the document.
    const std::vector<tl::model::Filament>& palette;
    tl::json::Value nodes = tl::json::Value::array();
    tl::json::Value meshes = tl::json::Value::array();
    tl::json::Value materials = tl::json::Value::array();
    tl::json::Value accessors = tl::json::Value::array();
    tl::json::Value views = tl::json::Value::array();
    // One entry per palette colour, unset until a primitive first uses it, so colours that are
    // never shown produce no material.
    std::vector<std::uint32_t> material_of;
    std::vector<std::uint8_t> bin;

    std::size_t add_view(std::size_t offset, std::size_t bytes, std::uint32_t target) {
        tl::json::Value view = tl::json::Value::object();
        view.add("buffer", 0);
        view.add("byteOffset", offset);
        view.add("byteLength", bytes);
        view.add("target", target);
        views.push(std::move(view));
        return views.as_array().size() - 1;
    }

    // Writes the mesh's positions, normals and indices (16-bit while they fit) to the buffer
    // with a view and an accessor each; answers the first of the three accessors.
    std::size_t add_accessors(const ColourMesh& m) {
        // Needs at least one vertex. `add_object` ensures this by asking only for colours that
        // some triangle shows.
        std::array<float, 3> low = m.positions[0], high = m.positions[0];
        for (const auto& p : m.positions)
            for (int a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], p[a]);
                high[a] = std::max(high[a], p[a]);
            }
        const std::size_t position_at = bin.size();
        append_bytes(bin, m.positions.data(), m.positions.size() * sizeof(m.positions[0]));
        pad4(bin);
        const std::size_t normal_at = bin.size();
        append_bytes(bin, m.normals.data(), m.normals.size() * sizeof(m.normals[0]));
        pad4(bin);
        const std::size_t index_at = bin.size();
        // With 65,535 vertices the highest index is 65,534, so 16 bits suffice and the value
        // 65,535, which glTF forbids as an index, never appears.
        const bool wide = m.positions.size() > 65535;
        if (wide) {
            append_bytes(bin, m.indices.data(), m.indices.size() * 4);
        } else {
            for (std::uint32_t i : m.indices) {
                const auto narrow = static_cast<std::uint16_t>(i);
                append_bytes(bin, &narrow, 2);
            }
        }
        // Measured before padding, so the view covers indices only: three narrow ones give 6 bytes
        // although the buffer grows by 8.
        const std::size_t index_bytes = bin.size() - index_at;
        pad4(bin);

        const std::size_t count = m.positions.size();
        // Both lengths assume 12 bytes per element, three packed floats, and must agree with the
        // sizes appended above.
        const auto position_view = add_view(position_at, count * 12, 34962);
        const auto normal_view = add_view(normal_at, count * 12, 34962);
        const auto index_view = add_view(index_at, index_bytes, 34963);
        // The three accessors are pushed in the order position, normal, index; `add_object` relies
        // on it when it adds 1 and 2 to this number.
        const std::size_t first_accessor = accessors.as_array().size();
        tl::json::Value position = tl::json::Value::object();
        position.add("componentType", 5126);
        position.add("count", count);
        position.add("type", "VEC3");
        // glTF requires the bounds on position accessors; the other two go without.
        position.add("min", numbers({low[0], low[1], low[2]}));
        position.add("max", numbers({high[0], high[1], high[2]}));
        position.add("bufferView", position_view);
        accessors.push(std::move(position));
        tl::json::Value normal = tl::json::Value::object();
        normal.add("componentType", 5126);
        normal.add("count", count);
        normal.add("type", "VEC3");
        normal.add("bufferView", normal_view);
        accessors.push(std::move(normal));
        tl::json::Value index = tl::json::Value::object();
        index.add("componentType", wide ? 5125 : 5123);
        index.add("count", m.indices.size());
        index.add("type", "SCALAR");
        index.add("bufferView", index_view);
        accessors.push(std::move(index));
        return first_accessor;
    }

    // The material of palette colour `c`, added when first used.
    std::uint32_t material(std::size_t c) {
        // The table lasts for the whole document, so objects showing the same colour share one
        // material.
        if (material_of[c] != none) return material_of[c];
        material_of[c] = static_cast<std::uint32_t>(materials.as_array().size());
        const auto rgb = palette[c].rgb();
        tl::json::Value material = tl::json::Value::object();
        material.add("name", palette[c].name);
        tl::json::Value pbr = tl::json::Value::object();
        pbr.add("baseColorFactor", numbers({linear(rgb.r), linear(rgb.g), linear(rgb.b), 1.0}));
        pbr.add("metallicFactor", 0.0);
        pbr.add("roughnessFactor", 0.7);
        material.add("pbrMetallicRoughness", std::move(pbr));
        materials.push(std::move(material));
        return material_of[c];
    }

    // One node and mesh for the object, with a primitive per colour it shows; nothing when it
    // has no usable triangle.
    void add_object(const tl::model::ModelDoc& model, std::size_t object) {
        // Must not be zero, or `colours - 1` below would wrap around; `write_glb` puts a filament
        // into an empty palette first.
        const std::size_t colours = palette.size();
        std::vector<ShadedMesh> shaded;
        std::vector<const tl::model::ModelRegion*> regions;
        for (const auto& region : model.regions) {
            if (region.object != object) continue;
            regions.push_back(&region);
            shaded.push_back(shade(region));
        }
        tl::json::Value primitives = tl::json::Value::array();
        // Colour of every shaded triangle, region by region.
        std::vector<std::vector<std::uint32_t>> colour(regions.size());
        std::vector<bool> present(colours, false);
        for (std::size_t r = 0; r < regions.size(); ++r) {
            const auto& region = *regions[r];
            for (std::uint32_t t : shaded[r].source) {
                // A triangle's own paint wins over the region's filament. Missing paint falls back
                // to the filament, and so does paint outside the palette, limited to the last
                // colour: with 4 colours, paint 9 on filament 2 gives 2, on filament 7 gives 3.
                std::size_t c = region.filament;
                if (region.paint && t < region.paint->size() &&
                    (*region.paint)[t] != tl::model::no_index)
                    c = (*region.paint)[t];
                if (c >= colours) c = std::min<std::size_t>(region.filament, colours - 1);
                colour[r].push_back(static_cast<std::uint32_t>(c));
                present[c] = true;
            }
        }
        for (std::size_t c = 0; c < colours; ++c) {
            if (!present[c]) continue;
            const std::size_t first_accessor = add_accessors(colour_mesh(shaded, colour, c));
            tl::json::Value primitive = tl::json::Value::object();
            tl::json::Value attributes = tl::json::Value::object();
            attributes.add("POSITION", first_accessor);
            attributes.add("NORMAL", first_accessor + 1);
            primitive.add("attributes", std::move(attributes));
            primitive.add("indices", first_accessor + 2);
            primitive.add("material", material(c));
            primitives.push(std::move(primitive));
        }
        // Leaving before either push keeps nodes and meshes in step and avoids a mesh without
        // primitives, which glTF does not allow.
        if (primitives.as_array().empty()) return;
        tl::json::Value mesh = tl::json::Value::object();
        mesh.add("name", model.objects[object].name);
        mesh.add("primitives", std::move(primitives));
        tl::json::Value node = tl::json::Value::object();
        node.add("name", model.objects[object].name);
        // The index the mesh is about to get, so it must be read before the push.
        node.add("mesh", meshes.as_array().size());
        meshes.push(std::move(mesh));
        nodes.push(std::move(node));
    }

    // The JSON chunk: one scene whose top node turns Z-up millimetres into glTF's Y-up metres,
    // with the objects' nodes as its children.
    std::string json() {
        tl::json::Value root = tl::json::Value::object();
        tl::json::Value asset = tl::json::Value::object();
        asset.add("version", "2.0");
        asset.add("generator", "Quillmere");
        root.add("asset", std::move(asset));
        root.add("scene", 0);
        tl::json::Value scene = tl::json::Value::object();
        scene.add("nodes", tl::json::Value(tl::json::Array{tl::json::Value(0)}));
        root.add("scenes", tl::json::Value(tl::json::Array{std::move(scene)}));
        tl::json::Value all_nodes = tl::json::Value::array();
        tl::json::Value top = tl::json::Value::object();
        top.add("name", "Model");
        // A quaternion in x, y, z, w order: a turn of -90° about X. With the scale, the point (10,
        // 20, 30) in millimetres ends at (0.01, 0.03, -0.02) in metres.
        top.add("rotation", numbers({-0.7071067811865476, 0.0, 0.0, 0.7071067811865476}));
        top.add("scale", numbers({0.001, 0.001, 0.001}));
        const std::size_t children = nodes.as_array().size();
        if (children > 0) {
            tl::json::Value list = tl::json::Value::array();
            // The top node is pushed first and takes index 0, so the objects' nodes start at 1.
            for (std::size_t k = 1; k <= children; ++k) list.push(k);
            top.add("children", std::move(list));
        }
        all_nodes.push(std::move(top));
        for (auto& node : nodes.as_array()) all_nodes.push(std::move(node));
        root.add("nodes", std::move(all_nodes));
        // glTF does not allow empty lists, so a model without usable triangles gets only the scene
        // and its top node.
        if (children > 0) {
            root.add("meshes", std::move(meshes));
            root.add("materials", std::move(materials));
            root.add("accessors", std::move(accessors));
            root.add("bufferViews", std::move(views));
            tl::json::Value buffer = tl::json::Value::object();
            buffer.add("byteLength", bin.size());
            root.add("buffers", tl::json::Value(tl::json::Array{std::move(buffer)}));
        }
        // Chunk lengths must be multiples of 4, and JSON permits trailing spaces, so these fill
        // the gap and count as part of the chunk.
        std::string text = tl::json::write(root);
        while (text.size() % 4) text += ' ';
        return text;
    }
};

// The binary container: its header, the JSON chunk and the binary chunk when there is one.
std::vector<std::uint8_t> container(const std::string& json, const std::vector<std::uint8_t>& bin) {
    // The 20 bytes are the 12-byte file header and the JSON chunk's 8-byte header. JSON of 400
    // bytes with a buffer of 1,000 gives 20 + 400 + 8 + 1,000 = 1,428.
    const std::size_t total = 20 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
    std::vector<std::uint8_t> out(total);
    std::memcpy(out.data(), "glTF", 4);
    put_u32(out.data() + 4, 2);
    put_u32(out.data() + 8, static_cast<std::uint32_t>(total));
    put_u32(out.data() + 12, static_cast<std::uint32_t>(json.size()));
    std::memcpy(out.data() + 16, "JSON", 4);
    std::memcpy(out.data() + 20, json.data(), json.size());
    // `bin` is already padded by `add_accessors`, so its size serves unchanged as the chunk length
    // and matches the `byteLength` in the JSON.
    if (!bin.empty()) {
        std::uint8_t* chunk = out.data() + 20 + json.size();
        put_u32(chunk, static_cast<std::uint32_t>(bin.size()));
        std::memcpy(chunk + 4, "BIN\0", 4);
        std::memcpy(chunk + 8, bin.data(), bin.size());
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> write_glb(const tl::model::ModelDoc& model) {
    // A copy, so that an empty palette can be given a filament without touching the model. It
    // stays alive as long as `document`, which refers to it.
    std::vector<tl::model::Filament> palette = model.palette;
    if (palette.empty()) palette.push_back(tl::model::Filament::main());
    Document document(palette);
    for (std::size_t object = 0; object < model.objects.size(); ++object) document.add_object(model, object);
    const std::string json = document.json();
    return container(json, document.bin);
}

}  // namespace tl::formats

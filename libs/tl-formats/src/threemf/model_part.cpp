// One model part streamed from the zip through the XML tokenizer into objects, meshes, build
// items, metadata and property groups; then its colour keys resolved into the file's collected
// colours. Also the walk over every model part the main one refers to.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <unordered_set>

#include "number.hpp"
#include "threemf/internal.hpp"
#include "tl-base/text.hpp"
#include "tl-formats/xml_reader.hpp"
#include "unicode_words.hpp"

namespace tl::formats::threemf {
namespace {

// Follows model part references from the main part, starting in read_3mf_model_parts, and hands
// each zip entry it finds to read_model_part. That pumps XML events into a PartParser, which keeps
// a stack of roles so that an element's meaning depends on its parent. Triangles first store raw
// (group, index) keys; resolve_colours turns them into positions in one colour list once the part
// is fully read. The counters, the colour list and the package's read budget are shared by the
// parts of a file. Bad geometry, broken XML or an exceeded limit ends the read with a message,
// while many bad attributes just fall back to defaults.
enum class Role : std::uint8_t {
    model, metadata, resources, build, object, mesh, vertices, triangles, components, group, ignored,
};

// A number attribute's text: the raw value unless it holds a reference.
std::string_view number_text(std::string_view raw, std::string& scratch) {
    // Most values hold no reference, so they are returned without a copy. The result may point
    // into scratch, which has to outlive it.
    if (raw.find('&') == std::string_view::npos) return raw;
    scratch = attribute_text(raw);
    return scratch;
}

std::optional<std::uint32_t> index_attribute(std::string_view raw) {
    std::string scratch;
    return parse_index(number_text(raw, scratch));
}

std::optional<float> coordinate(std::string_view raw) {
    std::string scratch;
    std::string_view text = number_text(raw, scratch);
    // Most coordinates have no space to trim: a sign, a digit or a point at each end.
    const auto plain = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'; };
    if (text.empty() || !plain(text.front()) || !plain(text.back())) text = tl::text::trim(text);
    const auto value = detail::parse_f32(text);
    // Infinity and NaN count as unreadable, so vertex() reports them as an error instead of
    // storing them.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Shared by component and item elements; item turns on the printable attribute, which components
// ignore. A missing or unreadable objectid does not fail here.
Reference read_reference(std::span<const XmlAttribute> attributes, bool item, Counters& counters) {
    Reference r;
    for (const auto& a : attributes) {
        const auto name = a.local_name();
        if (name == "objectid") {
            r.object_id = index_attribute(a.value).value_or(no_id);
        } else if (name == "path") {
            std::string path = attribute_text(a.value);
            // A blank path counts as no path, so the part walk has nothing to follow for it.
            if (tl::text::trim(path).empty()) r.path.reset();
            else r.path = std::move(path);
        } else if (name == "transform") {
            auto transform = parse_transform(attribute_text(a.value));
            // A bad transform is counted and replaced by a default Transform, so the reference
            // itself survives.
            if (!transform) ++counters.invalid_transforms;
            r.transform = transform.value_or(Transform{});
        } else if (item && name == "printable") {
            const std::string text = attribute_text(a.value);
            const auto word = tl::text::trim(text);
            // Only the exact words false and 0 switch printing off; other text, blank included,
            // leaves it on.
            r.printable = !(word == "false" || word == "0");
        }
    }
    return r;
}

class PartParser {
public:
    PartParser(Counters& counters) : counters_(counters) {}

    // Pushes one role per element, ignored ones included, so that end() can pop blindly and stay
    // in step. The parent is taken before the push, since afterwards back() is the element itself.
    // A root other than model makes the whole tree ignored, which gives an empty part and no
    // error.
    [[nodiscard]] std::expected<void, std::string> start(const XmlReader& xml) {
        const Role parent = roles_.empty() ? Role::ignored : roles_.back();
        const bool root = roles_.empty();
        roles_.push_back(role_of(xml, parent, root));
        return apply(xml, roles_.back(), parent);
    }

    // Needs a start() before it for the same element, because it pops without checking for an
    // empty stack. Finished metadata, objects and groups move into the part here, once their
    // children have been seen.
    void end() {
        const Role role = roles_.back();
        roles_.pop_back();
        if (role == Role::metadata) {
            // Metadata without a name attribute is dropped along with its text.
            if (metadata_name_) {
                part_.metadata.emplace_back(std::move(*metadata_name_), std::string(tl::text::trim(metadata_value_)));
            }
            metadata_name_.reset();
            metadata_value_.clear();
        } else if (role == Role::object) {
            // try_emplace keeps the first object when an id occurs twice; the later one is
            // discarded. Groups follow the same rule.
            if (object_) part_.objects.try_emplace(object_->id, std::move(*object_));
            object_.reset();
        } else if (role == Role::group) {
            if (group_) part_.groups.try_emplace(group_->id, std::move(*group_));
            group_.reset();
        }
    }

    // Appends, because one value can arrive in several pieces, such as text, an entity and more
    // text. Text inside a child of a metadata element is skipped, since the top role is then
    // ignored.
    void text(std::string_view text) {
        if (!roles_.empty() && roles_.back() == Role::metadata) metadata_value_ += text;
    }

    // Moves the result out, so call it once, after the last end().
    ModelPart take() { return std::move(part_); }

private:
    // Matches local names only in the right place: an object counts directly under resources and
    // nowhere else. Children of an ignored element land in the default case, so a whole unknown
    // subtree stays ignored. Leaf elements such as vertex or item also come back as ignored;
    // apply() picks them out by their parent.
    Role role_of(const XmlReader& xml, Role parent, bool root) const {
        const auto name = xml.local_name();
        if (root) return name == "model" ? Role::model : Role::ignored;
        switch (parent) {
        case Role::model:
            if (name == "metadata") return Role::metadata;
            if (name == "resources") return Role::resources;
            if (name == "build") return Role::build;
            break;
        case Role::resources:
            if (name == "object") return Role::object;
            if (name == "basematerials" || name == "colorgroup" || name == "multiproperties" ||
                name == "compositematerials" || name == "texture2dgroup") {
                return Role::group;
            }
            break;
        case Role::object:
            if (name == "mesh") return Role::mesh;
            if (name == "components") return Role::components;
            break;
        case Role::mesh:
            if (name == "vertices") return Role::vertices;
            if (name == "triangles") return Role::triangles;
            break;
        default:
            break;
        }
        return Role::ignored;
    }

    // Works in two steps: containers are handled by their own role and return, while ignored
    // elements fall through to the second switch, which looks at the parent's role. An error from
    // here ends the read of the part.
    [[nodiscard]] std::expected<void, std::string> apply(const XmlReader& xml, Role role,
                                                         Role parent) {
        const auto name = xml.local_name();
        const auto attributes = xml.attributes();
        switch (role) {
        case Role::model:
            for (const auto& a : attributes) {
                if (a.local_name() != "unit") continue;
                const std::string text = attribute_text(a.value);
                part_.unit = unit_scale(text);
                if (!part_.unit.known) part_.unknown_unit = tl::text::trim(text);
            }
            return {};
        case Role::metadata:
            // Clears what an earlier metadata element left, so that name and value belong
            // together.
            metadata_name_.reset();
            metadata_value_.clear();
            for (const auto& a : attributes) {
                if (a.local_name() == "name") metadata_name_ = attribute_text(a.value);
            }
            return {};
        case Role::object: {
            ResourceObject object;
            bool has_id = false;
            for (const auto& a : attributes) {
                const auto n = a.local_name();
                if (n == "id") {
                    const auto id = index_attribute(a.value);
                    has_id = id.has_value();
                    object.id = id.value_or(no_id);
                } else if (n == "pid") {
                    object.pid = index_attribute(a.value);
                } else if (n == "pindex") {
                    object.pindex = index_attribute(a.value);
                } else if (n == "name") {
                    object.name = attribute_text(a.value);
                } else if (n == "type") {
                    const std::string text = attribute_text(a.value);
                    const auto type = tl::text::trim(text);
                    // Blank or model gives 0, other gives 1, and any remaining word gives 2.
                    object.type = (type.empty() || type == "model") ? 0 : type == "other" ? 1 : 2;
                }
            }
            // Without a readable id the object is not kept, and object_ stays empty so that its
            // mesh, vertices, triangles and components are passed over as well.
            if (has_id) object_ = std::move(object);
            else object_.reset();
            return {};
        }
        case Role::mesh:
            if (object_ && !object_->mesh) {
                object_->mesh.emplace();
                // Copies the object's default group and index into the mesh, because triangle()
                // receives only the mesh. The object's attributes were all read at its start tag,
                // so the values are final by now.
                object_->mesh->pid = object_->pid;
                object_->mesh->pindex = object_->pindex;
            }
            return {};
        case Role::group:
            start_group(name, attributes);
            return {};
        case Role::ignored:
            break;
        default:
            return {};
        }
        // Elements whose rules run on their own tag and push nothing of interest.
        switch (parent) {
        case Role::vertices:
            if (name == "vertex" && object_ && object_->mesh) return vertex(attributes, *object_->mesh);
            break;
        case Role::triangles:
            if (name == "triangle" && object_ && object_->mesh) return triangle(attributes, *object_->mesh);
            break;
        case Role::components:
            if (name == "component" && object_) object_->components.push_back(read_reference(attributes, false, counters_));
            break;
        case Role::build:
            if (name == "item") part_.items.push_back(read_reference(attributes, true, counters_));
            break;
        case Role::group:
            if (group_) group_child(name, attributes);
            break;
        default:
            break;
        }
        return {};
    }

    // A missing or unreadable coordinate fails the part. Skipping the vertex instead would shift
    // the index of each later one, and triangles refer to vertices by position.
    [[nodiscard]] std::expected<void, std::string> vertex(std::span<const XmlAttribute> attributes,
                                                          ReadMesh& mesh) {
        std::string_view raw[3];
        bool given[3] = {false, false, false};
        for (const auto& a : attributes) {
            const auto n = a.local_name();
            // Accepts exactly x, y and z; subtracting 'x' then gives the slots 0, 1 and 2.
            if (n.size() != 1 || n[0] < 'x' || n[0] > 'z') continue;
            raw[n[0] - 'x'] = a.value;
            given[n[0] - 'x'] = true;
        }
        tl::model::Vertex v;
        for (int i = 0; i < 3; ++i) {
            const auto c = given[i] ? coordinate(raw[i]) : std::nullopt;
            if (!c) return std::unexpected(std::string("This 3MF has a vertex that isn't a valid number."));
            v[i] = *c;
        }
        // The counter runs across all parts read with the same Counters, so the limit holds for
        // the sum. Exactly max_3mf_vertices still passes.
        if (++counters_.vertices_read > max_3mf_vertices) return std::unexpected(too_many_vertices());
        mesh.vertices.push_back(v);
        return {};
    }

    // Checks the corners, then appends the triangle with its paint state and property key. The
    // optional paint and properties arrays, where present, must stay as long as mesh.triangles,
    // because entries are matched by position.
    [[nodiscard]] std::expected<void, std::string> triangle(
        std::span<const XmlAttribute> attributes, ReadMesh& mesh) {
        std::optional<std::uint32_t> v[3], p[3], pid;
        std::optional<std::string_view> mmu, paint;
        for (const auto& a : attributes) {
            const auto n = a.local_name();
            if (n.size() == 2 && (n[0] == 'v' || n[0] == 'p') && n[1] >= '1' && n[1] <= '3') {
                (n[0] == 'v' ? v : p)[n[1] - '1'] = index_attribute(a.value);
            } else if (n == "pid") {
                pid = index_attribute(a.value);
            } else if (n == "mmu_segmentation") {
                mmu = a.value;
            } else if (n == "paint_color") {
                paint = a.value;
            }
        }
        // Corners are checked against the vertices read so far, so the vertices element has to
        // come before the triangles that use it.
        const std::size_t count = mesh.vertices.size();
        for (const auto& corner : v) {
            if (!corner || *corner >= count) {
                return std::unexpected(std::string("This 3MF has a triangle that refers to a missing vertex."));
            }
        }
        if (++counters_.triangles_read > max_3mf_triangles) return std::unexpected(too_many_triangles());
        // The number of triangles already stored, used below to fill in entries for them when an
        // optional array starts late.
        const std::size_t before = mesh.triangles.size();
        mesh.triangles.push_back({*v[0], *v[1], *v[2]});

        std::uint32_t state = 0;
        // Returns whether the attribute held any text, not whether it decoded. Text that can't be
        // decoded leaves state 0 and still returns true.
        const auto decode = [&](std::optional<std::string_view> raw, PaintVariant variant) -> bool {
            if (!raw) return false;
            std::string scratch;
            const auto text = tl::text::trim(number_text(*raw, scratch));
            if (text.empty()) return false;
            state = decode_paint_state(text, variant).value_or(0);
            return true;
        };
        // Nonblank mmu_segmentation wins, even when it decodes to nothing; paint_color is looked
        // at only when the first is absent or blank.
        if (!decode(mmu, PaintVariant::mmu_segmentation)) decode(paint, PaintVariant::paint_color);
        // Caps the state at the largest value the 16-bit array can hold, so the cast below can't
        // wrap.
        state = std::min<std::uint32_t>(state, 65'535);
        // The array is created at the first painted triangle, so an unpainted mesh carries none.
        // If that is the fifth triangle, before is 4: four zeros go in first, then its own state.
        if (state != 0 && !mesh.paint) mesh.paint.emplace(before, 0);
        if (mesh.paint) mesh.paint->push_back(static_cast<std::uint16_t>(state));

        const auto group = pid ? pid : mesh.pid;
        const auto p1 = p[0] ? p[0] : mesh.pindex;
        // Corners two and three fall back to the first corner's index, which itself falls back to
        // the mesh default. If p1 has a value, p2 and p3 do too.
        const auto p2 = p[1] ? p[1] : p1;
        const auto p3 = p[2] ? p[2] : p1;
        if (group && p1) {
            // Same late start as for paint, with no_id marking earlier triangles that had no
            // property.
            if (!mesh.properties) mesh.properties.emplace(before, std::pair{no_id, 0u});
            // One index stands for the whole triangle: the one at least two corners share, or the
            // first corner's when all differ. Indices 4, 7, 7 give 7; 4, 4, 7 give 4; 4, 5, 6 give
            // 4.
            mesh.properties->emplace_back(*group, p2 == p3 ? *p2 : *p1);
        } else if (mesh.properties) {
            mesh.properties->emplace_back(no_id, 0u);
        }
        return {};
    }

    void start_group(std::string_view name, std::span<const XmlAttribute> attributes) {
        PropertyGroup g;
        // The last branch needs no name test, because role_of() lets only five names become a
        // group and four are matched above it.
        g.kind = name == "basematerials"       ? GroupKind::base
                 : name == "colorgroup"        ? GroupKind::color
                 : name == "multiproperties"   ? GroupKind::multi
                 : name == "compositematerials" ? GroupKind::composite
                                                : GroupKind::texture;
        if (g.kind == GroupKind::texture) part_.has_textures = true;
        for (const auto& a : attributes) {
            const auto n = a.local_name();
            if (n == "id") {
                g.id = index_attribute(a.value).value_or(no_id);
            } else if (g.kind == GroupKind::multi && n == "pids") {
                g.pids = index_list(a.value);
            } else if (g.kind == GroupKind::composite && n == "matid") {
                g.matid = index_attribute(a.value).value_or(no_id);
            } else if (g.kind == GroupKind::composite && n == "matindices") {
                g.matindices = index_list(a.value);
            }
        }
        group_ = std::move(g);
    }

    // Call only while group_ is set. Children whose name doesn't fit the group's kind are ignored.
    void group_child(std::string_view name, std::span<const XmlAttribute> attributes) {
        PropertyGroup& g = *group_;
        if (name == "base" && g.kind == GroupKind::base) {
            std::string base_name;
            std::optional<tl::model::Rgb> colour;
            for (const auto& a : attributes) {
                if (a.local_name() == "name") base_name = attribute_text(a.value);
                if (a.local_name() == "displaycolor") colour = parse_hex_color(attribute_text(a.value));
            }
            g.names.push_back(std::move(base_name));
            // Pushed even when there is no colour, because triangles address entries by position.
            // names and colours grow together, which lets ColourKeys read both with one bounds
            // check.
            g.colours.push_back(colour);
        } else if (name == "color" && g.kind == GroupKind::color) {
            std::optional<tl::model::Rgb> colour;
            for (const auto& a : attributes) {
                if (a.local_name() == "color") colour = parse_hex_color(attribute_text(a.value));
            }
            g.colours.push_back(colour);
        } else if (name == "multi" && g.kind == GroupKind::multi) {
            std::vector<std::uint32_t> list;
            for (const auto& a : attributes) {
                if (a.local_name() == "pindices") list = index_list(a.value);
            }
            // An entry without pindices still takes its place as an empty list, so later indices
            // stay right.
            g.pindices.push_back(std::move(list));
        } else if (name == "composite" && g.kind == GroupKind::composite) {
            std::vector<double> list;
            for (const auto& a : attributes) {
                if (a.local_name() != "values") continue;
                list.clear();
                const std::string text = attribute_text(a.value);
                for (const auto word : split_words(text)) {
                    if (const auto value = tl::text::parse_f64(word)) list.push_back(*value);
                }
            }
            g.values.push_back(std::move(list));
        }
    }

    static std::vector<std::uint32_t> index_list(std::string_view raw) {
        std::vector<std::uint32_t> out;
        const std::string text = attribute_text(raw);
        for (const auto word : split_words(text)) {
            if (const auto value = parse_index(word)) out.push_back(*value);
        }
        return out;
    }

    // Owned by the caller and shared between parsers, so that limits cover the file and not one
    // part.
    Counters& counters_;
    ModelPart part_;
    // One role for each open element, innermost last; empty outside the root.
    std::vector<Role> roles_;
    // The object being read, or empty when there is none or its id was unusable.
    std::optional<ResourceObject> object_;
    std::optional<PropertyGroup> group_;
    std::optional<std::string> metadata_name_;
    std::string metadata_value_;
};

// Resolves (group, index) keys of one model part into collected colours, remembering each key.
class ColourKeys {
public:
    ColourKeys(const ModelPart& part, std::vector<CollectedColour>& colours) : part_(part), colours_(colours) {}

    // Returns the colour's position in the shared list, or nothing if the key leads to no colour.
    // An equal colour already in the list is reused, even if another part added it. Positions stay
    // valid because the list only grows here.
    std::optional<std::uint32_t> resolve(std::uint32_t pid, std::uint32_t index) {
        if (pid == no_id) return std::nullopt;
        // Packs both numbers into one key without overlap: pid 5 and index 3 give 5 * 4294967296 +
        // 3 = 21474836483.
        const std::uint64_t key = (std::uint64_t{pid} << 32) | index;
        if (const auto it = memo_.find(key); it != memo_.end()) return it->second;
        std::optional<std::uint32_t> result;
        if (auto colour = property(pid, index, true)) {
            const auto at = static_cast<std::size_t>(std::find(colours_.begin(), colours_.end(), *colour) - colours_.begin());
            if (at == colours_.size()) colours_.push_back(std::move(*colour));
            result = static_cast<std::uint32_t>(at);
        }
        // Failures are stored too, so a key without a colour isn't searched again for each
        // triangle that uses it.
        memo_.emplace(key, result);
        return result;
    }

private:
    // Looks up one entry by group kind; an unknown group, an index out of range or a missing
    // colour gives nothing. allow_multi is false for the layers of a multi group, which keeps the
    // recursion one level deep.
    std::optional<CollectedColour> property(std::uint32_t g, std::uint32_t i, bool allow_multi) const {
        const auto it = part_.groups.find(g);
        if (it == part_.groups.end()) return std::nullopt;
        const PropertyGroup& group = it->second;
        switch (group.kind) {
        case GroupKind::base: {
            if (i >= group.colours.size() || !group.colours[i]) return std::nullopt;
            CollectedColour c{*group.colours[i], std::nullopt};
            // The name is attached only if it isn't blank, but it is stored untrimmed.
            if (!tl::text::trim(group.names[i]).empty()) c.name = group.names[i];
            return c;
        }
        case GroupKind::color:
            if (i >= group.colours.size() || !group.colours[i]) return std::nullopt;
            return CollectedColour{*group.colours[i], std::nullopt};
        case GroupKind::composite:
            return composite(group, i);
        case GroupKind::multi: {
            if (!allow_multi || i >= group.pindices.size()) return std::nullopt;
            const auto& layers = group.pindices[i];
            const std::size_t n = std::min(layers.size(), group.pids.size());
            // Goes from the last layer to the first and takes the first colour found, so later
            // layers win and those without a colour, such as textures, let earlier ones through.
            // With pids 2 5 and pindices 0 3, group 5 index 3 is tried before group 2 index 0. The
            // test runs before the decrement, so the unsigned k ends cleanly at zero.
            for (std::size_t k = n; k-- > 0;) {
                const auto layer = part_.groups.find(group.pids[k]);
                if (layer == part_.groups.end() || layer->second.kind == GroupKind::multi) continue;
                if (auto c = property(group.pids[k], layers[k], false)) return c;
            }
            return std::nullopt;
        }
        case GroupKind::texture:
            return std::nullopt;
        }
        return std::nullopt;
    }

    // Mixes the base colours by weight. With red at weight 1 and blue at weight 3, red is 255 / 4
    // = 63.75, rounded to 64, and blue is 765 / 4 = 191.25, rounded to 191.
    std::optional<CollectedColour> composite(const PropertyGroup& group, std::uint32_t i) const {
        if (i >= group.values.size()) return std::nullopt;
        const auto base = part_.groups.find(group.matid);
        if (base == part_.groups.end() || base->second.kind != GroupKind::base) return std::nullopt;
        const auto& values = group.values[i];
        const std::size_t n = std::min(values.size(), group.matindices.size());
        double sum[3] = {0, 0, 0};
        double total = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint32_t m = group.matindices[j];
            // A material without a colour is left out of the total too, so the others aren't
            // darkened by its share.
            if (m >= base->second.colours.size() || !base->second.colours[m]) continue;
            const auto& c = *base->second.colours[m];
            sum[0] += c.r * values[j];
            sum[1] += c.g * values[j];
            sum[2] += c.b * values[j];
            total += values[j];
        }
        // Written as a negation so that a NaN total is refused along with zero and negative ones.
        // It also covers the case where no material had a colour.
        if (!(total > 0)) return std::nullopt;
        const auto channel = [&](double s) {
            // Negative weights can push a channel out of range: 255 at weight 2 with 0 at weight
            // -1 gives 510, which is held at 255.
            return static_cast<std::uint8_t>(std::clamp(std::round(s / total), 0.0, 255.0));
        };
        return CollectedColour{{channel(sum[0]), channel(sum[1]), channel(sum[2])}, std::nullopt};
    }

    const ModelPart& part_;
    std::vector<CollectedColour>& colours_;
    // Valid for one part only, since group ids are looked up in that part's own groups.
    std::unordered_map<std::uint64_t, std::optional<std::uint32_t>> memo_;
};

// Run it after the whole part is parsed, because a group may come later in the file than the
// object that uses it. The loop changes meshes but not part.groups, which ColourKeys reads through
// a reference.
void resolve_colours(ModelPart& part, std::vector<CollectedColour>& colours) {
    ColourKeys keys(part, colours);
    for (auto& [id, object] : part.objects) {
        if (!object.mesh) continue;
        ReadMesh& mesh = *object.mesh;
        if (mesh.pid && mesh.pindex) mesh.object_colour = keys.resolve(*mesh.pid, *mesh.pindex);
        if (mesh.properties) {
            std::vector<std::uint32_t> out;
            out.reserve(mesh.properties->size());
            bool any = false;
            for (const auto& [pid, index] : *mesh.properties) {
                const auto c = keys.resolve(pid, index);
                any = any || c.has_value();
                out.push_back(c.value_or(no_id));
            }
            // colours stays unset when no triangle found a colour. Otherwise it has one entry per
            // triangle, with no_id for those without one.
            if (any) mesh.colours = std::move(out);
            mesh.properties.reset();
        }
    }
}

}  // namespace

// The words are views into text, so the caller must keep that string alive while using them. Text
// that isn't valid UTF-8 is split at ASCII spaces, byte by byte.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    if (tl::text::is_utf8(text)) {
        detail::WordCursor cursor(text);
        for (auto w = cursor.next(); !w.empty(); w = cursor.next()) words.push_back(w);
        return words;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && detail::is_ascii_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !detail::is_ascii_space(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

Transform read_transform(std::string_view text) {
    return parse_transform(text).value_or(Transform{});
}

// Needs exactly twelve finite numbers. Reading stops at the first word that isn't a number, so
// twelve numbers followed by other text still pass, but a thirteenth number is refused.
std::optional<Transform> parse_transform(std::string_view text) {
    double m[12];
    std::size_t n = 0;
    for (const auto word : split_words(text)) {
        const auto value = tl::text::parse_f64(word);
        if (!value) break;
        if (n == 12) return std::nullopt;
        m[n++] = *value;
    }
    if (n != 12 || !std::all_of(m, m + 12, [](double v) { return std::isfinite(v); })) return std::nullopt;
    Transform t;
    for (int r = 0; r < 3; ++r) {
        // The text lists the matrix column by column, three numbers each, and this stores it by
        // row. The second number, m[1], goes to row 1, column 0; the last three fill column 3, so
        // an ending of 5 6 7 puts 5, 6 and 7 in rows 0, 1 and 2.
        for (int c = 0; c < 3; ++c) t.m[r][c] = m[c * 3 + r];
        t.m[r][3] = m[9 + r];
    }
    return t;
}

// On failure counters and the package budget keep what was used, but colours is untouched, because
// it is filled only after the part has parsed.
std::expected<ModelPart, std::string> read_model_part(Package& package, std::size_t entry, const std::string& name,
                                                      Counters& counters, std::vector<CollectedColour>& colours) {
    const auto cant_read = [&] { return fmt::format("This 3MF is damaged: {} can't be read.", name); };
    auto opened = package.zip.open_entry(entry);
    if (!opened) return std::unexpected(cant_read());
    BudgetStream stream(std::move(*opened), package);
    bool read_failed = false;
    XmlReader xml(
        [&](std::span<char> buffer) -> std::size_t {
            // The callback can only report a byte count, so a failed read looks like the end of
            // the input; the flag tells the two apart and stops further reads.
            if (read_failed) return 0;
            auto got = stream.read(std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
            if (!got) {
                read_failed = true;
                return 0;
            }
            return *got;
        },
        65536);
    PartParser parser(counters);
    for (;;) {
        auto event = xml.next();
        if (!event) {
            // A stream cut short can surface as an XML error, so the budget and the read failure
            // are checked first to report the real cause.
            if (package.budget_out) return std::unexpected(too_large);
            if (read_failed) return std::unexpected(cant_read());
            return std::unexpected(fmt::format("This 3MF is damaged: {} isn't valid XML ({}).", name, event.error()));
        }
        switch (*event) {
        case XmlEvent::start:
        case XmlEvent::empty:
            if (auto ok = parser.start(xml); !ok) return std::unexpected(ok.error());
            // An empty element brings no end event of its own, so its role is popped here.
            if (*event == XmlEvent::empty) parser.end();
            break;
        case XmlEvent::end:
            parser.end();
            break;
        case XmlEvent::text:
        case XmlEvent::cdata:
            parser.text(xml.text());
            break;
        case XmlEvent::entity:
            // A reference that can't be resolved is left out of the text.
            if (auto text = XmlReader::resolve_reference(xml.name())) parser.text(*text);
            break;
        case XmlEvent::end_document:
            break;
        }
        // The break inside the switch leaves only the switch, so the loop needs its own exit.
        if (*event == XmlEvent::end_document) break;
    }
    // Checked again because input that stopped early may still have reached the end of the
    // document without an XML error.
    if (package.budget_out) return std::unexpected(too_large);
    if (read_failed) return std::unexpected(cant_read());
    ModelPart part = parser.take();
    resolve_colours(part, colours);
    return part;
}

std::expected<ModelParts, std::string> read_3mf_model_parts(std::span<const std::uint8_t> bytes) {
    auto package = open_package(bytes);
    if (!package) return std::unexpected(package.error());
    auto main = find_main_part(*package);
    if (!main) return std::unexpected(main.error());
    // The package moves into the result before any part is read, so the budget used up is recorded
    // in the package the caller gets.
    ModelParts result{std::move(*package), std::move(*main), {}, {}, {}};
    std::vector<std::string> work{result.main};
    std::unordered_set<std::string> listed{result.main};
    while (!work.empty()) {
        // Moved out before pop_back destroys the string; push() below may also reallocate work.
        const std::string name = std::move(work.back());
        work.pop_back();
        const auto entry = result.package.index.find(name);
        // A referenced part that isn't in the zip is skipped. For the main part the check after
        // the loop turns this into an error.
        if (entry == result.package.index.end()) continue;
        auto part = read_model_part(result.package, entry->second, name, result.counters, result.colours);
        if (!part) return std::unexpected(part.error());
        const auto push = [&](const Reference& r) {
            if (!r.path) return;
            // Normalised before the lookup, so two spellings that normalise alike are read once.
            // Names are listed when queued, not when read, so parts that refer to each other can't
            // loop.
            std::string path = normalize_part_name(*r.path);
            if (listed.insert(path).second) work.push_back(std::move(path));
        };
        for (const auto& [id, object] : part->objects) {
            for (const auto& c : object.components) push(c);
        }
        for (const auto& item : part->items) push(item);
        result.parts.emplace(name, std::move(*part));
    }
    if (!result.parts.contains(result.main)) return std::unexpected(std::string("This 3MF has no 3D model inside."));
    return result;
}

}  // namespace tl::formats::threemf

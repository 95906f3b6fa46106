// The OBJ text: lines and continuations, the line grammar, the limits, the material libraries,
// then triangulation, assembly and the final checks.
#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "number.hpp"
#include "obj_internal.hpp"
#include "tl-base/text.hpp"
#include "unicode_words.hpp"

namespace tl::formats {
namespace {

using detail::is_ascii_space;

// Checked on vertex coordinates only, not on vertex colours.
constexpr float max_magnitude = 1'000'000.0f;
// The fewest triangles that can close a volume, as in a tetrahedron.
constexpr std::size_t min_triangles = 4;
// The triangle check while a face line is read: the count so far plus the corners read for this
// face may not pass the limit plus the two corners a face costs beyond its triangles.
constexpr std::size_t max_face_corners_in_flight = max_obj_triangles + 2;

// Materials that no library defines take these in turn.
constexpr std::string_view placeholder_colors[12] = {
    "#D28F61", "#2E6FD8", "#F2C230", "#D81E05", "#3A9E4F", "#F5F5F5",
    "#2B2B2B", "#8E44AD", "#F28C28", "#7F8C8D", "#00A3A3", "#E84393",
};

std::string unreadable_vertex(std::size_t line) { return fmt::format("This OBJ has an unreadable vertex on line {}.", line); }
std::string unreadable_face(std::size_t line) { return fmt::format("This OBJ has an unreadable face on line {}.", line); }
const char* const bad_coordinates = "This OBJ has coordinates that aren't valid numbers.";
const char* const missing_vertex = "This OBJ has a face that refers to a missing vertex.";
std::string too_many_vertices() {
    return fmt::format("This OBJ has more than {} vertices; Quillmere accepts up to {}.", max_obj_vertices, max_obj_vertices);
}
std::string too_many_triangles() {
    return fmt::format("This OBJ has more than {} triangles; Quillmere accepts up to {}.", max_obj_triangles,
                       max_obj_triangles);
}

// The comparison is false for NaN, so NaN is refused along with the infinities and anything beyond
// the limit; the limit itself passes, with either sign.
bool is_finite_coordinate(float c) { return std::fabs(c) <= max_magnitude; }

// Words of `text` split at ASCII white space.
class AsciiWords {
public:
    explicit AsciiWords(std::string_view text) : text_(text) {}
    // An empty view means the text is used up, and further calls keep returning one. The words
    // point into the text, which has to outlive them.
    std::string_view next() {
        while (pos_ < text_.size() && is_ascii_space(text_[pos_])) ++pos_;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !is_ascii_space(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Gathers one file's content. `line` has to see the lines in file order, because negative indices,
// the open object, the group and the material all depend on what came before; `finish` then
// consumes the reader and builds the model. A string returned by `line` is the message that ends
// the import, while nullopt means go on, also for lines that were ignored.
class Reader {
public:
    std::optional<std::string> line(std::string_view text, std::size_t number) {
        text = detail::trim_ascii(text);
        if (text.empty()) return std::nullopt;
        // Only the first line that isn't blank is tested, and this comes before comments are
        // dropped because the mark is itself a comment.
        if (first_line_) {
            first_line_ = false;
            written_here_ = text.starts_with("# Quillmere") || text.starts_with("# Tinkerloom");
        }
        if (text.front() == '#') return std::nullopt;
        std::size_t k = 0;
        while (k < text.size() && !is_ascii_space(text[k])) ++k;
        const std::string_view keyword = text.substr(0, k);
        const std::string_view rest = detail::trim_ascii(text.substr(k));
        // Keywords are matched with their case here, unlike in the material libraries; one that
        // matches nothing below is ignored without an error.
        if (keyword == "v") return vertex(rest, number);
        if (keyword == "f" || keyword == "fo") return face(rest, number);
        if (keyword == "o") {
            // The object is only remembered here. `face` adds it to the list with its first kept
            // face, so an "o" without faces leaves no empty object. The group name starts afresh,
            // while the material carries over.
            object_name_ = detail::normalise_name(rest);
            group_name_.clear();
            object_open_ = false;
        } else if (keyword == "g") {
            group_name_ = detail::normalise_name(rest);
        } else if (keyword == "usemtl") {
            std::string name = detail::normalise_name(rest);
            // A usemtl without a name puts the faces that follow back to having no material.
            if (name.empty()) {
                material_.reset();
            } else {
                // The size is taken before the push, so the stored number is the slot the name is
                // about to fill. try_emplace copies the key from `name`, which leaves the string
                // whole for the move below.
                auto [it, inserted] = material_index_.try_emplace(name, static_cast<std::uint32_t>(c_.material_names.size()));
                if (inserted) c_.material_names.push_back(std::move(name));
                material_ = it->second;
            }
        } else if (keyword == "mtllib") {
            std::string name = tl::text::from_utf8_lossy(rest);
            // Order of first mention is kept, since the first definition of a material wins. The
            // name is stored unsplit because it may contain spaces; `load_libraries` sorts that
            // out.
            if (!name.empty() && std::find(libraries_.begin(), libraries_.end(), name) == libraries_.end())
                libraries_.push_back(std::move(name));
        } else if (keyword == "surf" || keyword == "curv" || keyword == "curv2") {
            curves_ = true;
        }
        return std::nullopt;
    }

    std::expected<ImportedModel, std::string> finish(const MtlLoader& loader) &&;

private:
    // Three readable coordinates are required and a colour after them is optional. Every check
    // that can fail runs before anything is stored, so a vertex is added whole or not at all.
    std::optional<std::string> vertex(std::string_view rest, std::size_t number) {
        AsciiWords words(rest);
        tl::model::Vertex v;
        for (float& c : v) {
            const std::string_view w = words.next();
            // A word that begins with # starts a comment, so "v 1 2 #3" has only two coordinates
            // and is refused.
            if (w.empty() || w.front() == '#') return unreadable_vertex(number);
            const auto value = detail::parse_f32(w);
            if (!value) return unreadable_vertex(number);
            c = *value;
        }
        for (float c : v)
            if (!is_finite_coordinate(c)) return bad_coordinates;
        // Tested before the push, so a file with exactly the permitted number of vertices is
        // accepted.
        if (c_.vertices.size() == max_obj_vertices) return too_many_vertices();

        std::optional<std::array<float, 3>> color;
        // All three values must be present and finite to count as a colour. A lone fourth number,
        // as in "v 1 2 3 1.0", leaves `complete` false, which also keeps the unset slots of `rgb`
        // from being read.
        std::array<float, 3> rgb;
        bool complete = true;
        for (float& c : rgb) {
            const std::string_view w = words.next();
            const auto value = (w.empty() || w.front() == '#') ? std::nullopt : detail::parse_f32(w);
            if (!value) {
                complete = false;
                break;
            }
            c = *value;
        }
        if (complete && std::isfinite(rgb[0]) && std::isfinite(rgb[1]) && std::isfinite(rgb[2])) color = rgb;
        // The colour list exists only from the first coloured vertex on and then stays as long as
        // the vertex list. If the third vertex is the first with a colour, emplace makes two empty
        // entries for the earlier ones and the colour becomes entry 2.
        if (c_.vertex_colors) {
            c_.vertex_colors->push_back(color);
        } else if (color) {
            c_.vertex_colors.emplace(c_.vertices.size());
            c_.vertex_colors->push_back(color);
        }
        c_.vertices.push_back(v);
        return std::nullopt;
    }

    // Appends the corners straight to the shared list, where the face is then a run given by its
    // first corner and count.
    std::optional<std::string> face(std::string_view rest, std::size_t number) {
        AsciiWords words(rest);
        const std::size_t first = c_.corners.size();
        const auto read = static_cast<std::int64_t>(c_.vertices.size());
        for (std::string_view w = words.next(); !w.empty() && w.front() != '#'; w = words.next()) {
            // Only the position index matters: "7/2/5" is read as 7. Without a slash, find gives
            // npos and substr takes the whole word.
            const std::string_view index_text = w.substr(0, w.find('/'));
            const auto index = detail::parse_i64(index_text);
            if (!index) return unreadable_face(number);
            if (*index == 0) return missing_vertex;
            // Positive indices count from 1 and negative ones back from the newest vertex: with 10
            // vertices read, 3 becomes 2 and -1 becomes 9.
            const std::int64_t resolved = *index > 0 ? *index - 1 : read + *index;
            // A positive index may name a vertex that comes later in the file, so it can only be
            // held against the overall limit here; `finish` compares it with the real count.
            if (resolved < 0 || resolved >= static_cast<std::int64_t>(max_obj_vertices)) return missing_vertex;
            // This runs before the push, so a face can still end one corner over the limit; the
            // test on `triangles_` below catches that case.
            if (triangles_ + (c_.corners.size() - first) > max_face_corners_in_flight) return too_many_triangles();
            c_.corners.push_back(static_cast<std::uint32_t>(resolved));
        }
        const std::size_t count = c_.corners.size() - first;
        // Points and lines have no area, so the corners are taken back and the face is dropped
        // without an error, before it could open an object or a group.
        if (count < 3) {
            c_.corners.resize(first);
            return std::nullopt;
        }
        triangles_ += count - 2;
        if (triangles_ > max_obj_triangles) return too_many_triangles();
        if (!object_open_) {
            object_open_ = true;
            c_.objects.push_back(object_name_);
        }
        const auto object = static_cast<std::uint32_t>(c_.objects.size() - 1);
        // The key includes the object, so one group name under two objects makes two groups, while
        // returning to an earlier name within an object finds its group again.
        auto [it, inserted] =
            group_index_.try_emplace(GroupKey{object, group_name_}, static_cast<std::uint32_t>(c_.groups.size()));
        if (inserted) c_.groups.push_back({group_name_, object});
        c_.faces.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count), it->second, material_});
        return std::nullopt;
    }

    void load_libraries(const MtlLoader& loader, detail::MtlTable& table);

    struct GroupKey {
        std::uint32_t object;
        std::string name;
        friend bool operator==(const GroupKey&, const GroupKey&) = default;
    };
    struct GroupKeyHash {
        // Where size_t has 64 bits, the odd multiplier gives different object numbers different
        // products, so equal names in different objects never get the same hash.
        std::size_t operator()(const GroupKey& k) const noexcept {
            return std::hash<std::string>{}(k.name) ^ (static_cast<std::size_t>(k.object) * 0x9E3779B97F4A7C15ull);
        }
    };

    ObjContent c_;
    std::string object_name_;
    std::string group_name_;
    // Whether the current object is already the last entry of c_.objects, the one new faces belong
    // to.
    bool object_open_ = false;
    // Index into c_.material_names for the faces that follow; empty until a usemtl gives a name.
    std::optional<std::uint32_t> material_;
    boost::unordered_flat_map<std::string, std::uint32_t> material_index_;
    boost::unordered_flat_map<GroupKey, std::uint32_t, GroupKeyHash> group_index_;
    std::vector<std::string> libraries_;
    // Sum of corners minus two over the kept faces. Cleaning in the triangulation can lower the
    // real number but not raise it, so it serves both as the limit check and as the size to
    // reserve.
    std::size_t triangles_ = 0;
    bool first_line_ = true;
    bool written_here_ = false;
    bool curves_ = false;
};

// No loader, no such library and a library over the size limit all give nullopt, so callers treat
// the three alike, as missing.
std::optional<std::vector<std::uint8_t>> load(const MtlLoader& loader, std::string_view name) {
    if (!loader) return std::nullopt;
    auto bytes = loader(name);
    if (bytes && bytes->size() > max_mtl_bytes) return std::nullopt;
    return bytes;
}

// The view doesn't own the bytes, so the vector has to outlive it.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The rest of a mtllib line is tried as one file name first, so "my parts.mtl" can be found, and
// only then as a list. For "a.mtl b.mtl" with just b.mtl at hand, b.mtl is read and a.mtl is
// listed as missing.
void Reader::load_libraries(const MtlLoader& loader, detail::MtlTable& table) {
    for (const std::string& name : libraries_) {
        if (auto bytes = load(loader, name)) {
            detail::read_mtl(as_text(*bytes), table);
            continue;
        }
        std::vector<std::string_view> words;
        detail::WordCursor cursor(name);
        for (std::string_view w = cursor.next(); !w.empty(); w = cursor.next()) words.push_back(w);
        std::vector<std::string> missing;
        bool any_found = false;
        // A single word is left out because looking it up would only repeat the attempt that just
        // failed.
        if (words.size() >= 2) {
            for (std::string_view w : words) {
                if (auto bytes = load(loader, w)) {
                    any_found = true;
                    detail::read_mtl(as_text(*bytes), table);
                } else {
                    missing.emplace_back(w);
                }
            }
        }
        if (any_found) {
            for (auto& m : missing) c_.missing_libraries.push_back(std::move(m));
        } else {
            // When none of the words was found either, the line is reported once under its full
            // name, not in pieces.
            c_.missing_libraries.push_back(name);
        }
    }
}

// Shortest decimal text that reads back as `value`: 0.025, 1.5, 2000.
std::string shortest_plain(double value) { return fmt::format("{}", value); }

std::expected<ImportedModel, std::string> Reader::finish(const MtlLoader& loader) && {
    if (c_.faces.empty()) return std::unexpected("This OBJ has no faces, so there is no solid to import.");
    // `face` lets references to later vertices through, so they are settled here, before
    // triangulate_face indexes the vertices without a check.
    for (std::uint32_t v : c_.corners)
        if (v >= c_.vertices.size()) return std::unexpected(missing_vertex);

    detail::MtlTable table;
    load_libraries(loader, table);
    std::size_t placeholder = 0;
    c_.materials.reserve(c_.material_names.size());
    // Materials are built in the order of their names, so a face's material number fits both
    // lists.
    for (const std::string& name : c_.material_names) {
        ObjMaterial m;
        if (auto it = table.find(name); it != table.end()) {
            m.color = it->second.color;
            m.definition = it->second.number;
            m.textured = it->second.textured;
        } else {
            m.missing = true;
            m.color = tl::model::parse_color(placeholder_colors[placeholder % 12]);
            // The counter moves only for missing materials: the first of them gets the first
            // colour however many defined ones precede it, and the thirteenth starts the list
            // again.
            ++placeholder;
        }
        c_.materials.push_back(m);
    }

    // One budget serves all faces in file order, so costly early faces leave less for later ones.
    // When it runs short, clip_ears still covers what is left of a face without searching for
    // ears.
    std::uint64_t budget = obj_ear_budget;
    c_.triangles.reserve(triangles_);
    c_.face_areas.reserve(c_.faces.size());
    for (std::uint32_t f = 0; f < c_.faces.size(); ++f) detail::triangulate_face(c_, f, budget);

    ObjAssembly assembly = assemble_obj_model(c_);
    // Counted from the assembled parts and not from `triangles_`, which still includes triangles
    // lost in cleaning.
    std::size_t total = 0;
    std::optional<tl::model::Bounds> bounds;
    for (const ImportedObject& o : assembly.objects)
        for (const ImportedPart& p : o.parts) {
            total += p.mesh.triangles.size();
            if (auto b = p.mesh.bounds()) {
                // The first part that has bounds starts the box and the later ones widen it.
                if (!bounds) {
                    bounds = b;
                } else {
                    for (int i = 0; i < 3; ++i) {
                        bounds->min[i] = std::min(bounds->min[i], b->min[i]);
                        bounds->max[i] = std::max(bounds->max[i], b->max[i]);
                    }
                }
            }
        }
    if (total < min_triangles) return std::unexpected("This OBJ has no solid to work with.");

    ImportedModel model;
    model.palette = std::move(assembly.palette);
    model.objects = std::move(assembly.objects);
    model.notes = std::move(assembly.notes);
    double extent = 0.0;
    for (int i = 0; i < 3; ++i) extent = std::max(extent, std::max(0.0, double(bounds->max[i]) - double(bounds->min[i])));
    // The note lists hold positions in model.notes, so the size is taken just before the note is
    // pushed, and after the assembly's own notes have been moved in. These conditions have to
    // match the two branches below, or the position would point at another note.
    if (extent < 2.0 || extent > 1000.0) model.unit_notes.push_back(model.notes.size());
    if (extent < 2.0) {
        model.small_notes.push_back(model.notes.size());
        // The size is rounded to three decimals: 0.02504 is shown as 0.025.
        model.notes.push_back(fmt::format(
            "The model is only {} mm across. OBJ files don't record units and Quillmere reads them as millimeters, so it "
            "was probably made in meters (scale it up 1000×) or inches (25.4×).",
            shortest_plain(std::round(extent * 1000.0) / 1000.0)));
    } else if (extent > 1000.0) {
        model.notes.push_back(fmt::format(
            "The model is {} mm across. OBJ files don't record units and Quillmere reads them as millimeters; scale it "
            "down to fit a print bed.",
            static_cast<long long>(std::round(extent))));
    }
    if (curves_) model.notes.emplace_back("Curves and free-form surfaces in the file aren't imported.");
    model.made_by = written_here_ ? MadeBy::quillmere : MadeBy::unknown;
    return model;
}

}  // namespace

// Cuts the text into physical lines, joins those that end in a backslash and feeds the result to
// the Reader; the first failure ends the import.
std::expected<ImportedModel, std::string> read_obj(std::span<const std::uint8_t> bytes, const MtlLoader& loader) {
    if (bytes.size() > max_obj_bytes)
        return std::unexpected(fmt::format("This OBJ is larger than {} MB.", max_obj_bytes / 1'000'000));
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A UTF-8 byte order mark would otherwise stick to the first keyword and also hide the mark
    // that is looked for in the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    Reader reader;
    std::string continued;
    std::size_t continued_from = 0;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        while (!line.empty() && is_ascii_space(line.back())) line.remove_suffix(1);
        // White space at the end is gone by now, so a backslash followed by blanks still continues
        // the line.
        if (!line.empty() && line.back() == '\\') {
            if (continued.empty()) continued_from = number;
            continued.append(line.substr(0, line.size() - 1));
            // The space keeps the words on both sides apart. It also makes `continued` non-empty
            // after a lone backslash, which is how the code below knows that a continuation is
            // under way.
            continued += ' ';
            continue;
        }
        std::optional<std::string> failure;
        if (!continued.empty()) {
            continued.append(line);
            failure = reader.line(continued, continued_from);
            continued.clear();
        } else {
            failure = reader.line(line, number);
        }
        if (failure) return std::unexpected(std::move(*failure));
    }
    // A file whose last line ends in a backslash still has its final statement waiting here.
    if (!continued.empty())
        if (auto failure = reader.line(continued, continued_from)) return std::unexpected(std::move(*failure));
    return std::move(reader).finish(loader);
}

}  // namespace tl::formats

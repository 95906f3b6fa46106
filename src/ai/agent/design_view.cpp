/*
 * Answers questions about a design by feature path, the ids joined with "/" from a top-level
 * feature down through its groups. Extents come from a finished build's report or from evaluating
 * a recipe's placements; both yield a map keyed by path, which the selection lookup then combines
 * with the recipe to tell what each chosen feature is, whether it shows and which colors it prints
 * in. Walks over nested groups use explicit stacks, and the text helpers turn extents into short
 * readable ranges. Nothing is remembered between calls; the engine cache belongs to the caller.
 */
#include "ai/agent/design_view.hpp"

#include <cmath>

#include <fmt/format.h>

#include "editor/ghost.hpp"
#include "recipe/compile.hpp"
#include "recipe/queries.hpp"
#include "projects/store.hpp"  // both record tables, in the order they can share a unit
#include "records/arguments.hpp"
#include "tl-base/text.hpp"
#include "tl-kernel/editor.hpp"

namespace quillmere::agent {

namespace {

using recipe::Feature;
using recipe::Op;

tl::json::Value triple(const std::array<double, 3>& v) {
    return tl::json::Array{v[0], v[1], v[2]};
}

bool is_cutter(Op op) { return op == Op::Cut || op == Op::Intersect; }

const recipe::Shape::Group* group_of(const Feature& f) {
    if (!f.shape) return nullptr;
    return std::get_if<recipe::Shape::Group>(&f.shape->value);
}

// The path's segments, split at every "/".
std::vector<std::string_view> segments(std::string_view path) {
    // Yields one more segment than there are slashes, so an empty path gives one empty segment.
    // The views point into the caller's text and must not outlive it.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// The prefix of `path` made of its first `count` segments (count at least 1).
std::string_view prefix_of(std::string_view path, std::size_t count) {
    // For "a/b/c" and count 2 the first slash is passed over and the second ends the result,
    // "a/b". A count at or above the number of segments returns the whole path.
    std::size_t pos = 0;
    for (std::size_t i = 0;; ++i) {
        const std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) return path;
        if (i + 1 >= count) return path.substr(0, slash);
        pos = slash + 1;
    }
}

}  // namespace

// ---- feature extents -----------------------------------------------------------------------

tl::json::Value Placed::to_value() const {
    auto value = tl::json::Value::object();
    value.add("min", triple(min));
    value.add("max", triple(max));
    if (copies > 1) value.add("copies", copies);
    return value;
}

// Compares exactly, with no tolerance. The negated equality also makes a NaN count as a
// difference.
bool same_placed(const Placed& a, const Placed& b) {
    for (std::size_t i = 0; i < 3; ++i)
        if (!(a.min[i] == b.min[i]) || !(a.max[i] == b.max[i])) return false;
    return a.copies == b.copies;
}

tl::json::Value bounds_to_value(const FeatureBounds& bounds) {
    auto value = tl::json::Value::object();
    for (const auto& [path, placed] : bounds) value.add(path, placed.to_value());
    return value;
}

FeatureBounds bounds_from_report(const tl::kernel::Report& report) {
    FeatureBounds out;
    // If a path occurs twice, emplace keeps its first extent, whereas build_recipe_model keeps the
    // last one.
    for (auto& [path, extent] :
         records::read_feature_extents(tl::json::Value(tl::json::Array(report.features))))
        out.emplace(path, Placed{extent.min, extent.max, extent.copies});
    return out;
}

// Gets extents without a full build report, by compiling the recipe and evaluating its placements.
// A recipe that does not compile, or a spec without a feature list, gives an empty map rather than
// an error.
FeatureBounds build_recipe_model(tl::kernel::EngineCache& cache, const recipe::Recipe& recipe) {
    FeatureBounds out;
    auto spec = recipe::compile_features(recipe);
    if (!spec) return out;
    const auto* paths = spec->find("features");
    if (!paths || !paths->is_array()) return out;
    const auto& list = paths->as_array();
    for (const auto& placement : tl::kernel::evaluate_placements(cache, *spec)) {
        // A placement refers to its feature by index into the path list; one without bounds or
        // with an index past the end has nothing to record and is skipped.
        if (!placement.bounds || placement.feature >= list.size()) continue;
        if (!list[placement.feature].is_string()) continue;
        Placed placed;
        for (std::size_t i = 0; i < 3; ++i) {
            placed.min[i] = records::round_to(placement.bounds->first[i], 100.0);
            placed.max[i] = records::round_to(placement.bounds->second[i], 100.0);
        }
        placed.copies = placement.copies;
        out.insert_or_assign(list[placement.feature].as_string(), placed);
    }
    return out;
}

// ---- the selection -------------------------------------------------------------------------

tl::json::Value Selected::to_value() const {
    // Unset fields and false flags are left out, so an absent key such as "hidden" means no.
    auto value = tl::json::Value::object();
    value.add("path", path);
    if (name) value.add("name", *name);
    if (op) value.add("op", recipe::serialize(*op));
    if (shape) value.add("shape", *shape);
    if (color) value.add("color", *color);
    if (color_from) value.add("colorFrom", *color_from);
    if (!colors.empty()) {
        auto list = tl::json::Value::array();
        for (const auto& c : colors) list.push(c);
        value.add("colors", std::move(list));
    }
    if (object) value.add("object", true);
    if (hidden) value.add("hidden", true);
    if (locked) value.add("locked", true);
    if (bounds) value.add("bounds", bounds->to_value());
    if (missing) value.add("missing", true);
    return value;
}

// Gives the color ids in the order the depth-first walk meets them, each once. A group with its
// own color contributes that color and is not entered, because it overrides what lies inside.
std::vector<std::string> collect_group_colors(const std::vector<Feature>& features,
                                              std::string_view default_id) {
    std::vector<std::string> out;
    auto add = [&out](std::string_view id) {
        for (const auto& have : out)
            if (have == id) return;
        out.emplace_back(id);
    };
    // Groups nest shallowly, but the walk keeps its own stack all the same.
    std::vector<std::pair<const std::vector<Feature>*, std::size_t>> stack{{&features, 0}};
    while (!stack.empty()) {
        // These names refer into the stack's storage, which a push can reallocate. The index is
        // therefore advanced before any push, and neither name is used after one.
        auto& [list, next] = stack.back();
        if (next == list->size()) {
            stack.pop_back();
            continue;
        }
        const Feature& f = (*list)[next++];
        // Hidden features and operations other than Add and Paint contribute no color, and
        // skipping a hidden group skips everything in it.
        if (f.hidden || (f.op != Op::Add && f.op != Op::Paint)) continue;
        if (f.color) {
            add(*f.color);
        } else if (const auto* group = group_of(f)) {
            stack.emplace_back(&group->features, 0);
        } else if (const auto* mesh =
                       f.shape ? std::get_if<recipe::Shape::Mesh>(&f.shape->value) : nullptr;
                   mesh && !mesh->paint.empty()) {
            for (const auto& id : mesh->paint) add(id);
        } else {
            add(default_id);
        }
    }
    return out;
}

std::vector<Selected> get_model_selection(const recipe::Recipe& recipe,
                                          const std::vector<std::string>& paths,
                                          const FeatureBounds& bounds) {
    const auto palette = recipe::effective_palette(recipe);
    // Relies on the effective palette having at least one entry; its first color is the default
    // for features that name none. The reference points into the local palette, which must stay
    // alive through the loop.
    const std::string& default_id = palette.front().id;
    std::vector<Selected> out;
    out.reserve(paths.size());
    for (const auto& path : paths) {
        Selected s;
        s.path = path;
        // Stays true if the recipe lacks the path. Bounds are looked up first, so a missing path
        // can still carry the extent recorded for it.
        s.missing = true;
        if (auto it = bounds.find(path); it != bounds.end()) s.bounds = it->second;
        const Feature* f = recipe::find_feature(recipe, path);
        if (!f) {
            out.push_back(std::move(s));
            continue;
        }
        s.missing = false;
        s.name = f->name;
        s.op = f->op;
        if (f->shape) s.shape = std::string(recipe::name_of(f->shape->kind()));
        s.object = f->object;
        s.locked = f->locked;
        s.hidden = !part_is_shown(recipe, path);

        const std::size_t levels = segments(path).size();
        std::optional<std::pair<std::string, std::string>> group_color;  // colour, group path
        // Goes from the outermost group inward and stops at the first with a color, leaving out
        // the feature itself. For "a/b/c" it tries "a", then "a/b"; if both have colors, that of
        // "a" wins.
        for (std::size_t i = 1; i < levels && !group_color; ++i) {
            const std::string_view prefix = prefix_of(path, i);
            if (const Feature* g = recipe::find_feature(recipe, prefix); g && g->color)
                group_color.emplace(*g->color, std::string(prefix));
        }
        // The order of these cases sets the precedence: cutters get no color, then an enclosing
        // group's color beats the feature's own, and a group without a color lists those of its
        // contents. A Blend with no color from either source reports none instead of the default.
        if (is_cutter(f->op)) {
            // A cutting tool prints in nothing, whatever colours surround it.
        } else if (group_color) {
            s.color = group_color->first;
            s.color_from = group_color->second;
        } else if (f->color) {
            s.color = *f->color;
        } else if (const auto* group = group_of(*f)) {
            s.colors = collect_group_colors(group->features, default_id);
        } else if (f->op != Op::Blend) {
            s.color = default_id;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// ---- feature paths -------------------------------------------------------------------------

bool part_is_shown(const recipe::Recipe& recipe, std::string_view path) {
    // Checks each enclosing group as well as the feature, so one hidden group hides all it holds.
    // A path the recipe does not know counts as not shown.
    const std::size_t levels = segments(path).size();
    for (std::size_t i = 1; i <= levels; ++i) {
        const Feature* f = recipe::find_feature(recipe, prefix_of(path, i));
        if (!f || f->hidden) return false;
    }
    return true;
}

// The flag in each pair is true for a cutting part, whether or not it is also hidden. The prefix
// is put before the ids as it stands, so a non-empty one has to end in "/".
std::vector<std::pair<std::string, bool>> list_hidden_and_cutting_parts(
    const std::vector<Feature>& features, std::string_view prefix) {
    std::vector<std::pair<std::string, bool>> out;
    struct Level {
        const std::vector<Feature>* list;
        std::size_t next;
        std::string prefix;
    };
    std::vector<Level> stack{{&features, 0, std::string(prefix)}};
    while (!stack.empty()) {
        // This reference is invalid once a deeper level is pushed, so the path is built from its
        // prefix beforehand.
        Level& level = stack.back();
        if (level.next == level.list->size()) {
            stack.pop_back();
            continue;
        }
        const Feature& f = (*level.list)[level.next++];
        std::string path = level.prefix + f.id;
        // A hidden or cutting group is listed as one entry and not entered; only visible Add
        // groups are searched further.
        if (f.hidden || is_cutter(f.op)) {
            out.emplace_back(std::move(path), is_cutter(f.op));
        } else if (f.op == Op::Add) {
            if (const auto* group = group_of(f))
                stack.push_back({&group->features, 0, std::move(path) + "/"});
        }
    }
    return out;
}

std::string no_feature_sentence(std::string_view path) {
    return fmt::format(
        "The model has no feature `{}`. Use a path from `featureBounds` in get_model (ids joined "
        "by / through groups).",
        path);
}

std::expected<tl::model::ModelDoc, std::string> build_feature_view_model(
    std::shared_ptr<tl::kernel::EngineCache> cache, const tl::kernel::AssetLoader& loader,
    const recipe::Recipe& recipe, std::string_view path, tl::kernel::CancelCallback cancel) {
    return editor::build_feature_model(std::move(cache), recipe, path, loader, std::move(cancel),
                                       no_feature_sentence(path));
}

// ---- number texts --------------------------------------------------------------------------

std::string format_measure(double x) {
    std::string text = tl::text::fixed(x, 2);
    // Zeros are trimmed only after a decimal point, so "12.50" becomes "12.5" and "3.00" becomes
    // "3", while a text such as "100" would keep its zeros.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // A tiny negative value can round to "-0.00", which the trimming leaves as "-0".
    if (text == "-0") text = "0";
    return text;
}

// Gives one range per axis, for example "x 0…20, y -5…5, z 0…3.5 mm". The copies count is not part
// of the text.
std::string format_bounds_text(const Placed& placed) {
    static constexpr const char* axes[] = {"x", "y", "z"};
    std::string out;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("{} {}\u2026{}", axes[i], format_measure(placed.min[i]),
                           format_measure(placed.max[i]));
    }
    return out + " mm";
}

}  // namespace quillmere::agent

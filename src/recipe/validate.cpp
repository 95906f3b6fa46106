// The recipe gate: size, strict reading, colour normalisation and the ordered checks that end
// in a trial compilation.
#include "recipe/validate.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "recipe/compile.hpp"
#include "recipe/queries.hpp"
#include "tl-base/text.hpp"

namespace quillmere::recipe {
namespace {

using Check = std::expected<void, std::string>;
using IdSet = std::set<std::string, std::less<>>;

// Text limits are compared with what count_scalars returns, not with the size in bytes, while the
// palette, dimension, feature and paint limits count list entries. Some messages below spell their
// limit out in digits ("1 to 90 characters"), so changing a constant here means changing that text
// as well.
constexpr std::size_t max_title = 90;
constexpr std::size_t max_palette = 32;
constexpr std::size_t max_color_name = 40;
constexpr std::size_t max_material = 20;
constexpr std::size_t max_dimensions = 60;
constexpr std::size_t max_label = 60;
constexpr std::size_t max_feature_name = 60;
constexpr std::size_t max_features = 300;
constexpr std::size_t max_paint = 32;
// Group levels below the top level: a group inside a group, no third.
constexpr std::uint32_t max_group_levels = 2;

// A bare std::unexpected converts to every expected type with a string error, so the same helper
// ends functions returning Check, a JSON value or a Recipe.
std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// Not blank after trimming white space, and at most `max` characters as given.
bool fits(std::string_view text, std::size_t max) {
    return !tl::text::trim(text).empty() && tl::text::count_scalars(text) <= max;
}

// A NUL would end the text early wherever it is handed on as a C string (a window title, a
// file name, a label of the toolkit): the text shown and the text kept would differ.
bool holds_nul(std::string_view text) {
    // The search is for a single char on purpose: passed as a string literal, "\0" would be taken
    // as an empty string and be found at position 0 of every text.
    return text.find('\0') != std::string_view::npos;
}

// Both letter cases pass, since a recipe need not have come through read_recipe, which turns them
// to capitals. The size test comes first, so color[0] exists and exactly six digits are left for
// the loop.
bool is_color_text(std::string_view color) {
    if (color.size() != 7 || color[0] != '#') return false;
    for (char c : color.substr(1)) {
        // isxdigit is undefined for negative arguments, and a char of a non-ASCII text may be
        // negative; hence the cast.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Both ends are included, so -10000 and 10000 pass; NaN and the infinities don't.
bool within_range(double v) {
    return std::isfinite(v) && std::fabs(v) <= 10000;
}

[[nodiscard]] Check check_palette(const std::vector<Filament>& palette) {
    // An empty list is an error, but a missing palette is not: validate_and_compile calls this
    // only when the recipe has one.
    if (palette.empty() || palette.size() > max_palette) {
        return fail(
            fmt::format("The palette needs 1 to {} colors (or leave it out).", max_palette));
    }
    IdSet seen;
    for (const Filament& f : palette) {
        if (auto ok = check_identifier(f.id); !ok) return ok;
        // insert reports false for an ID already in the set. IDs compare by exact bytes, so `red`
        // and `Red` are two colors.
        if (!seen.insert(f.id).second)
            return fail(fmt::format("Color `{}` is defined twice.", f.id));
        if (!fits(f.name, max_color_name)) {
            return fail(fmt::format("Color `{}` needs a name of 1 to 40 characters.", f.id));
        }
        if (holds_nul(f.name)) {
            return fail(fmt::format("Color `{}` can't hold the NUL character (U+0000) in its name.", f.id));
        }
        if (!is_color_text(f.color)) {
            return fail(fmt::format("Color `{}` must be #RRGGBB, not `{}`.", f.id, f.color));
        }
        // A missing material passes, whereas one that is present but blank is refused.
        if (f.material && !fits(*f.material, max_material)) {
            return fail(fmt::format(
                "Color `{}` needs a material of 1 to 20 characters (such as PLA), or none.", f.id));
        }
        if (f.material && holds_nul(*f.material)) {
            return fail(fmt::format("Color `{}` can't hold the NUL character (U+0000) in its material.", f.id));
        }
    }
    return {};
}

Check check_dimensions(const std::vector<Parameter>& parameters) {
    if (parameters.size() > max_dimensions) {
        return fail(fmt::format("Use at most {} dimensions.", max_dimensions));
    }
    IdSet seen;
    for (const Parameter& p : parameters) {
        if (auto ok = check_identifier(p.id); !ok) return ok;
        if (!seen.insert(p.id).second) {
            return fail(fmt::format("Dimension `{}` is defined twice.", p.id));
        }
        if (!fits(p.label, max_label)) {
            return fail(fmt::format("Dimension `{}` needs a label of 1 to 60 characters.", p.id));
        }
        if (holds_nul(p.label)) {
            return fail(fmt::format("Dimension `{}` can't hold the NUL character (U+0000) in its label.", p.id));
        }
        // The comparisons are strict only between min and max: min 5, value 5, max 10 passes,
        // while min, value and max all 5 fails because the range is empty.
        if (!within_range(p.value) || !within_range(p.min) || !within_range(p.max) ||
            !(p.value <= p.max) || !(p.min <= p.value) || !(p.min < p.max)) {
            return fail(fmt::format(
                "Dimension `{}` must satisfy min < max and min <= value <= max.", p.id));
        }
        // The step is not compared with the range, so one larger than max - min passes, as does a
        // value that lies between two steps.
        if (p.step && !(std::isfinite(*p.step) && *p.step > 0)) {
            return fail(fmt::format("Dimension `{}` has an invalid step.", p.id));
        }
    }
    return {};
}

// Null means "not a group", which the caller must tell apart from a pointer to an empty list, a
// group without members. The pointer looks into `f` and is valid only as long as that feature is.
const std::vector<Feature>* group_members(const Feature& f) {
    if (!f.shape) return nullptr;
    const auto* group = std::get_if<Shape::Group>(&f.shape->value);
    return group ? &group->features : nullptr;
}

// One feature's own checks, before its group (if it is one) is walked.
[[nodiscard]] Check check_feature(const Feature& f, std::uint32_t depth, const IdSet& palette_ids) {
    if (f.name && !fits(*f.name, max_feature_name)) {
        return fail(fmt::format("Feature `{}` needs a name of 1 to 60 characters.", f.id));
    }
    if (f.name && holds_nul(*f.name)) {
        return fail(fmt::format("Feature `{}` can't hold the NUL character (U+0000) in its name.", f.id));
    }
    // The ops split in two here: Blend needs `voxel` and no shape, and every other op needs a
    // shape and neither `voxel` nor `smooth`.
    if (f.op == Op::Blend) {
        if (f.shape || !f.voxel) {
            return fail(fmt::format(
                "`{}`: a blend step takes `voxel` (and optional `smooth`) but no shape.", f.id));
        }
    } else if (!f.shape || f.voxel || f.smooth) {
        return fail(
            fmt::format("`{}`: add, cut, intersect and paint features need a shape.", f.id));
    }
    // Add is the op whose color stays optional among those with a shape: Cut and Intersect refuse
    // one here, and Paint demands one just below.
    if ((f.op == Op::Cut || f.op == Op::Intersect) && f.color) {
        return fail(fmt::format(
            "`{}`: cut and intersect features take no `color`; they remove material of every "
            "color.",
            f.id));
    }
    if (f.op == Op::Paint && !f.color) {
        return fail(fmt::format("`{}`: a paint feature needs a `color` from the palette.", f.id));
    }
    // Depth 0 is the recipe's own list, so an add inside a group can't be an object even if the
    // group itself is a top-level feature.
    if (f.object && (f.op != Op::Add || depth != 0)) {
        return fail(
            fmt::format("`{}`: only top-level add features can be separate objects.", f.id));
    }
    // Stays null for a blend, which has no shape, and for shapes of another kind, so both mesh
    // steps below are skipped for them.
    const auto* mesh = f.shape ? std::get_if<Shape::Mesh>(&f.shape->value) : nullptr;
    if (mesh && mesh->paint.size() > max_paint) {
        return fail(fmt::format("`{}`: a mesh takes at most {} paint colors.", f.id, max_paint));
    }
    auto in_palette = [&](const std::string& color) -> Check {
        if (palette_ids.contains(color)) return {};
        return fail(
            fmt::format("Feature `{}` uses color `{}`, which isn't in the palette.", f.id, color));
    };
    if (f.color) {
        if (auto ok = in_palette(*f.color); !ok) return ok;
    }
    // Paint entries are palette IDs like the feature's own color, not #RRGGBB texts. An empty
    // paint list passes.
    if (mesh) {
        for (const std::string& color : mesh->paint) {
            if (auto ok = in_palette(color); !ok) return ok;
        }
    }
    return {};
}

// One list of features; `total` runs over the whole recipe. The recursion through groups is
// bounded: a list below the second group level is refused on entry.
[[nodiscard]] Check check_recipe_features(const std::vector<Feature>& features, std::uint32_t depth,
                                          std::size_t& total, const IdSet& palette_ids) {
    // The top list has depth 0, a group's members 1, and those of a group inside it 2. A further
    // group would hand over its members with depth 3 and is refused here, before they are counted
    // or looked at.
    if (depth > max_group_levels) {
        return fail(fmt::format("Groups can nest at most {} deep.", max_group_levels));
    }
    // The whole list is added before its features are checked, so an oversized one is refused
    // without being walked. One group with 299 members gives 1 + 299 = 300 and passes; with 300
    // members the total is 301.
    total += features.size();
    if (total > max_features) {
        return fail(fmt::format(
            "Use at most {} features in total, counting those inside groups; use patterns for "
            "repeats.",
            max_features));
    }
    // The set belongs to this list alone, so this check lets two groups each hold a feature
    // `hole`, or a group share its ID with one of its members.
    IdSet seen;
    for (const Feature& f : features) {
        if (auto ok = check_identifier(f.id); !ok) return ok;
        if (!seen.insert(f.id).second) {
            return fail(fmt::format("Feature `{}` is defined twice.", f.id));
        }
        if (auto ok = check_feature(f, depth, palette_ids); !ok) return ok;
        const auto* members = group_members(f);
        if (!members) continue;
        // This has to come before the test for hidden members: all_of is true for an empty list,
        // and an empty group would get the wrong message.
        if (members->empty()) return fail(fmt::format("Group `{}` has no features.", f.id));
        if (std::ranges::all_of(*members, [](const Feature& m) { return m.hidden; })) {
            return fail(
                fmt::format("Group `{}` has no visible features; hide the group instead.", f.id));
        }
        // Each level puts its group in front of the error, so a fault two levels down reads "In
        // group `a`: In group `b`: ...". Hidden groups are walked as well, so hiding a feature
        // doesn't exempt it from the checks.
        if (auto ok = check_recipe_features(*members, depth + 1, total, palette_ids); !ok) {
            return fail(fmt::format("In group `{}`: {}", f.id, ok.error()));
        }
    }
    // Only the first feature that is neither hidden nor a separate object decides. An object
    // followed by a cut is refused, since the object doesn't count as material for the cut. A list
    // with no such feature passes. Group lists follow the same rule, because this runs on each
    // level.
    for (const Feature& f : features) {
        if (f.hidden || f.object) continue;
        if (f.op != Op::Add) return fail("The first feature must add material.");
        break;
    }
    return {};
}

}  // namespace

// Palette, dimensions and features share this rule. The length is in bytes, which equals
// characters here because only ASCII passes: `wall_2` is valid, `2wall` and `_wall` are not.
Check check_identifier(std::string_view text) {
    // Spelled-out ranges don't depend on the C locale, as isalpha would.
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    bool ok = !text.empty() && text.size() <= 40 && letter(text[0]);
    for (std::size_t i = 1; ok && i < text.size(); ++i) {
        const char c = text[i];
        ok = letter(c) || (c >= '0' && c <= '9') || c == '_';
    }
    if (ok) return {};
    return fail(fmt::format(
        "`{}` is not a valid ID: use a letter, then letters, digits or underscores (at most 40).",
        text));
}

std::expected<tl::json::Value, std::string> validate_and_compile(const Recipe& recipe) {
    if (recipe.version < 1 || recipe.version > 3) return fail("Unsupported recipe version.");
    if (!fits(recipe.title, max_title)) return fail("The title needs 1 to 90 characters.");
    // Other hidden characters stay: a title from a file or a peer reads as it is, and each
    // file name or line made from it replaces them there.
    if (holds_nul(recipe.title)) return fail("The title can't hold the NUL character (U+0000).");
    if (recipe.palette) {
        if (auto ok = check_palette(*recipe.palette); !ok) return fail(std::move(ok.error()));
    }
    if (auto ok = check_dimensions(recipe.parameters); !ok) return fail(std::move(ok.error()));
    IdSet palette_ids;
    // The IDs come from effective_palette, not from recipe.palette, which may be absent. They are
    // collected after the palette check and before the features, whose colors are looked up in
    // them.
    for (const Filament& f : effective_palette(recipe)) palette_ids.insert(f.id);
    std::size_t total = 0;
    if (auto ok = check_recipe_features(recipe.features, 0, total, palette_ids); !ok)
        return fail(std::move(ok.error()));
    // Compilation comes last, so it is given only recipes that passed every check above, and its
    // own error goes to the caller unchanged.
    return compile_features(recipe);
}

// This costs a full compilation whose result is dropped; a caller that also needs the compiled
// value should call validate_and_compile once instead.
Check validate_recipe(const Recipe& recipe) {
    if (auto spec = validate_and_compile(recipe); !spec) return fail(std::move(spec.error()));
    return {};
}

std::expected<Recipe, std::string> read_recipe(const tl::json::Value& document) {
    // The size is that of the document written out again, so it doesn't depend on the layout of
    // the text it came from. Testing it first spares the conversion of an oversized document.
    if (tl::json::write(document).size() > max_recipe_bytes) {
        return fail("The recipe exceeds 400 KB.");
    }
    auto recipe = Recipe::deserialize(document);
    if (!recipe) {
        return fail(fmt::format("Invalid recipe at `{}`: {}", recipe.error().path_text(),
                                recipe.error().message));
    }
    // Colors are brought to one spelling, `#ff8800` becoming `#FF8800`. This happens before any
    // validation, so a wrong color such as `red` is quoted as `RED` in the later message.
    if (recipe->palette) {
        for (Filament& f : *recipe->palette) {
            for (char& c : f.color) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
        }
    }
    // `*recipe` is not a plain local name, so without the move the whole recipe would be copied.
    return std::move(*recipe);
}

// The result is the recipe as read, with its colors in capitals; the compiled form is not kept.
std::expected<Recipe, std::string> parse_recipe(const tl::json::Value& document) {
    auto recipe = read_recipe(document);
    if (!recipe) return recipe;
    if (auto ok = validate_recipe(*recipe); !ok) return fail(std::move(ok.error()));
    return recipe;
}

std::expected<Recipe, std::string> set_dimensions(const Recipe& recipe,
                                                  const DimensionValues& values) {
    // The changes go into a copy, so a failure at any value leaves the caller's recipe as it was.
    Recipe copy = recipe;
    for (const auto& [id, value] : values) {
        auto found = std::ranges::find(copy.parameters, id, &Parameter::id);
        if (found == copy.parameters.end()) {
            return fail(fmt::format("Unknown dimension `{}`.", id));
        }
        // Both bounds are allowed and NaN is refused. The step is not enforced.
        if (!(std::isfinite(value) && found->min <= value && value <= found->max)) {
            return fail(fmt::format("{} must be between {} and {}.", found->label,
                                    number_text(found->min), number_text(found->max)));
        }
        found->value = value;
    }
    // Values that are each within their range can still make a combination that doesn't compile,
    // so the whole recipe is validated again.
    if (auto ok = validate_recipe(copy); !ok) return fail(std::move(ok.error()));
    return copy;
}

}  // namespace quillmere::recipe

// Import into a recipe: size, objects, limits, title, mode, names, ids and features, then the
// document through the recipe gate.
#include "recipe/import.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "recipe/identifiers.hpp"
#include "recipe/scalar.hpp"
#include "recipe/validate.hpp"
#include "tl-base/text.hpp"

namespace quillmere::recipe {
namespace {

using tl::json::Value;

constexpr std::size_t max_objects = 64;
// Counts parts plus the group made for each object after the first.
constexpr std::size_t max_features = 300;
using Taken = std::set<std::string, std::less<>>;

// Unreadable text gives 0, which size_mode then replaces with the unrounded size.
double number_of(const std::string& text) {
    return tl::text::parse_f64(text).value_or(0);
}

// How the import is resized: one parameter, and the offset and scale that refer to it by its id.
// The two must be used together, since the offset cancels the anchor only under the same scale.
struct Mode {
    Value parameter = Value::object();
    std::array<Value, 3> offset;
    std::string scale;
};

Mode size_mode(double size, const Point3& anchor) {
    const int digits = size >= 10 ? 2 : size >= 1 ? 3 : 6;
    double v = number_of(tl::text::fixed(size, digits));
    // A size such as 0.0000001 rounds to 0 even at six digits; a zero here would end up as a
    // divisor.
    if (!(v > 0)) v = size;
    Mode mode;
    mode.parameter.add("id", "size");
    mode.parameter.add("label", "Longest side");
    mode.parameter.add("value", v);
    // The usual range is 1 to 2000, widened to hold v and kept within a factor of 1000 of it. For
    // v = 0.5 it is 0.5 to 500; for v = 5000 it is 5 to 5000.
    mode.parameter.add("min", std::max(v / 1000, std::min(v, 1.0)));
    mode.parameter.add("max", std::min(1000 * v, std::max(v, 2000.0)));
    mode.parameter.add("step", v < 10 ? 0.1 : 1.0);
    for (int a = 0; a < 3; ++a) mode.offset[a] = Value(size_expression(anchor[a], v));
    mode.scale = "size / " + number_text(v);
    return mode;
}

// Builds the resizing for several parts as a plain factor that starts at 1. Its limits aim at a
// longest side between 1 and 2000, stay within 0.001 to 1000, and always include 1.
Mode scale_mode(double size, const Point3& anchor) {
    Mode mode;
    mode.parameter.add("id", "scale");
    mode.parameter.add("label", "Scale");
    mode.parameter.add("value", 1);
    // The lower limit is rounded down and the upper one up, so rounding does not narrow the range:
    // size 3 gives 0.333 and 666.67.
    mode.parameter.add(
        "min",
        std::min(std::floor(std::max(std::min(size, 1.0) / size, 0.001) * 1000) / 1000, 1.0));
    mode.parameter.add(
        "max",
        std::max(std::ceil(std::min(std::max(size, 2000.0) / size, 1000.0) * 100) / 100, 1.0));
    mode.parameter.add("step", 0.01);
    for (int a = 0; a < 3; ++a) mode.offset[a] = scale_expression(anchor[a]);
    mode.scale = "scale";
    return mode;
}

Value triple(const std::array<Value, 3>& values) {
    Value out = Value::array();
    for (const Value& v : values) out.push(v);
    return out;
}

}  // namespace

// Scaling happens before the move, so a point p lands at p * scale + offset. An offset of -c *
// scale therefore keeps the anchor at the origin for every factor. A coordinate that rounds to
// zero gives a plain 0 instead of an expression.
Value scale_expression(double c) {
    const double r = std::round(c * 10000) / 10000;
    if (r == 0) return Value(0);
    return Value(number_text(-r) + " * scale");
}

// Needs a non-zero v. With c = 25 and v = 50 the factor is -0.5, so a size of 100 moves the part
// by -50, which is where the doubled anchor lies.
std::string size_expression(double c, double v) {
    return tl::text::fixed(-c / v, 6) + " * size";
}

std::expected<Recipe, std::string> import_into_recipe(
    std::string_view title, const std::optional<std::vector<Filament>>& palette,
    const std::vector<ImportObject>& objects, const Point3& low, const Point3& high) {
    // The 0.0 turns inverted bounds, such as low at +infinity and high at -infinity, into a size
    // of zero, which the next check refuses.
    const double size = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2], 0.0});
    if (!(size > 0 && std::isfinite(size)))
        return std::unexpected(std::string("The imported model has no size."));

    // Objects that add material, each with its adding parts before its cutting ones.
    std::vector<ImportObject> kept;
    // Objects with only cutting parts are dropped here, so they count towards neither limit.
    // Within each half the parts keep their given order.
    for (const ImportObject& object : objects) {
        ImportObject ordered{object.name, {}};
        for (const ImportPart& part : object.parts)
            if (!part.negative) ordered.parts.push_back(part);
        if (ordered.parts.empty()) continue;
        for (const ImportPart& part : object.parts)
            if (part.negative) ordered.parts.push_back(part);
        kept.push_back(std::move(ordered));
    }
    if (kept.empty()) return std::unexpected(std::string("The file has no solid parts to import."));
    if (kept.size() > max_objects)
        return std::unexpected(fmt::format("This file has {} objects; Quillmere imports up to {}.",
                                           kept.size(), max_objects));
    // Three objects of four parts each count as 12 parts and 2 groups, 14 in all.
    std::size_t features = kept.size() - 1;
    for (const ImportObject& object : kept) features += object.parts.size();
    if (features > max_features)
        return std::unexpected(
            fmt::format("This file has {} parts and objects; Quillmere imports up to {}.", features,
                        max_features));

    std::string recipe_title = trimmed_text(title, 90);
    if (recipe_title.empty()) recipe_title = "Imported model";

    // Bounds of 10 to 30, 0 to 40 and 5 to 25 give the anchor (20, 20, 5).
    const Point3 anchor{(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, low[2]};
    // Cutting parts count too, so one solid part with one hole uses scale mode.
    const bool single = kept.size() == 1 && kept[0].parts.size() == 1;
    const Mode mode = single ? size_mode(size, anchor) : scale_mode(size, anchor);

    // Without a palette "main" is the only id, so index 0 resolves and any other index fails the
    // import.
    std::vector<std::string> palette_ids;
    if (palette)
        for (const Filament& entry : *palette) palette_ids.push_back(entry.id);
    else
        palette_ids.push_back("main");
    auto palette_id = [&](std::uint64_t index) -> std::optional<std::string> {
        if (index >= palette_ids.size()) return std::nullopt;
        return palette_ids[index];
    };

    // One set serves parts and groups of all objects, so an id is unique across the whole recipe
    // and not just within its group.
    Taken taken;
    if (single) taken.insert("imported");
    Value top = Value::array();
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const ImportObject& object = kept[k];
        std::string object_name = trimmed_text(object.name, 60);
        if (object_name.empty()) object_name = trimmed_text(recipe_title, 60);
        // Blank names are counted beforehand because the wording depends on the total: a single
        // one takes the object's name, several become "Box part 1", "Box part 2".
        std::size_t blanks = 0;
        for (const ImportPart& part : object.parts)
            if (tl::text::trim(tl::text::from_utf8_lossy(part.name)).empty()) ++blanks;

        Value parts = Value::array();
        std::size_t blank = 0;
        for (const ImportPart& part : object.parts) {
            std::string display = trimmed_text(part.name, 60);
            if (display.empty()) {
                ++blank;
                // Cutting the object name to 48 leaves room for " part " and a three-digit number
                // within 60 characters.
                display = blanks <= 1
                              ? object_name
                              : fmt::format("{} part {}", trimmed_text(object_name, 48), blank);
            }
            Value feature = Value::object();
            // The id comes from the part's own name, not the display name, so blank parts become
            // "part", "part_2" and so on.
            feature.add("id",
                        single ? std::string("imported") : unique_id(part.name, "part", taken));
            feature.add("name", display);
            feature.add("op", part.negative ? "cut" : "add");
            Value shape = Value::object();
            shape.add("kind", "mesh");
            shape.add("asset", part.asset);
            // Cutting parts get no colour or paint, and any indices they carry are not checked.
            if (!part.negative) {
                if (part.color) {
                    auto id = palette_id(*part.color);
                    if (!id) return std::unexpected(std::string("An imported part has no color."));
                    feature.add("color", *id);
                }
                // Paint ids keep the order of the part's indices, repeats included.
                if (!part.paint.empty()) {
                    Value paint = Value::array();
                    for (std::uint64_t index : part.paint) {
                        auto id = palette_id(index);
                        if (!id)
                            return std::unexpected(std::string("An imported part has no color."));
                        paint.push(*id);
                    }
                    shape.add("paint", std::move(paint));
                }
            }
            feature.add("shape", std::move(shape));
            // The first object's parts stand at the top level, so each carries the offset and
            // scale itself. Parts of later objects get them from their group; setting both would
            // apply them twice.
            if (k == 0) {
                feature.add("at", triple(mode.offset));
                feature.add("scale", mode.scale);
            }
            parts.push(std::move(feature));
        }
        if (k == 0) {
            for (const Value& feature : parts.as_array()) top.push(feature);
            continue;
        }
        Value group = Value::object();
        // Drawn after the group's parts have taken theirs, so a group "Lid" holding a part "Lid"
        // becomes "lid_2".
        group.add("id", unique_id(object.name, "object", taken));
        group.add("op", "add");
        // Makes the group a print object of its own, apart from the main object that holds the
        // first object's parts.
        group.add("object", true);
        group.add("at", triple(mode.offset));
        group.add("scale", mode.scale);
        Value shape = Value::object();
        shape.add("kind", "group");
        shape.add("features", std::move(parts));
        group.add("shape", std::move(shape));
        // Unlike a part, a group with a blank name gets no substitute; the key is left out.
        if (std::string name = trimmed_text(object.name, 60); !name.empty())
            group.add("name", std::move(name));
        top.push(std::move(group));
    }

    Value document = Value::object();
    document.add("version", 3);
    document.add("title", recipe_title);
    Value parameters = Value::array();
    parameters.push(mode.parameter);
    document.add("parameters", std::move(parameters));
    document.add("features", std::move(top));
    if (palette) {
        Value entries = Value::array();
        for (const Filament& entry : *palette) entries.push(entry.serialize());
        document.add("palette", std::move(entries));
    }
    // Limits and colours were checked above; all other rules are left to the gate, whose message
    // is returned unchanged.
    return parse_recipe(document);
}

std::expected<Recipe, std::string> import_recipe(std::string_view title, std::string_view asset,
                                                 const Point3& low, const Point3& high) {
    // With no part name and no object name, the feature shows the title; being a single part, it
    // gets the "size" parameter.
    const std::vector<ImportObject> objects{
        ImportObject{"", {ImportPart{std::nullopt, "", std::string(asset), {}, false}}}};
    return import_into_recipe(title, std::nullopt, objects, low, high);
}

}  // namespace quillmere::recipe

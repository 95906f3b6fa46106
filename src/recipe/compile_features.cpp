// A recipe's features compiled into the kernel input: paths, colours, placements and
// print objects.
#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "recipe/checked.hpp"
#include "recipe/compile.hpp"
#include "recipe/queries.hpp"
#include "tl-base/text.hpp"

namespace quillmere::recipe {
namespace {

std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// A member's framed message continues after this feature's id; any other gets the id and a
// colon.
std::string framed(std::string_view id, const std::string& message) {
    constexpr std::string_view member = "Feature `";
    if (message.starts_with(member)) {
        // The cut keeps the member's opening backtick, so groups chain into a path: id a with
        // "Feature `b`: no" becomes "Feature `a` › `b`: no".
        return fmt::format("Feature `{}` › {}", id,
                           std::string_view(message).substr(member.size() - 1));
    }
    return fmt::format("Feature `{}`: {}", id, message);
}

tl::json::Value matrix_value(const Mat4& m) {
    tl::json::Array numbers;
    numbers.reserve(16);
    for (double v : m) numbers.emplace_back(v);
    return tl::json::Value(std::move(numbers));
}

// Builds the step for a blend, which has no shape or placements of its own. The settings are
// checked even when the feature is not emitted, so a hidden blend with a bad voxel still fails the
// recipe.
std::expected<std::optional<tl::json::Value>, std::string> compile_blend(
    const CompileContext& context, const Feature& feature, bool emitted, std::uint32_t index,
    std::optional<std::uint32_t> color) {
    constexpr std::string_view range = "blend needs voxel 0.1-5 mm and smooth 0-30";
    if (!feature.voxel) return fail(std::string(range));
    auto voxel = eval_expression(context.params, *feature.voxel, "voxel");
    if (!voxel) return std::unexpected(std::move(voxel.error()));
    double smooth = 6;
    if (feature.smooth) {
        auto v = eval_expression(context.params, *feature.smooth, "smooth");
        if (!v) return std::unexpected(std::move(v.error()));
        // Rounding comes before the range test, so 30.4 becomes 30 and passes while 30.5 becomes
        // 31 and is refused.
        smooth = std::round(*v);
    }
    // Written as negated "in range" tests so that NaN, which fails every comparison, is refused as
    // well.
    if (!(*voxel >= 0.1 && *voxel <= 5) || !(smooth >= 0 && smooth <= 30)) {
        return fail(std::string(range));
    }
    if (!emitted) return std::nullopt;
    tl::json::Value step = tl::json::Value::object();
    step.add("id", feature.id);
    step.add("feature", index);
    step.add("op", serialize(Op::Blend));
    step.add("voxel", *voxel);
    step.add("smooth", smooth);
    if (color) step.add("color", *color);
    return step;
}

// Compiles one feature without naming it in errors; compile_feature_ops adds the id. An empty
// optional means the feature is valid but hidden, itself or through its group, and so gives no
// step.
std::expected<std::optional<tl::json::Value>, std::string> compile_unframed(
    const CompileContext& context, const Feature& feature, FeatureTally& tally,
    const MemberContext& member) {
    std::string path = member.prefix + feature.id;
    const bool emitted = member.emitting && !feature.hidden;
    // The slot this feature's path takes in `tally.paths` on the next line, so it must be read
    // before the push. When the feature is not emitted no path is pushed and the index is never
    // written out.
    const auto index = static_cast<std::uint32_t>(tally.paths.size());
    if (emitted) tally.paths.push_back(path);

    // A coloured group colours all its members, whatever their own colours.
    std::optional<std::uint32_t> own_color;
    if (feature.color) {
        // Looked up even when a group's colour will override it, so an unknown colour is an error
        // either way.
        auto i = palette_index(context, *feature.color);
        if (!i) return std::unexpected(std::move(i.error()));
        own_color = *i;
    }
    const std::optional<std::uint32_t> color = member.color ? member.color : own_color;

    if (feature.op == Op::Blend) return compile_blend(context, feature, emitted, index, color);

    auto placements = feature_placements(context.params, feature);
    if (!placements) return std::unexpected(std::move(placements.error()));
    if (!feature.shape) return fail("the feature has no shape");
    // The path has already been copied into the tally, so it can be moved here to become the
    // members' prefix: feature b inside group a gets "a/b". Passing `emitted` on makes a hidden
    // group hide its members.
    const MemberContext members{color, std::move(path) + "/", emitted};
    auto shape = compile_shape(context, *feature.shape, tally, members);
    if (!shape) return std::unexpected(std::move(shape.error()));
    if (!emitted) return std::nullopt;

    // Compares with the room left instead of adding first, so the running total is raised only by
    // an amount that fits. The shape was compiled before this with the same tally, so solids it
    // counted are already included.
    if (placements->size() > max_solids - tally.solids) {
        return fail(fmt::format("patterns and mirrors produce more than {} solids", max_solids));
    }
    tally.solids += static_cast<std::uint32_t>(placements->size());

    tl::json::Value step = tl::json::Value::object();
    step.add("id", feature.id);
    step.add("feature", index);
    step.add("op", serialize(feature.op));
    step.add("shape", std::move(*shape));
    tl::json::Array instances;
    instances.reserve(placements->size());
    for (const Mat4& m : *placements) instances.push_back(matrix_value(m));
    step.add("instances", tl::json::Value(std::move(instances)));
    // Only steps that add or paint carry a colour; without one they use index 0, the first palette
    // entry.
    if (feature.op == Op::Add || feature.op == Op::Paint) step.add("color", color.value_or(0));
    return step;
}

}  // namespace

std::expected<std::uint32_t, std::string> palette_index(const CompileContext& context,
                                                        std::string_view color) {
    const auto found = context.palette.find(color);
    if (found == context.palette.end()) {
        return fail(fmt::format("color `{}` isn't in the palette", color));
    }
    return found->second;
}

// Builds the lookups used by the whole compile. For a repeated id the later entry wins, both for
// parameters and for palette colours.
CompileContext make_context(const Recipe& recipe) {
    CompileContext context;
    for (const Parameter& p : recipe.parameters) context.params.insert_or_assign(p.id, p.value);
    const std::vector<Filament> palette = effective_palette(recipe);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        context.palette.insert_or_assign(palette[i].id, static_cast<std::uint32_t>(i));
    }
    return context;
}

// The wrapper that puts the feature's id on an error. When a member's error comes back through its
// group, each level adds its own id in front.
std::expected<std::optional<tl::json::Value>, std::string> compile_feature_ops(
    const CompileContext& context, const Feature& feature, FeatureTally& tally,
    const MemberContext& member) {
    auto step = compile_unframed(context, feature, tally, member);
    if (!step) return fail(framed(feature.id, step.error()));
    return step;
}

namespace {
// Counts calls to compile_features in this process.
std::atomic<std::uint64_t> compiles{0};
}  // namespace

std::uint64_t compile_count() {
    // Relaxed order is enough, as the counter is atomic by itself and no other data is published
    // through it.
    return compiles.load(std::memory_order_relaxed);
}

// Compiles the features in recipe order and stops at the first failure. One tally runs through
// them all, so path indexes and the solid count cover the whole recipe and not one object.
std::expected<tl::json::Value, std::string> compile_features(const Recipe& recipe) {
    // Counted before any work, so a compile that fails counts too.
    compiles.fetch_add(1, std::memory_order_relaxed);
    const CompileContext context = make_context(recipe);
    FeatureTally tally;
    tl::json::Array main_steps;
    tl::json::Array objects;
    const MemberContext top;
    for (const Feature& feature : recipe.features) {
        auto step = compile_feature_ops(context, feature, tally, top);
        if (!step) return std::unexpected(std::move(step.error()));
        // A hidden feature has been checked but adds nothing to the output.
        if (!*step) continue;
        if (!feature.object) {
            main_steps.push_back(std::move(**step));
            continue;
        }
        tl::json::Value object = tl::json::Value::object();
        object.add("name", tl::text::trim(feature.name ? *feature.name : feature.id));
        tl::json::Value& steps = object.add("steps", tl::json::Value::array());
        // `steps` refers into `object`, so it has to be filled before `object` is moved into the
        // list.
        steps.push(std::move(**step));
        objects.push_back(std::move(object));
    }
    // Features not marked as their own object share one object named after the recipe's title. It
    // goes in front of the others, and is left out when it would have no steps.
    if (!main_steps.empty()) {
        tl::json::Value object = tl::json::Value::object();
        object.add("name", tl::text::trim(recipe.title));
        object.add("steps", tl::json::Value(std::move(main_steps)));
        objects.insert(objects.begin(), std::move(object));
    }

    tl::json::Value spec = tl::json::Value::object();
    tl::json::Value& palette = spec.add("palette", tl::json::Value::array());
    // The same list make_context numbered, in the same order, so the colour indexes in the steps
    // match positions here.
    for (const Filament& f : effective_palette(recipe)) palette.push(f.serialize());
    tl::json::Value& paths = spec.add("features", tl::json::Value::array());
    // Moves the paths out of the tally, which is not used again.
    for (std::string& path : tally.paths) paths.push(std::move(path));
    spec.add("objects", tl::json::Value(std::move(objects)));
    return spec;
}

}  // namespace quillmere::recipe

// The kernel input reader: document-level checks, then every step in one pass that
// checks it, types it and computes its keys.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "json_lookup.hpp"
#include "tl-base/text.hpp"
#include "tl-kernel/spec.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel {
namespace {

using json::Value;

template <class T>
using Result = std::expected<T, std::string>;

// The unexpected value converts to a Result of whatever type the calling reader returns, so one
// helper serves them all.
std::unexpected<std::string> fail(std::string sentence) {
    return std::unexpected(std::move(sentence));
}

// One instance serves a whole read_spec call and is passed by reference through every nesting
// level, so the step count is shared. The two sizes are the bounds for color and feature indices.
struct ReadContext {
    const LoadedAssets& assets;
    const KeySeeds& seeds;
    std::size_t palette_size = 0;
    std::size_t feature_count = 0;
    std::size_t steps_read = 0;  // over all objects and groups
    bool assets_must_resolve = false;
};

// ---- palette ---------------------------------------------------------------------------

std::optional<model::Filament> read_filament(const Value& entry) {
    // A filament comes either as an object with named members or as an array in the order id,
    // name, color and optional material. Both forms end in the same four pointers, so the type
    // checks below are written once.
    const Value* id = nullptr;
    const Value* name = nullptr;
    const Value* color = nullptr;
    const Value* material = nullptr;
    if (entry.is_object()) {
        id = member(entry, "id");
        name = member(entry, "name");
        color = member(entry, "color");
        material = member(entry, "material");
    } else if (entry.is_array()) {
        const json::Array& fields = entry.as_array();
        if (fields.size() < 3 || fields.size() > 4) return std::nullopt;
        id = &fields[0];
        name = &fields[1];
        color = &fields[2];
        if (fields.size() == 4) material = &fields[3];
    } else {
        return std::nullopt;
    }
    if (!id || !id->is_string() || !name || !name->is_string() || !color || !color->is_string())
        return std::nullopt;
    // A null material counts as not given.
    if (material && !material->is_null() && !material->is_string()) return std::nullopt;
    model::Filament filament{id->as_string(), name->as_string(), color->as_string(), {}};
    if (material && material->is_string()) filament.material = material->as_string();
    return filament;
}

// Without a palette the model gets the single main filament, so color index 0 is valid in every
// recipe that passes.
Result<std::vector<model::Filament>> read_palette(const Value& root) {
    const Value* palette = given(root, "palette");
    if (!palette) return std::vector<model::Filament>{model::Filament::main()};
    if (!palette->is_array()) return fail("The recipe's palette is invalid.");
    std::vector<model::Filament> filaments;
    // Capped so that an overlong list can't claim memory in proportion to its length up front.
    filaments.reserve(std::min<std::size_t>(palette->as_array().size(), max_palette + 1));
    for (const Value& entry : palette->as_array()) {
        auto filament = read_filament(entry);
        if (!filament) return fail("The recipe's palette is invalid.");
        filaments.push_back(std::move(*filament));
    }
    // This must come before the pairwise id comparison, whose cost grows with the square of the
    // count.
    if (filaments.empty() || filaments.size() > max_palette)
        return fail("A model needs 1 to 32 filaments.");
    for (std::size_t i = 0; i < filaments.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (filaments[j].id == filaments[i].id) return fail("Every filament needs its own id.");
        }
        if (!model::parse_color(filaments[i].color)) {
            return fail("Filament `" + filaments[i].id + "` has an invalid color `" +
                        filaments[i].color + "`; use #RRGGBB.");
        }
    }
    return filaments;
}

// Order is kept because steps name their feature by its position in this list. Types and length
// are checked before the first id is copied.
Result<std::vector<std::string>> read_feature_ids(const Value& root) {
    const Value* features = given(root, "features");
    std::vector<std::string> ids;
    if (!features) return ids;
    if (!features->is_array()) return fail("The recipe's feature list is invalid.");
    for (const Value& id : features->as_array()) {
        if (!id.is_string()) return fail("The recipe's feature list is invalid.");
    }
    if (features->as_array().size() > max_feature_ids)
        return fail("The recipe has too many features.");
    ids.reserve(features->as_array().size());
    for (const Value& id : features->as_array()) ids.push_back(id.as_string());
    return ids;
}

// ---- steps -----------------------------------------------------------------------------

std::optional<Op> read_op(std::string_view word) {
    // The position of a word is cast to Op, so the order must match the enum and the list in
    // op_name: \"cut\" is at 1 and becomes Op(1).
    static constexpr std::string_view words[] = {"add", "cut", "intersect", "paint", "blend"};
    for (std::size_t i = 0; i < std::size(words); ++i) {
        if (word == words[i]) return static_cast<Op>(i);
    }
    return std::nullopt;
}

// A non-negative integer literal below `count`.
std::optional<std::uint16_t> read_index(const Value& value, std::size_t count) {
    // The cast keeps the value only while count is at most 65536, which limits how far the palette
    // and feature limits can be raised. A count of 0 refuses every index.
    if (value.kind() != json::Kind::UInt || value.as_uint() >= count) return std::nullopt;
    return static_cast<std::uint16_t>(value.as_uint());
}

// Declared ahead because read_shape calls it for a group's steps while it reaches read_shape
// through read_step_body.
[[nodiscard]] Result<void> check_features(ReadContext& context, const json::Array& values,
                                          std::string_view label_prefix, std::uint32_t depth,
                                          std::vector<Step>& steps,
                                          std::vector<Key128>& prefix_keys);

// The fingerprint goes into the tool key, so a step's keys change when the asset under the same
// name changes.
Result<std::uint64_t> fingerprint_of(const ReadContext& context, std::string_view name,
                                     bool is_model) {
    if (is_model) {
        auto found = context.assets.models.find(name);
        if (found != context.assets.models.end()) return found->second.fingerprint;
        if (context.assets_must_resolve) return fail(missing_model_message(name));
    } else {
        auto found = context.assets.outlines.find(name);
        if (found != context.assets.outlines.end()) return found->second.fingerprint;
        if (context.assets_must_resolve) return fail(missing_outline_message(name));
    }
    // Every unresolved asset gets this same value. Their keys still differ by name, because the
    // callers also hash the asset name or the whole shape.
    return unresolved_fingerprint;
}

// Reads the shape of a non-blend step into `step` and writes its part of the step hash.
[[nodiscard]] Result<void> read_shape(ReadContext& context, const Value& shape,
                                      const std::string& label, std::uint32_t depth, Step& step,
                                      PairHasher& step_hash) {
    // A missing or non-text kind becomes an empty name. Like any kind other than the three named
    // ones, it ends in the last branch and is kept as a plain shape instead of being refused here.
    const Value* kind = member(shape, "kind");
    const std::string_view kind_name =
        kind && kind->is_string() ? std::string_view(kind->as_string()) : std::string_view();

    if (kind_name == "group") {
        // Tested before descending, so the recursion depth is bounded by the limit whatever the
        // document holds. Top-level steps have depth 0.
        if (depth >= max_group_depth) return fail("groups are nested too deeply");
        const Value* nested = member(shape, "steps");
        if (!nested || !nested->is_array()) return fail("the group has no features");
        step.kind = StepKind::Group;
        GroupBody& group = step.group;
        // The children's labels extend this one, so step `a` in group `g` is reported as `g/a`.
        auto read = check_features(context, nested->as_array(), label + "/", depth + 1, group.steps,
                                   group.prefix_keys);
        if (!read) return read;
        // Must come before back(), which needs at least one key.
        if (group.steps.empty()) return fail("the group has no features");
        // The last prefix key covers all children in order, so a change in any of them, at any
        // depth, reaches the group's own key.
        step_hash.write_key(group.prefix_keys.back());
        for (const Step& child : group.steps) step.subtree_size += child.subtree_size;
        return {};
    }

    // Kept apart from step_hash so that the tool key depends on the shape alone. Two steps with
    // equal shapes but different ids, operations, colors or placements get the same tool key.
    PairHasher tool_hash(context.seeds);
    if (kind_name == "profile") {
        const Value* asset = member(shape, "asset");
        if (!asset || !asset->is_string()) return fail("the imported outline has no id");
        auto fingerprint = fingerprint_of(context, asset->as_string(), false);
        if (!fingerprint) return std::unexpected(std::move(fingerprint.error()));
        tool_hash.write("profile");
        tool_hash.write_u64(*fingerprint);
        hash_json_value(tool_hash, shape);
        // The source keeps a pointer into the document, so the JSON must outlive the step and stay
        // where it is.
        step.tool = OutlineSource{asset->as_string(), &shape};
    } else if (kind_name == "mesh") {
        const Value* asset = member(shape, "asset");
        if (!asset || !asset->is_string()) return fail("the imported model has no id");
        auto fingerprint = fingerprint_of(context, asset->as_string(), true);
        if (!fingerprint) return std::unexpected(std::move(fingerprint.error()));
        ModelSource source{asset->as_string(), std::nullopt};
        if (const Value* paint = given(shape, "paint")) {
            if (!paint->is_array()) return fail("the imported model's paint is invalid");
            // The palette size is passed along because these indices refer to palette entries.
            auto indices = read_paint_indices(paint->as_array(), context.palette_size);
            if (!indices) return std::unexpected(std::move(indices.error()));
            source.paint = std::move(*indices);
        }
        // Unlike the other branches, this one hashes selected values and not the whole shape. A
        // newly read mesh member must be added here too, or changing it would leave the key as it
        // was.
        tool_hash.write("mesh");
        tool_hash.write_sized(source.asset);
        tool_hash.write_u64(*fingerprint);
        if (source.paint) {
            for (std::uint16_t index : *source.paint) tool_hash.write_u16(index);
        }
        // The flag tells an empty paint list from no paint at all, which would otherwise write the
        // same bytes.
        tool_hash.write_u8(source.paint ? 1 : 0);
        step.tool = std::move(source);
    } else {
        hash_json_value(tool_hash, shape);
        step.tool = ShapeSource{&shape};
    }
    step.kind = StepKind::Feature;
    step.tool_key = tool_hash.finish();
    // The step key takes in the tool key, so a changed shape changes both.
    step_hash.write_key(step.tool_key);
    return {};
}

// Everything of one step after its id, unlabelled; the caller labels the failure.
[[nodiscard]] Result<void> read_step_body(ReadContext& context, const Value& value,
                                          const std::string& label, std::uint32_t depth, Step& step,
                                          PairHasher& step_hash) {
    // Counts groups, their children and blends alike, over all objects, and runs before any other
    // check of the step. The step that reaches the limit exactly still passes.
    if (++context.steps_read > max_steps) return fail("the recipe has too many features");

    const Value* op = member(value, "op");
    if (!op || !op->is_string()) return fail("the feature has no operation");
    auto read = read_op(op->as_string());
    if (!read) return fail("unsupported operation " + op->as_string());
    step.op = *read;

    if (const Value* feature = given(value, "feature")) {
        auto index = read_index(*feature, context.feature_count);
        if (!index) return fail("the feature isn't in the recipe's feature list");
        step.feature = *index;
    }

    if (const Value* color = given(value, "color")) {
        auto index = read_index(*color, context.palette_size);
        if (!index) return fail("the feature's color isn't in the palette");
        // Cut and intersect carry no color. A given one must still be a valid index but is then
        // dropped, so a cut with color 3 gets the same key as one without a color.
        step.has_color = step.op != Op::Cut && step.op != Op::Intersect;
        step.color = step.has_color ? *index : 0;
    } else {
        // Add and paint without a color use palette entry 0 and hash the same as if 0 were given;
        // a blend without a color has none.
        step.has_color = step.op == Op::Add || step.op == Op::Paint;
        step.color = 0;
    }

    // What is written from here on decides when a step counts as changed. The id is included, so
    // renaming a step changes its key. The feature index is left out, so moving a step to another
    // feature doesn't.
    step_hash.write_sized(step.id);
    step_hash.write_u8(static_cast<std::uint8_t>(step.op));
    // The marker for no color can't equal a real index, since read_index returns at most 16 bits.
    step_hash.write_u32(step.has_color ? step.color : 0xFFFFFFFFu);

    // A blend has neither placement nor shape, so it returns before those are required and sets no
    // tool key.
    if (step.op == Op::Blend) {
        double voxel = 0, smooth = 0;
        const Value* voxel_value = member(value, "voxel");
        if (!voxel_value || !is_finite_number(*voxel_value, voxel))
            return fail("voxel must be a number");
        const Value* smooth_value = member(value, "smooth");
        if (!smooth_value || !is_finite_number(*smooth_value, smooth))
            return fail("smooth must be a number");
        if (!(smooth >= 0 && smooth <= 30)) return fail("blend smooth must be between 0 and 30");
        step.kind = StepKind::Blend;
        step.voxel = voxel;
        // The rounded value is both stored and hashed, so 2.6 and 3 are the same blend. Halves
        // round up here: 2.5 becomes 3.
        step.smoothing = static_cast<std::uint32_t>(std::round(smooth));
        step_hash.write_f64(voxel);
        step_hash.write_u32(step.smoothing);
        return {};
    }

    const Value* instances = member(value, "instances");
    if (!instances || !instances->is_array()) return fail("the feature has no placement");
    const json::Array& placements = instances->as_array();
    // Checked before the matrices are read, so an overlong list is refused without converting its
    // entries.
    if (placements.empty() || placements.size() > max_instances)
        return fail("a feature needs 1 to 10000 copies");
    auto matrices = read_placements(placements);
    if (!matrices) return std::unexpected(std::move(matrices.error()));
    step.instances = std::move(*matrices);
    for (const PlacementMatrix& placement : step.instances) {
        // Adding 0.0 turns -0.0 into 0.0. The two compare equal but differ in their bits, and
        // without this the same placement could get two keys.
        for (double number : placement.m) step_hash.write_f64(number + 0.0);
    }

    const Value* shape = member(value, "shape");
    if (!shape || !shape->is_object()) return fail("the feature has no shape");
    return read_shape(context, *shape, label, depth, step, step_hash);
}

// Fills both lists in step, so prefix_keys[i] stands for steps 0 to i together. With steps A, B
// and C, a change to B leaves the first key alone and changes the second and third. On failure the
// lists hold what was read so far, and the callers give up the whole read.
[[nodiscard]] Result<void> check_features(ReadContext& context, const json::Array& values,
                                          std::string_view label_prefix, std::uint32_t depth,
                                          std::vector<Step>& steps,
                                          std::vector<Key128>& prefix_keys) {
    // A list longer than the step limit fails at its 4,097th step; reserve no more than that.
    const std::size_t expected = std::min(values.size(), max_steps + 1);
    steps.reserve(expected);
    prefix_keys.reserve(expected);
    for (const Value& value : values) {
        const Value* id = member(value, "id");
        if (!id || !id->is_string() || id->as_string().empty()) return fail("a feature has no id");
        std::string label;
        label.reserve(label_prefix.size() + id->as_string().size());
        label.append(label_prefix).append(id->as_string());

        // The reference stays valid during the recursion, because a group's children go into its
        // own list and not into this one.
        Step& step = steps.emplace_back();
        step.id = id->as_string();
        PairHasher step_hash(context.seeds);
        auto read = read_step_body(context, value, label, depth, step, step_hash);
        // Each level passes the error through label_error on the way out, which leaves an already
        // labelled nested error alone.
        if (!read) return fail(label_error(label, std::move(read.error())));

        PairHasher prefix(context.seeds);
        // The first step has no predecessor, so its prefix key is made from its own hash alone.
        if (!prefix_keys.empty()) prefix.write_key(prefix_keys.back());
        prefix.write_key(step_hash.finish());
        prefix_keys.push_back(prefix.finish());
    }
    return {};
}

// Lists each group before its children, in document order, and keeps duplicates. A step without a
// feature adds the value its field starts with.
void collect_feature_refs(const std::vector<Step>& steps, std::vector<std::uint16_t>& out) {
    for (const Step& step : steps) {
        out.push_back(step.feature);
        if (step.kind == StepKind::Group) collect_feature_refs(step.group.steps, out);
    }
}

// Starts at depth 0 with an empty label prefix, so top-level steps are labelled by their bare id.
// The prefix keys start anew for each object and don't depend on the objects before it.
Result<SpecObject> read_object(ReadContext& context, std::string name,
                               const json::Array& step_values) {
    SpecObject object;
    object.name = std::move(name);
    auto read = check_features(context, step_values, "", 0, object.steps, object.prefix_keys);
    if (!read) return std::unexpected(std::move(read.error()));
    collect_feature_refs(object.steps, object.feature_refs);
    return object;
}

// A name that is missing, not text or blank after trimming becomes \"Model\".
std::string object_name(const Value& entry) {
    const Value* name = member(entry, "name");
    if (name && name->is_string()) {
        std::string_view trimmed = text::trim(name->as_string());
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return "Model";
}

}  // namespace

// Steps in the result point into `spec`, so the caller must keep that document alive and in place
// for as long as the result is used. The first problem found ends the read.
Result<KernelSpec> read_spec(const Value& spec, const LoadedAssets& assets, const KeySeeds& seeds,
                             bool assets_must_resolve) {
    KernelSpec result;
    auto palette = read_palette(spec);
    if (!palette) return std::unexpected(std::move(palette.error()));
    result.palette = std::move(*palette);
    auto feature_ids = read_feature_ids(spec);
    if (!feature_ids) return std::unexpected(std::move(feature_ids.error()));
    result.feature_ids = std::move(*feature_ids);

    // Palette and feature list are read first because their sizes bound the indices in the steps.
    // The values follow the field order of ReadContext; the 0 is the step count, which then runs
    // on across all objects.
    ReadContext context{
        assets, seeds, result.palette.size(), result.feature_ids.size(), 0, assets_must_resolve};
    std::vector<SpecObject> objects;
    static const json::Array no_steps;
    // If the document has \"objects\", a \"steps\" member beside it isn't looked at.
    if (const Value* entries = member(spec, "objects")) {
        if (!entries->is_array()) return fail("The recipe's objects are invalid.");
        for (const Value& entry : entries->as_array()) {
            const Value* steps = given(entry, "steps");
            if (steps && !steps->is_array()) return fail("The recipe's objects are invalid.");
            auto object =
                read_object(context, object_name(entry), steps ? steps->as_array() : no_steps);
            if (!object) return std::unexpected(std::move(object.error()));
            // Objects without steps are dropped here already: kept, a document of many empty
            // objects would cost far more memory than its text.
            if (!object->steps.empty()) objects.push_back(std::move(*object));
        }
    } else if (const Value* steps = member(spec, "steps")) {
        if (!steps->is_array()) return fail("The recipe's steps are invalid.");
        auto object = read_object(context, "Model", steps->as_array());
        if (!object) return std::unexpected(std::move(object.error()));
        objects.push_back(std::move(*object));
    }

    // This pass matters for the single-object form above, which adds its object even when it has
    // no steps.
    for (SpecObject& object : objects) {
        if (!object.steps.empty()) result.objects.push_back(std::move(object));
    }
    if (result.objects.empty())
        return fail("every feature is hidden; show at least one to build the model");
    // Counted after the empty objects are gone, so they don't use up the limit.
    if (result.objects.size() > max_objects)
        return fail("A model can have at most 64 print objects.");
    return result;
}

// Puts the step's label in front of an error unless it is already there. With label `g`, the error
// `g/a: voxel must be a number` is returned as it is, while `groups are nested too deeply` becomes
// `g: groups are nested too deeply`, because no slash follows the matching start.
std::string label_error(std::string_view label, std::string error) {
    // Compared by exact text, so a cancel sentence worded differently would get a label like any
    // other error.
    if (error == "Edit cancelled.") return error;
    // The size test comes first so that the character after the label exists when it is read.
    if (error.size() > label.size() && error.starts_with(label) && error[label.size()] == '/')
        return error;
    std::string labelled;
    labelled.reserve(label.size() + 2 + error.size());
    labelled.append(label).append(": ").append(error);
    return labelled;
}

std::string missing_model_message(std::string_view name) {
    return "The recipe uses imported model `" + std::string(name) +
           "`, which isn't in this project. Use an asset listed by get_model.";
}

std::string missing_outline_message(std::string_view name) {
    return "The recipe uses imported outline `" + std::string(name) +
           "`, which isn't in this project. Use a profile listed by get_model.";
}

// The reverse of read_op, with the names in the same order. The value indexes the list directly,
// so it must be one of the five operations.
std::string_view op_name(Op op) {
    static constexpr std::string_view names[] = {"add", "cut", "intersect", "paint", "blend"};
    return names[static_cast<std::size_t>(op)];
}

}  // namespace tl::kernel

/*
 * Puts together what a model is told about the agent's three tools, and the handlers that run its
 * calls. For each tool, agent_tool_definitions gathers a name, a description, a JSON Schema of the
 * arguments and a ToolHandler tied to the turn's context. The schemas are built from small helpers
 * that add members in a fixed order, with nested records finished first and moved into their
 * parents. render_view is offered only when the model accepts pictures. A call passes through its
 * handler straight to run_agent_tool; arguments are not checked against the schema here.
 */
#include "ai/agent/tool_contract.hpp"

#include "ai/agent/tool_runner.hpp"

namespace quillmere::agent {

namespace {

using tl::json::Value;

// The recipe reference in the system prompt also speaks of `featureBounds` and `selection` in this
// tool's reply, so a renamed field has to change in both texts.
constexpr std::string_view get_model_description =
    "Read the current model: its version 3 recipe, the filament palette in effect, the parts the "
    "user selected in the editor (`selection`: path, name, op, shape, color, world bounds), the "
    "world bounds of every built feature by path (`featureBounds`), a printability check, the "
    "last build's measurements, the user's imported models (STL, 3MF and OBJ files, one entry "
    "per part with its colors and paint slots; usable as `mesh` shapes) and builds left in this "
    "turn, with rendered views in the model's colors when built. Call it first in every turn; it "
    "reflects the user's direct edits, dimension changes and undo.";

// The model plans its turn by these statements, such as that a failed build changes nothing, so
// they have to change together with the behavior of the tool.
constexpr std::string_view build_model_description =
    "Build the model from a complete version 3 `recipe` or from `changes` to the current one "
    "(palette, dimensions and top-level features by id); a build takes milliseconds. Colors are "
    "palette ids: `color` on add, paint and blend, `paint` features recolor without changing the "
    "shape, `\"object\":true` makes a separate print object. Returns measurements (size, bounds, "
    "volume and volume per color, separate bodies, print warnings), the bounds of features that "
    "moved or are new, a printability check (overhangs, thin walls, parts off the bed, bodies "
    "per print object, filament per color, color changes) and rendered views in the filament "
    "colors. A failed build changes nothing. Prefer many small builds (main shapes first, then "
    "details) over one large one. The last successful build is saved when your turn ends.";

constexpr std::string_view render_view_description =
    "Render one more picture of the draft (or of the saved model): from any direction, zoomed "
    "to a feature, cut by a section plane, or X-rayed. Use it to check what the build's four "
    "views don't show: hole depths and threads, wall thickness, inlays and colors inside, hidden "
    "or inner parts, small details. Read-only: it changes nothing and uses no builds.";

// A field: "type", then "items" or "enum", then "description".
Value field(std::string_view type, std::string_view description = {}) {
    auto v = Value::object();
    v.add("type", type);
    // Without a description the member is left out, not written empty: field("string") gives
    // {"type":"string"}.
    if (!description.empty()) v.add("description", description);
    return v;
}
// `items` is the type name of one element: list_field("string") gives
// {"type":"array","items":{"type":"string"}}. With "object" the elements' members stay open, so
// the description and the recipe reference have to explain them.
Value list_field(std::string_view items, std::string_view description = {}) {
    auto v = Value::object();
    v.add("type", "array");
    auto item = Value::object();
    item.add("type", items);
    v.add("items", std::move(item));
    if (!description.empty()) v.add("description", description);
    return v;
}
// The names keep the order they are given in, and `type` must be the type of those names.
Value enum_field(std::string_view type, std::initializer_list<std::string_view> names,
                 std::string_view description = {}) {
    auto v = Value::object();
    v.add("type", type);
    auto list = Value::array();
    for (auto name : names) list.push(name);
    v.add("enum", std::move(list));
    if (!description.empty()) v.add("description", description);
    return v;
}
// A record: "type", "description", "properties", "required", "additionalProperties".
Value record(Value properties, std::string_view description = {},
             std::initializer_list<std::string_view> required = {}) {
    auto v = Value::object();
    v.add("type", "object");
    if (!description.empty()) v.add("description", description);
    v.add("properties", std::move(properties));
    // With no required keys the member is left out, which makes every property optional.
    if (required.size() > 0) {
        auto list = Value::array();
        for (auto key : required) list.push(key);
        v.add("required", std::move(list));
    }
    // Closes this object only: an unknown or misspelled key breaks the schema here, but objects
    // inside it are closed only if they are made with record too.
    v.add("additionalProperties", false);
    return v;
}

// `changes` is a closed record with a fixed set of edits, while `recipe` is a plain object whose
// contents the schema leaves open; the system prompt's reference describes them.
Value build_model_parameters() {
    auto changes = Value::object();
    changes.add("title", field("string"));
    changes.add("palette",
                list_field("object",
                           "Palette colors to add or replace (matched by id; new ones go last). "
                           "Editing a recipe without a palette starts from the default `main` "
                           "color."));
    changes.add("parameters", list_field("object", "Dimensions to add or replace (matched by id)."));
    // One list serves for adding and replacing: an id that exists is replaced, a new one is added.
    // A path such as `lid/handle` reaches a single part, so the model needn't send the whole group
    // again.
    changes.add("features",
                list_field("object",
                           "Features to add or replace (matched by id; new ones go at the end or "
                           "before insertBefore). To change one part inside a group, use its path "
                           "as the id (`lid/handle`): that replaces just the part, in place. Send "
                           "a whole top-level group only to change the group itself."));
    changes.add("removePalette", list_field("string", "Palette color ids to remove."));
    changes.add("removeParameters", list_field("string"));
    changes.add("removeFeatures",
                list_field("string",
                           "Feature ids, or paths of parts inside groups (`lid/screws`); a group "
                           "keeps at least one part."));
    // Affects only where new features go; replaced ones keep their place.
    changes.add("insertBefore",
                field("string",
                      "Insert new features before this feature id; with a path (`lid/screws`), "
                      "into that part's group."));
    changes.add("featureOrder", list_field("string", "Complete new order of feature ids."));

    auto properties = Value::object();
    properties.add("recipe",
                   field("object", "A complete version 3 recipe (for a new design or a rewrite)."));
    properties.add("changes", record(std::move(changes), "Edits to the current recipe, by id."));
    properties.add("note",
                   field("string",
                         "A few words on what this build tries, shown to the user (e.g. \"thicker "
                         "walls\")."));
    // Nothing is marked required, because `recipe` and `changes` are alternatives. The schema
    // alone therefore also admits a call with neither or both.
    return record(std::move(properties));
}

Value render_view_parameters() {
    // Made before the outer properties because it is moved into them as a nested record below.
    auto section = Value::object();
    section.add("axis", enum_field("string", {"x", "y", "z"}));
    section.add("offset", field("number", "The plane's coordinate in mm."));

    auto properties = Value::object();
    properties.add("view",
                   enum_field("string", {"front", "back", "left", "right", "top", "bottom", "iso"},
                              "A standard direction (default iso; with a section, the view facing "
                              "the cut)."));
    // That this replaces `view` is said only in the description; the schema accepts both together.
    properties.add("azimuth",
                   field("number",
                         "Instead of `view`: degrees around from the front toward the right side "
                         "(0 front, 90 right, 180 back, 270 left)."));
    // The range is given in words only, as field has no way to set a minimum or maximum.
    properties.add("elevation",
                   field("number", "With `azimuth`: degrees above the horizon (-90 to 90)."));
    properties.add("feature",
                   field("string", "Zoom to this feature path (as in featureBounds) and outline it."));
    // A plane needs both values, so this record names them as required: {"axis":"z","offset":2}
    // cuts at z = 2 mm, while {"axis":"z"} alone doesn't fit the schema. The section as a whole
    // stays optional.
    properties.add("section",
                   record(std::move(section),
                          "Cut the model at the plane axis = offset; the side toward the eye is "
                          "removed and the cut faces show their filament colors.",
                          {"axis", "offset"}));
    properties.add("xray",
                   field("boolean",
                         "Also show the tools of holes and intersections, and hidden features, "
                         "see-through."));
    properties.add("saved",
                   field("boolean",
                         "Render the saved model from before this turn instead of the draft."));
    return record(std::move(properties));
}

}  // namespace

// These are the names a model calls the tools by, and agent_tool_names spells them out again, so a
// rename has to be made in both.
std::string_view tool_name(ToolKind kind) {
    switch (kind) {
        case ToolKind::get_model: return "get_model";
        case ToolKind::build_model: return "build_model";
        case ToolKind::render_view: return "render_view";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new kind is left out; tool_description and tool_parameters fall back to
    // get_model in the same way.
    return "get_model";
}

// The view points at a constant that lives as long as the program, so callers may keep it.
std::string_view tool_description(ToolKind kind) {
    switch (kind) {
        case ToolKind::get_model: return get_model_description;
        case ToolKind::build_model: return build_model_description;
        case ToolKind::render_view: return render_view_description;
    }
    return get_model_description;
}

// Builds a new schema on each call, which the caller then owns.
Value tool_parameters(ToolKind kind) {
    switch (kind) {
        // Takes no arguments, and says so with an empty closed record:
        // {"type":"object","properties":{},"additionalProperties":false}.
        case ToolKind::get_model: return record(Value::object());
        case ToolKind::build_model: return build_model_parameters();
        case ToolKind::render_view: return render_view_parameters();
    }
    return record(Value::object());
}

// Must list the same tools in the same order as agent_tool_definitions does for the same vision
// setting; a new tool has to be added to both. Passing false gives just get_model and build_model.
std::vector<std::string> agent_tool_names(bool accepts_pictures) {
    std::vector<std::string> names{"get_model", "build_model"};
    if (accepts_pictures) names.emplace_back("render_view");
    return names;
}

// The context must not be null. Its vision flag is read here once, so changing it later doesn't
// alter a list already made.
std::vector<ToolDefinition> agent_tool_definitions(const std::shared_ptr<ToolContext>& context) {
    std::vector<ToolDefinition> out;
    for (ToolKind kind : {ToolKind::get_model, ToolKind::build_model, ToolKind::render_view}) {
        if (kind == ToolKind::render_view && !context->vision) continue;
        // The handlers all get the same context, so a build made through one tool is what the
        // others then read and render.
        out.push_back({std::string(tool_name(kind)), std::string(tool_description(kind)),
                       tool_parameters(kind), ToolHandler{context, kind}});
    }
    return out;
}

// The coroutine reads context and kind from this handler, and an awaitable doesn't start until it
// is awaited, so the handler has to stay alive until the call is done. The arguments are taken by
// value and live in the coroutine itself.
boost::asio::awaitable<tl::json::Value> ToolHandler::operator()(tl::json::Value arguments) const {
    co_return co_await run_agent_tool(context, kind, std::move(arguments));
}

}  // namespace quillmere::agent

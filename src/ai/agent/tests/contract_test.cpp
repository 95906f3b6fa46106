// The tool definitions word for word: what the language model reads about each tool.
#include <gtest/gtest.h>

#include "ai/agent/tool_contract.hpp"
#include "ai/agent/tool_runner.hpp"
#include "tl-base/json.hpp"

namespace quillmere::agent {
namespace {

// The vectors are compared in order, so render_view must come after the two tools that are offered
// either way.
TEST(ToolNames, PicturesAddTheRenderTool) {
    EXPECT_EQ(agent_tool_names(false), (std::vector<std::string>{"get_model", "build_model"}));
    EXPECT_EQ(agent_tool_names(true),
              (std::vector<std::string>{"get_model", "build_model", "render_view"}));
}

// The texts are repeated here as literals, not taken from the code under test, so a change of
// wording has to be made in both places. Adjacent literals are joined without a separator; the
// space at the end of each piece is part of the text.
TEST(ToolDefinitions, DescriptionsWordForWord) {
    EXPECT_EQ(tool_description(ToolKind::get_model),
              "Read the current model: its version 3 recipe, the filament palette in effect, the "
              "parts the user selected in the editor (`selection`: path, name, op, shape, color, "
              "world bounds), the world bounds of every built feature by path (`featureBounds`), "
              "a printability check, the last build's measurements, the user's imported models "
              "(STL, 3MF and OBJ files, one entry per part with its colors and paint slots; "
              "usable as `mesh` shapes) and builds left in this turn, with rendered views in the "
              "model's colors when built. Call it first in every turn; it reflects the user's "
              "direct edits, dimension changes and undo.");
    // This text and the build_model schema below describe the same arguments, `recipe` and
    // `changes`, so a renamed argument has to change in both.
    EXPECT_EQ(tool_description(ToolKind::build_model),
              "Build the model from a complete version 3 `recipe` or from `changes` to the "
              "current one (palette, dimensions and top-level features by id); a build takes "
              "milliseconds. Colors are palette ids: `color` on add, paint and blend, `paint` "
              "features recolor without changing the shape, `\"object\":true` makes a separate "
              "print object. Returns measurements (size, bounds, volume and volume per color, "
              "separate bodies, print warnings), the bounds of features that moved or are new, a "
              "printability check (overhangs, thin walls, parts off the bed, bodies per print "
              "object, filament per color, color changes) and rendered views in the filament "
              "colors. A failed build changes nothing. Prefer many small builds (main shapes "
              "first, then details) over one large one. The last successful build is saved when "
              "your turn ends.");
    // The text promises that rendering changes nothing and uses no builds; a change to how the
    // tool runs has to keep that true or change the words.
    EXPECT_EQ(tool_description(ToolKind::render_view),
              "Render one more picture of the draft (or of the saved model): from any direction, "
              "zoomed to a feature, cut by a section plane, or X-rayed. Use it to check what the "
              "build's four views don't show: hole depths and threads, wall thickness, inlays and "
              "colors inside, hidden or inner parts, small details. Read-only: it changes nothing "
              "and uses no builds.");
}

// Comparing the written bytes also fixes the order of the keys: "type" stands before "properties",
// which is not alphabetical, so the order must survive both the building and the writing of the
// value.
TEST(ToolDefinitions, SchemasByteForByte) {
    // The tool takes no arguments, and the schema says so with empty properties and
    // additionalProperties set to false, not by leaving the schema out.
    EXPECT_EQ(tl::json::write(tool_parameters(ToolKind::get_model)),
              R"({"type":"object","properties":{},"additionalProperties":false})");
    // Raw literals keep the backslashes, so \"thicker walls\" is the escaped form found in the
    // JSON itself. The schema has no "required" list: that a build takes either `recipe` or
    // `changes` is said only in the tool's description, so the schema alone accepts a call with
    // both or with neither.
    EXPECT_EQ(
        tl::json::write(tool_parameters(ToolKind::build_model)),
        R"({"type":"object","properties":{)"
        R"("recipe":{"type":"object","description":"A complete version 3 recipe (for a new design or a rewrite)."},)"
        R"("changes":{"type":"object","description":"Edits to the current recipe, by id.","properties":{)"
        R"("title":{"type":"string"},)"
        R"("palette":{"type":"array","items":{"type":"object"},"description":"Palette colors to add or replace (matched by id; new ones go last). Editing a recipe without a palette starts from the default `main` color."},)"
        R"("parameters":{"type":"array","items":{"type":"object"},"description":"Dimensions to add or replace (matched by id)."},)"
        R"("features":{"type":"array","items":{"type":"object"},"description":"Features to add or replace (matched by id; new ones go at the end or before insertBefore). To change one part inside a group, use its path as the id (`lid/handle`): that replaces just the part, in place. Send a whole top-level group only to change the group itself."},)"
        R"("removePalette":{"type":"array","items":{"type":"string"},"description":"Palette color ids to remove."},)"
        R"("removeParameters":{"type":"array","items":{"type":"string"}},)"
        R"("removeFeatures":{"type":"array","items":{"type":"string"},"description":"Feature ids, or paths of parts inside groups (`lid/screws`); a group keeps at least one part."},)"
        R"("insertBefore":{"type":"string","description":"Insert new features before this feature id; with a path (`lid/screws`), into that part's group."},)"
        R"("featureOrder":{"type":"array","items":{"type":"string"},"description":"Complete new order of feature ids."})"
        R"(},"additionalProperties":false},)"
        R"("note":{"type":"string","description":"A few words on what this build tries, shown to the user (e.g. \"thicker walls\")."})"
        R"(},"additionalProperties":false})");
    // Every argument may be left out, but a section that is given needs both its axis and its
    // offset. `azimuth` is described as a replacement for `view`, yet the schema itself does not
    // forbid sending the two together.
    EXPECT_EQ(
        tl::json::write(tool_parameters(ToolKind::render_view)),
        R"({"type":"object","properties":{)"
        R"("view":{"type":"string","enum":["front","back","left","right","top","bottom","iso"],"description":"A standard direction (default iso; with a section, the view facing the cut)."},)"
        R"("azimuth":{"type":"number","description":"Instead of `view`: degrees around from the front toward the right side (0 front, 90 right, 180 back, 270 left)."},)"
        R"("elevation":{"type":"number","description":"With `azimuth`: degrees above the horizon (-90 to 90)."},)"
        R"("feature":{"type":"string","description":"Zoom to this feature path (as in featureBounds) and outline it."},)"
        R"("section":{"type":"object","description":"Cut the model at the plane axis = offset; the side toward the eye is removed and the cut faces show their filament colors.","properties":{)"
        R"("axis":{"type":"string","enum":["x","y","z"]},)"
        R"("offset":{"type":"number","description":"The plane's coordinate in mm."})"
        R"(},"required":["axis","offset"],"additionalProperties":false},)"
        R"("xray":{"type":"boolean","description":"Also show the tools of holes and intersections, and hidden features, see-through."},)"
        R"("saved":{"type":"boolean","description":"Render the saved model from before this turn instead of the draft."})"
        R"(},"additionalProperties":false})");
}

// One context is used for both passes and only its flag changes, so the definitions have to be
// made again after each change to follow it.
TEST(ToolDefinitions, OfferedByVision) {
    auto context = std::make_shared<ToolContext>();
    for (bool vision : {false, true}) {
        context->vision = vision;
        const auto definitions = agent_tool_definitions(context);
        std::vector<std::string> names;
        for (const auto& d : definitions) {
            names.push_back(d.name);
            // Compares the pointers, not the contents: each handler must hold this very context,
            // so that tools called in one turn work on the same state.
            EXPECT_EQ(d.handler.context, context);
            // Ties the description to the kind the handler runs, so a definition cannot advertise
            // one tool and call another.
            EXPECT_EQ(d.description, tool_description(d.handler.kind));
        }
        // The offered tools must match agent_tool_names in content and order; the exact names are
        // fixed by the first test of this file.
        EXPECT_EQ(names, agent_tool_names(vision));
    }
}

}  // namespace
}  // namespace quillmere::agent

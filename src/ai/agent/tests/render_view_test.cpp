// The render tool's view resolution and its drawing step.
#include <gtest/gtest.h>

#include "render_tool.hpp"
#include "support.hpp"

namespace quillmere::agent {
namespace {

// One case of the table below. An empty caption marks a case that must be refused, and answer then
// holds the error text, so an accepted case has to give its caption.
struct Row {
    std::string name, arguments;
    std::string answer;  // the label, or the refusal
    std::string caption = {};
    bool axis_view = false;
};

// Covers the choice of view from a section, a name or angles, and the refusals, without drawing
// anything. The axis_view flag is expected for the named straight-on views and not for iso or free
// angles.
TEST(ResolveRenderView, Table) {
    const std::string angles = "`azimuth` is in degrees; `elevation` is between -90 and 90 degrees.";
    // Without a view, the section's axis picks the one that faces the cut: z gives TOP, x gives
    // RIGHT. A named view wins over that choice unless it would see the plane edge-on. An angle
    // that is not given counts as 0, and azimuth is not wrapped, so 720 stays 720. Numbers in
    // texts follow format_measure: 12.50 reads 12.5.
    const std::vector<Row> rows = {
        {"nothing is the iso view", "{}", "ISO", "Three-quarter view from front-right above"},
        {"a z section faces the top", R"({"section":{"axis":"z","offset":10}})", "TOP",
         "TOP view (looking down; right = +X, up = +Y)", true},
        {"an x section faces the right", R"({"section":{"axis":"X","offset":-3}})", "RIGHT",
         "RIGHT view (looking toward -X; right = +Y, up = +Z)", true},
        {"a y section at 0 from iso", R"({"section":{"axis":"y","offset":0},"view":"iso"})", "ISO",
         "Three-quarter view from front-right above"},
        {"front with a z section is edge-on", R"({"view":"front","section":{"axis":"z","offset":12.50}})",
         "This view sees the section plane z = 12.5 edge-on; choose a view facing it (or leave "
         "`view` out)."},
        {"view names in any case", R"({"view":"Front"})", "FRONT",
         "FRONT view (looking toward +Y; right = +X, up = +Z)", true},
        {"upper case", R"({"view":"BOTTOM"})", "BOTTOM", "BOTTOM view (looking up; right = +X, up = -Y)", true},
        {"an unknown view", R"({"view":"side"})",
         "`view` must be front, back, left, right, top, bottom or iso."},
        {"azimuth alone", R"({"azimuth":45})", "AZIMUTH 45 ELEVATION 0",
         "View from azimuth 45\u00b0, elevation 0\u00b0 (azimuth 0 = front, 90 = right side)"},
        {"azimuth 720 as given", R"({"azimuth":720,"elevation":-12.345})", "AZIMUTH 720 ELEVATION -12.35",
         "View from azimuth 720\u00b0, elevation -12.35\u00b0 (azimuth 0 = front, 90 = right side)"},
        {"elevation 90 passes", R"({"elevation":90})", "AZIMUTH 0 ELEVATION 90",
         "View from azimuth 0\u00b0, elevation 90\u00b0 (azimuth 0 = front, 90 = right side)"},
        {"elevation 90.5 is refused", R"({"elevation":90.5})", angles},
        {"a view and angles", R"({"view":"top","azimuth":0})",
         "Pass `view` or `azimuth` and `elevation`, not both."},
        {"axis xy", R"({"section":{"axis":"xy","offset":0}})", "`section.axis` must be x, y or z."},
        // The section is checked first, before the view and angles.
        {"section before angles", R"({"section":{"axis":"w","offset":0},"view":"top","azimuth":1})",
         "`section.axis` must be x, y or z."},
        {"offset 20000 passes", R"({"section":{"axis":"z","offset":20000}})", "TOP",
         "TOP view (looking down; right = +X, up = +Y)", true},
        {"offset 20000.5", R"({"section":{"axis":"z","offset":20000.5}})",
         "`section.offset` must be a coordinate in mm."},
        {"offset -20000.5", R"({"section":{"axis":"z","offset":-20000.5}})",
         "`section.offset` must be a coordinate in mm."},
    };
    for (const auto& row : rows) {
        auto args = records::read_render_args(testing::parse(row.arguments));
        ASSERT_TRUE(args) << row.name;
        auto view = resolve_render_view(*args);
        // Refused cases end here, because the checks below read a view that such a case does not
        // have.
        if (row.caption.empty()) {
            ASSERT_FALSE(view) << row.name;
            EXPECT_EQ(view.error(), row.answer) << row.name;
            continue;
        }
        ASSERT_TRUE(view) << row.name << ": " << view.error();
        EXPECT_EQ(view->label, row.answer) << row.name;
        EXPECT_EQ(view->caption, row.caption) << row.name;
        EXPECT_EQ(view->axis_view, row.axis_view) << row.name;
    }
    // The angles' direction: azimuth 90 looks from the right side (+X).
    auto side = resolve_render_view(*records::read_render_args(testing::parse(R"({"azimuth":90})")));
    ASSERT_TRUE(side);
    EXPECT_NEAR(side->direction[0], 1, 1e-12);
    // Ninety degrees has no exact value in radians, so the cosine comes out as a tiny number
    // instead of zero. That is why both components are compared with a tolerance.
    EXPECT_NEAR(side->direction[1], 0, 1e-12);
}

// Each test starts with a fresh turn that has pictures enabled and one successful build. The draw
// helper then calls the drawing step directly instead of going through the tool call, so the tests
// see the labels, caption and PNG bytes before they are wrapped in a reply.
class RenderAgentView : public ::testing::Test {
  protected:
    // A fatal failure here makes the test framework skip the test body. That matters because draw
    // dereferences the draft model and the report, which only a successful build fills in.
    void SetUp() override {
        auto built = turn.call(ToolKind::build_model, R"({"changes":{"title":"Plate"}})");
        ASSERT_EQ(built.find("resultType")->as_string(), "success");
    }
    // The arguments must parse and resolve to a view, since both results are dereferenced here.
    // Errors returned from this helper therefore come from the drawing step itself.
    std::expected<AgentView, std::string> draw(std::string_view arguments) {
        auto args = records::read_render_args(testing::parse(arguments));
        auto view = resolve_render_view(*args);
        const auto& state = turn.context->state;
        // Bounds are taken from the last build's report, so the zoom and the caption describe the
        // draft that is drawn. The callback reads the turn's own cancel token, which lets a test
        // stop the drawing from outside.
        return render_agent_view(turn.context->engine_cache, turn.context->asset_source,
                                 state.draft_recipe, *state.draft_model,
                                 bounds_from_report(*state.report), *args, *view,
                                 [this] { return turn.context->cancel.is_cancelled(); });
    }
    testing::Turn turn{true};
};

// The view's label comes first, followed by the label for the section or the X-ray, so the order
// in the vector matters.
TEST_F(RenderAgentView, LabelsOnThePicture) {
    auto section = draw(R"({"section":{"axis":"z","offset":10}})");
    ASSERT_TRUE(section) << section.error();
    EXPECT_EQ(section->labels, (std::vector<std::string>{"TOP", "SECTION Z = 10"}));
    auto xray = draw(R"({"xray":true,"azimuth":30,"elevation":20})");
    ASSERT_TRUE(xray);
    EXPECT_EQ(xray->labels, (std::vector<std::string>{"AZIMUTH 30 ELEVATION 20", "X-RAY"}));
    // A PNG file starts with the byte 0x89 followed by the letters PNG, so index 1 is the first
    // readable one.
    EXPECT_EQ(xray->png.at(1), 'P');
}

// The caption is built from separate lines for view, grid, zoom and filaments. The front view also
// explains the dark bed line, which the top view's caption in the runner tests does not mention.
TEST_F(RenderAgentView, ZoomAndRefusals) {
    auto shown = draw(R"({"feature":"plate","view":"front"})");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(shown->caption,
              "FRONT view (looking toward +Y; right = +X, up = +Z) of the draft, orthographic.\n"
              "Grid lines every 5 mm; the dark line is the bed (z = 0).\n"
              "Zoomed to `plate` (\"Plate\"), outlined in magenta; it spans x -20…20, y -15…15, z 0…4 mm.\n"
              "Filaments: Body #2E6FD8, Red #D81E05.")
        << shown->caption;
    EXPECT_EQ(draw(R"({"feature":"plate/x"})").error(),
              "The model has no feature `plate/x`. Use a path from `featureBounds` in get_model (ids "
              "joined by / through groups).");
    // Cancelling comes last, because later calls to draw would read the same cancelled token.
    // Other tests are not affected, as each has its own fixture object.
    turn.context->cancel.cancel();
    EXPECT_EQ(draw("{}").error(), "Edit cancelled.");
}

// This passes a complete recipe rather than changes, so the fixture's hole and hidden peg are
// gone. It has no palette either, which is why the caption names the default filament Main.
TEST_F(RenderAgentView, XrayWithoutCandidates) {
    // A draft of one plain box: the label is still there, and the line says nothing was found.
    auto built = turn.call(ToolKind::build_model,
                           R"({"recipe":{"version":3,"title":"Box","features":[{"id":"b","op":"add","at":[0,0,5],"shape":{"kind":"box","size":[10,10,10]}}]}})");
    ASSERT_EQ(built.find("resultType")->as_string(), "success");
    auto xray = draw(R"({"xray":true})");
    ASSERT_TRUE(xray);
    EXPECT_EQ(xray->caption,
              "Three-quarter view from front-right above of the draft, orthographic.\n"
              "X-ray: the model has no holes' tools or hidden features to show.\n"
              "Filaments: Main #D28F61.");
    EXPECT_EQ(xray->labels.back(), "X-RAY");
}

}  // namespace
}  // namespace quillmere::agent

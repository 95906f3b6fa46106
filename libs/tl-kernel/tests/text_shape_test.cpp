// Text shape objects: the refusals in the order they are checked, the defaults of `align` and
// `font`, and the solids of a line in every font, plain and with filleted and chamfered rims,
// closed and manifold. (tools/quillmere-text-look draws the same line in every font, for a
// look.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <utility>

#include "support.hpp"
#include "tl-kernel/edges.hpp"
#include "tl-kernel/shapes.hpp"
#include "tl-kernel/text.hpp"

namespace tl::kernel::tests {
namespace {

// A row holds one whole shape as JSON text and the exact sentence its refusal must carry. The rows
// come from refusals(), and one test body runs over them, so a new refusal needs a row and no new
// code.
struct TextRefusal {
    const char* name;
    std::string shape;
    std::string sentence;
};
// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// TextRefusal. Without it a failing row would be shown as a dump of its bytes.
void PrintTo(const TextRefusal& row, std::ostream* out) {
    *out << row.name;
}

// The literal already ends in a comma after the kind, so `members` starts with a key, has no comma
// in front and leaves out the closing brace. Empty members would leave a dangling comma and
// invalid JSON.
std::string text_shape(std::string_view members) {
    return R"({"kind":"text",)" + std::string(members) + "}";
}

std::vector<TextRefusal> refusals() {
    const std::string unknown = "unknown font {}: use sans, serif, mono, rounded, stencil or script";
    // Works on a copy, so the pattern keeps its braces for the next call. The name goes in exactly
    // as given, blanks included: " sans " yields "unknown font  sans : use sans, …".
    auto unknown_font = [&](std::string_view name) {
        std::string s = unknown;
        return s.replace(s.find("{}"), 2, name);
    };
    return {
        {"font Sans in capitals", text_shape(R"("text":"Hi","size":10,"depth":2,"font":"Sans")"),
         unknown_font("Sans")},
        {"font named with blanks",
         text_shape(R"("text":"Hi","size":10,"depth":2,"font":" sans ")"), unknown_font(" sans ")},
        {"text missing", text_shape(R"("size":10,"depth":2)"), "the shape has no text"},
        {"size missing", text_shape(R"("text":"Hi","depth":2)"), "the shape has no size"},
        {"size 0.0001", text_shape(R"("text":"Hi","size":0.0001,"depth":2)"),
         "dimensions must be positive"},
        {"depth 0", text_shape(R"("text":"Hi","size":10,"depth":0)"), "dimensions must be positive"},
        {"size checked before the font",
         text_shape(R"("text":"Hi","size":-1,"depth":2,"font":"nope")"),
         "dimensions must be positive"},
        {"empty text", text_shape(R"("text":"","size":10,"depth":2)"),
         "text needs at least one visible character"},
        {"only white space",
         text_shape(R"("text":" \t\n\u00a0\u2003\u3000","size":10,"depth":2)"),
         "text needs at least one visible character"},
        {"white space checked before the font",
         text_shape(R"("text":"  ","size":10,"depth":2,"font":"nope")"),
         "text needs at least one visible character"},
        {"only characters no font has",
         text_shape(R"("text":"\u4e2d\u6587","size":10,"depth":2)"),
         "the text produced no printable glyphs"},
        {"a control character draws nothing",
         text_shape(R"("text":"\u0001","size":10,"depth":2,"font":"script")"),
         "the text produced no printable glyphs"},
        {"edges wider than the strokes",
         text_shape(R"("text":"Hi","size":10,"depth":6,"edges":{"top":{"kind":"fillet","size":2.5}})"),
         "the edge is larger than the shape allows"},
        {"edges taller than the text",
         text_shape(
             R"("text":"Hi","size":10,"depth":1,"edges":{"top":{"kind":"chamfer","size":0.6},"bottom":{"kind":"chamfer","size":0.6}})"),
         "the top and bottom edges together are taller than the shape"},
        {"edges not an object", text_shape(R"("text":"Hi","size":10,"depth":2,"edges":[])"),
         "edges must be {\"top\": \u2026, \"bottom\": \u2026}"},
    };
}

class TextRefusals : public ::testing::TestWithParam<TextRefusal> {};
TEST_P(TextRefusals, GiveTheirSentence) {
    // The ASSERT below ends the test if a solid came back, so error() is read from a refusal
    // alone.
    auto solid = parse_shape(parse(GetParam().shape));
    ASSERT_FALSE(solid) << "built";
    EXPECT_EQ(solid.error(), GetParam().sentence);
}
INSTANTIATE_TEST_SUITE_P(Text, TextRefusals, ::testing::ValuesIn(refusals()), RowName{});

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function
// that returns one. A refused shape is recorded as a failure and gives a default box, and the
// caller carries on with that.
solid::Box box_of(std::string_view shape) {
    auto solid = parse_shape(parse(shape));
    EXPECT_TRUE(solid) << solid.error();
    return solid ? solid->bounding_box().value_or(solid::Box{}) : solid::Box{};
}

TEST(TextShape, AlignAndFontOfOtherTypesTakeTheirDefaults) {
    // The reference names both defaults outright. The next two shapes give numbers in place of
    // strings, or leave the members out, and must come to the same box.
    const solid::Box centred = box_of(text_shape(R"("text":"Ab","size":10,"depth":2,"align":"center","font":"sans")"));
    const solid::Box defaults = box_of(text_shape(R"("text":"Ab","size":10,"depth":2,"align":5,"font":7)"));
    const solid::Box absent = box_of(text_shape(R"("text":"Ab","size":10,"depth":2)"));
    // Compared without a tolerance: the same font and alignment should go through the same
    // arithmetic, so any difference means that another default was taken.
    for (const solid::Box& b : {defaults, absent}) {
        EXPECT_EQ(b.min.x, centred.min.x);
        EXPECT_EQ(b.max.x, centred.max.x);
        EXPECT_EQ(b.max.y, centred.max.y);
    }
    // Centred: the middle of the advance at x = 0; depth centred on z = 0.
    EXPECT_LT(centred.min.x, 0);
    EXPECT_GT(centred.max.x, 0);
    EXPECT_DOUBLE_EQ(centred.min.z, -1);
    EXPECT_DOUBLE_EQ(centred.max.z, 1);
}

// Every directed edge once, and its reverse once: a closed, oriented 2-manifold.
void expect_closed_manifold(const solid::Solid& solid, std::string_view what) {
    // An ASSERT leaves this helper but not the test that called it, so the caller goes on after a
    // bad status.
    ASSERT_EQ(solid.status(), solid::Status::NoError) << what;
    const solid::Mesh64 mesh = solid.to_mesh();
    // Keyed by vertex indices and not by positions: triangle (a, b, c) enters a→b, b→c and c→a,
    // and a neighbour across a→b must bring b→a. Two vertices at one place with different indices
    // would therefore count as a gap.
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> edges;
    for (std::size_t t = 0; t < mesh.tri_verts.size(); t += 3)
        for (int k = 0; k < 3; ++k) ++edges[{mesh.tri_verts[t + k], mesh.tri_verts[t + (k + 1) % 3]}];
    std::size_t bad = 0;
    for (const auto& [edge, count] : edges) {
        auto reverse = edges.find({edge.second, edge.first});
        // The whole condition adds 0 or 1. A border edge without its reverse counts once; an edge
        // used twice whose reverse is used once counts twice, once from either direction.
        bad += count != 1 || reverse == edges.end() || reverse->second != 1;
    }
    EXPECT_EQ(bad, 0u) << what << ": edges not used once each way";
    // The edge count alone would accept a mesh turned inside out, whose signed volume is negative.
    EXPECT_GT(solid.volume(), 0) << what;
}

// Holds no quote and no backslash, because the tests paste it unescaped between the quotes of a
// JSON string.
constexpr const char* line = "Quillmere 3D: Bold Text, fjord & \u0141\u00f3d\u017a!";

class TextSolids : public ::testing::TestWithParam<std::string_view> {};

TEST_P(TextSolids, AreClosedAndManifold) {
    const std::string font(GetParam());
    // Ends after the font's closing quote, with no brace, so that a variant can append further
    // members beginning with a comma.
    const std::string base = R"("text":")" + std::string(line) + R"(","size":10,"depth":3,"font":")" + font + "\"";
    // The plain variant has to stay first: the loop takes its volume and box as the reference for
    // the two after it.
    const std::pair<const char*, std::string> variants[] = {
        {"plain", base},
        {"filleted", base + R"(,"edges":{"top":{"kind":"fillet","size":0.3}})"},
        {"chamfered both ends",
         base + R"(,"edges":{"top":{"kind":"chamfer","size":0.25},"bottom":{"kind":"chamfer","size":0.2}})"},
    };
    // The same size, font and centring as the JSON shapes, which leave `align` to its default.
    // This outline gives an independent measure of the solids.
    auto outline = text_outline(line, 10, TextAlign::Center, font);
    ASSERT_TRUE(outline);
    // Sums the rings of the outline, holes included, since rims run along those too. The modulo
    // joins the last point of a ring to its first.
    double perimeter = 0;
    for (const auto& ring : outline->to_polygons())
        for (std::size_t i = 0; i < ring.size(); ++i)
            perimeter += std::hypot(ring[(i + 1) % ring.size()].x - ring[i].x,
                                    ring[(i + 1) % ring.size()].y - ring[i].y);
    double plain_volume = 0;
    solid::Box plain_box;
    for (const auto& [name, members] : variants) {
        const json::Value object = parse(text_shape(members));
        auto solid = parse_shape(object);
        ASSERT_TRUE(solid) << name << ": " << solid.error();
        expect_closed_manifold(*solid, name);
        const auto box = solid->bounding_box();
        ASSERT_TRUE(box);
        // Depth 3 centred on z = 0 gives -1.5 to 1.5, and the rims must leave that height as it
        // is.
        EXPECT_NEAR(box->min.z, -1.5, 1e-9);
        EXPECT_NEAR(box->max.z, 1.5, 1e-9);
        if (std::string_view(name) == "plain") {
            plain_volume = solid->volume();
            plain_box = *box;
            // The extruded outline: its area times the depth.
            EXPECT_NEAR(plain_volume, outline->area() * 3, plain_volume * 1e-9);
            continue;
        }
        EXPECT_LT(solid->volume(), plain_volume) << name;
        // The rims are made on the line turned a quarter and turned back: the solid of the
        // outline itself, in the same place, but for where the rounded offsets put their arc
        // points; every chord lies within 0.005 mm of its arc along the rims' height.
        const EdgeSettings settings = read_edge_settings(object).value();
        auto direct = extrude_with_edges(*outline, 3, settings);
        ASSERT_TRUE(direct) << direct.error();
        // The height over which chords and arcs may differ: 0.3 for the filleted variant, 0.25 +
        // 0.2 = 0.45 for the chamfered one. With a perimeter of 400 mm the latter allows 400 ×
        // 0.005 × 0.45 = 0.9 mm³.
        const double rims = (settings.top ? settings.top->size : 0) +
                            (settings.bottom ? settings.bottom->size : 0);
        EXPECT_NEAR(solid->volume(), direct->volume(), perimeter * 0.005 * rims) << name;
        // Rims cut inwards from the end faces, so the widest section, and with it the box in x and
        // y, stays that of the plain solid.
        for (auto [got, want] : {std::pair{box->min.x, plain_box.min.x}, {box->max.x, plain_box.max.x},
                                 {box->min.y, plain_box.min.y}, {box->max.y, plain_box.max.y}})
            EXPECT_NEAR(got, want, 1e-6) << name;
    }
}

// Rounded corners take the concave corners too; in a script face, where letters join in
// narrow necks, they may change the count of outlines and are refused (tested with edges).
TEST(TextCorners, RoundTheCornersOfWholeLines) {
    // The font is passed on as the label, so a failure tells which of the two faces broke.
    for (std::string_view font : {"sans", "mono"}) {
        auto solid = parse_shape(parse(text_shape(R"("text":")" + std::string(line) +
                                                  R"(","size":10,"depth":3,"corners":0.05,"font":")" +
                                                  std::string(font) + "\"")));
        ASSERT_TRUE(solid) << font << ": " << solid.error();
        expect_closed_manifold(*solid, font);
    }
}

// gtest accepts only letters, digits and underscores in a test name and wants the names distinct.
// The font names meet both and serve as they are.
INSTANTIATE_TEST_SUITE_P(EveryFont, TextSolids,
                         ::testing::Values("sans", "serif", "mono", "rounded", "stencil", "script"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tl::kernel::tests

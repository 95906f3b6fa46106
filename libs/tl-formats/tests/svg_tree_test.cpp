// The SVG reader facility: one table per resolver feature, and the stroker against closed-form
// band areas.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tl-formats/svg_tree.hpp"

namespace tl::formats::svg {
namespace {

// Wraps a body in a root svg element that declares the SVG and xlink namespaces, which the reader
// needs to recognise the elements and `xlink:href`. The default size is 100 by 100 with no
// viewBox, so user units and root pixels agree. `size` is pasted in as raw attributes, so a case
// can also pass a viewBox or preserveAspectRatio through it.
std::string doc(std::string_view body, std::string_view size = R"~(width="100" height="100")~") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
           std::string(size) + ">" + std::string(body) + "</svg>";
}

// Walks the tree depth first, a node before its children, so paths come out in drawing order. The
// marker test relies on this to find the shape first and its markers after it. The pointers aim
// into the tree itself, which must outlive them.
void collect(const Node& n, std::vector<const Node*>& out) {
    if (n.kind == Node::Kind::path) out.push_back(&n);
    for (const auto& c : n.children) collect(c, out);
}

// Keeps the document together with the pointers into it. `paths` is valid only while the tree in
// `doc` stands: a copied Resolved would still point at the nodes of the one it was copied from.
struct Resolved {
    Document doc;
    std::vector<const Node*> paths;
};

// Resolves a drawing and gathers its paths. It returns a value, so it can't use ASSERT: a failure
// is recorded by EXPECT and the caller goes on with an empty Document. Callers therefore check the
// number of paths before they index them.
Resolved resolved(const std::string& text) {
    auto d = resolve(text);
    // The conditional reads `error()` only when there is one, since the message is built from a
    // result that may hold a document.
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().message);
    Resolved r{d ? std::move(*d) : Document{}, {}};
    // Collecting must come after the document has been moved into `r`; pointers taken earlier
    // would belong to `d`.
    collect(r.doc.root, r.paths);
    return r;
}

// Bounds of a path's end points after its transform.
Rect bounds(const Node& n) {
    // Starts inside out, so that the first point sets all four sides. A path without points keeps
    // these extreme values and fails any sensible comparison.
    Rect b{1e300, 1e300, -1e300, -1e300};
    for (const auto& s : n.data) {
        // A close draws back to the start of its contour and adds no end point, so its `p` must
        // not stretch the box.
        if (s.verb == Verb::close) continue;
        // Only `s.p` is measured, not the control points, so the bulge of a curve doesn't count
        // unless a segment ends on it. The node's transform already includes those of its
        // ancestors: a 10 unit square under translate(1 1) and scale(2) comes out as 1 to 21.
        Point p = n.transform.apply(s.p);
        b.x0 = std::min(b.x0, p.x), b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x), b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

// ---- the cascade: which declaration wins ------------------------------------------------------

struct Cascade {
    // Shown in place of the raw parameter when a case fails.
    std::string name;
    std::string sheet;  // the <style> text
    std::string element;
    // Each rule in a case sets a different width, so the resolved number tells which declaration
    // won.
    double stroke_width;  // of the one path
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. Without
// it, a failure would show the bytes of the struct. It has to stay in the same namespace as the
// type.
void PrintTo(const Cascade& c, std::ostream* os) { *os << c.name; }

class SvgCascade : public testing::TestWithParam<Cascade> {};
// Puts the element inside a group with class `outer` and id `grp`, so that one fixture serves both
// selectors that match the element and properties inherited from its parent. The element must draw
// exactly one stroked path.
TEST_P(SvgCascade, PicksTheWinningDeclaration) {
    auto r = resolved(doc("<style>" + GetParam().sheet + "</style><g class=\"outer\" id=\"grp\">" + GetParam().element +
                          "</g>"));
    ASSERT_EQ(r.paths.size(), 1u);
    ASSERT_TRUE(r.paths[0]->stroke.has_value());
    EXPECT_DOUBLE_EQ(r.paths[0]->stroke->style.width, GetParam().stroke_width);
}
// Carries something for each kind of selector: a type, two classes, an id and an attribute of two
// words. Its own stroke-width of 2 is what remains when no rule matches, so the cases for
// selectors that must not apply expect 2.
const std::string shape = R"~(<rect class="a b" id="r" data-k="v w" width="10" height="10" stroke="red" stroke-width="2"/>)~";
// Some results need working out. `[data-k=v]` compares the whole value "v w" and fails, while `~=`
// matches the single word. An invalid width falls back to the initial value 1. A percentage refers
// to sqrt((w² + h²) / 2), which is 100 for a 100 by 100 viewport, so 10% gives 10. The rules
// hidden in a media block or a comment set 1, which would show if they were read.
INSTANTIATE_TEST_SUITE_P(
    Svg, SvgCascade,
    testing::Values(
        Cascade{"a presentation attribute", "", shape, 2},
        Cascade{"a type selector beats the attribute", "rect{stroke-width:3}", shape, 3},
        Cascade{"universal", "*{stroke-width:4}", shape, 4},
        Cascade{"class beats type whatever the order", ".a{stroke-width:5} rect{stroke-width:3}", shape, 5},
        Cascade{"two classes beat one", ".a.b{stroke-width:6} .a{stroke-width:5}", shape, 6},
        Cascade{"id beats classes", "#r{stroke-width:7} .a.b{stroke-width:6}", shape, 7},
        Cascade{"later wins on equal specificity", ".a{stroke-width:5} .b{stroke-width:8}", shape, 8},
        Cascade{"attribute presence", "[data-k]{stroke-width:9}", shape, 9},
        Cascade{"attribute value", "[data-k=\"v w\"]{stroke-width:10}", shape, 10},
        Cascade{"attribute word", "[data-k~=w]{stroke-width:11}", shape, 11},
        Cascade{"an attribute value that differs", "[data-k=v]{stroke-width:11}", shape, 2},
        Cascade{"descendant", "svg rect{stroke-width:12}", shape, 12},
        Cascade{"child", "g > rect{stroke-width:13}", shape, 13},
        Cascade{"child that is not one", "svg > rect{stroke-width:13}", shape, 2},
        Cascade{"grouping", "line, .b{stroke-width:14}", shape, 14},
        Cascade{"the style attribute beats the sheet", "#r{stroke-width:7}",
                R"~(<rect id="r" width="1" height="1" stroke="red" style="stroke-width:15"/>)~", 15},
        Cascade{"important beats the style attribute", "rect{stroke-width:16 !important}",
                R"~(<rect width="1" height="1" stroke="red" style="stroke-width:15"/>)~", 16},
        Cascade{"an important style attribute beats important rules", "rect{stroke-width:16 !important}",
                R"~(<rect width="1" height="1" stroke="red" style="stroke-width:17 !important"/>)~", 17},
        Cascade{"at-rules are passed over", "@import url(x.css); @media print { rect{stroke-width:1} } rect{stroke-width:18}",
                shape, 18},
        Cascade{"comments", "/* rect{stroke-width:1} */ rect{stroke-width:19}", shape, 19},
        Cascade{"unsupported selectors match nothing", "rect:hover{stroke-width:1} rect + rect{stroke-width:1}", shape, 2},
        Cascade{"inheritance from the group", "#grp{stroke-width:20}",
                R"~(<rect width="1" height="1" stroke="red"/>)~", 20},
        Cascade{"inherit takes the parent's value", ".outer{stroke-width:21}",
                R"~(<rect width="1" height="1" stroke="red" stroke-width="inherit"/>)~", 21},
        Cascade{"an invalid value is ignored", "", R"~(<rect width="1" height="1" stroke="red" stroke-width="x"/>)~", 1},
        Cascade{"a per-cent width against the diagonal", "",
                R"~(<rect width="1" height="1" stroke="red" stroke-width="10%"/>)~", 10}));

// ---- lengths ----------------------------------------------------------------------------------

struct Length {
    // Pasted unchanged into a rect's width attribute.
    std::string value;
    double px;
};
void PrintTo(const Length& c, std::ostream* os) { *os << c.value; }

class SvgLengths : public testing::TestWithParam<Length> {};
// The rect starts at x = 0, so the right side of its bounds is the converted width. The root is
// 200 wide and 50 high, unequal on purpose for the percentage: 10% gives 20 only if it is taken of
// the width.
TEST_P(SvgLengths, ConvertToPixels) {
    auto r = resolved(doc("<rect width=\"" + GetParam().value + "\" height=\"1\"/>", R"~(width="200" height="50")~"));
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_NEAR(bounds(*r.paths[0]).x1, GetParam().px, 1e-9);
}
// Absolute units use 96 pixels to the inch: 3pt is 3 × 96 / 72 = 4, and 25.4mm is one inch. With
// no font size set, an em is 16 and an ex half of that. The number parser must tell an exponent
// from a unit: "2em" is 2 with a unit, "1e1" is 10 and ".5E+1px" is 5 pixels.
INSTANTIATE_TEST_SUITE_P(Svg, SvgLengths,
                         testing::Values(Length{"10", 10}, Length{"10px", 10}, Length{"3pt", 4}, Length{"1pc", 16},
                                         Length{"25.4mm", 96}, Length{"2.54cm", 96}, Length{"0.5in", 48},
                                         Length{"2em", 32}, Length{"2ex", 16}, Length{"10%", 20},
                                         Length{"1e1", 10}, Length{".5E+1px", 5}));

// Checks the size of the document itself, with an empty body, so nothing but the root's attributes
// can affect it.
TEST(SvgLengths, TheRootSizeComesFromWidthHeightOrTheViewBox) {
    struct Row {
        std::string size;
        double width, height;
    };
    // A missing side is taken from the viewBox, and a percentage is a share of the viewBox side:
    // 50% of 30 gives 15. 10mm is 10 × 96 / 25.4, written here as 96 / 2.54. A viewBox does not
    // override a width that is given.
    for (const Row& row : std::vector<Row>{{R"~(width="10mm" height="1in")~", 96 / 2.54, 96},
                                           {R"~(viewBox="0 0 30 40")~", 30, 40},
                                           {R"~(width="50%" viewBox="0 0 30 40")~", 15, 40},
                                           {R"~(width="20" viewBox="0 0 30 40")~", 20, 40}}) {
        auto r = resolve(doc("", row.size));
        ASSERT_TRUE(r.has_value()) << row.size;
        EXPECT_NEAR(r->width, row.width, 1e-9) << row.size;
        EXPECT_NEAR(r->height, row.height, 1e-9) << row.size;
    }
}

// ---- transforms and viewports -----------------------------------------------------------------

struct Placement {
    // Names the feature; `text` is a whole drawing rather than a body, because the viewBox cases
    // need their own root attributes.
    std::string name;
    std::string text;       // the drawing
    Rect expected;          // bounds of the first path in root px
};
void PrintTo(const Placement& c, std::ostream* os) { *os << c.name; }

class SvgPlacement : public testing::TestWithParam<Placement> {};
// Compares the first path only. The marker case yields a second path for the marker, so the test
// asks for at least one path, not exactly one; where markers land is checked in
// MarkersSitOnTheVerticesTurnedAndScaled.
TEST_P(SvgPlacement, ComposesTransforms) {
    auto r = resolved(GetParam().text);
    ASSERT_FALSE(r.paths.empty());
    Rect b = bounds(*r.paths[0]), e = GetParam().expected;
    EXPECT_NEAR(b.x0, e.x0, 1e-9);
    EXPECT_NEAR(b.y0, e.y0, 1e-9);
    EXPECT_NEAR(b.x1, e.x1, 1e-9);
    EXPECT_NEAR(b.y1, e.y1, 1e-9);
}
// The tag is left open on purpose: a case adds its attributes and must close it with "/>" itself.
const std::string unit = R"~(<rect width="10" height="10")~";
// Worked values: rotate(90 10 10) sends (x, y) to (20 - y, x), so the square lands on x 10 to 20
// and y 0 to 10. For a 100 by 100 viewBox in 200 by 100, meet takes the smaller scale 1 and
// centres with (200 - 100) / 2 = 50; slice takes 2 and shifts y by (100 - 200) / 2 = -50. The
// nested svg scales by 50 / 10 = 5, giving 10 + 10 × 5 = 60. In "1010 0" the arc flags are 1 and
// 0, followed by the end point (10, 0).
INSTANTIATE_TEST_SUITE_P(
    Svg, SvgPlacement,
    testing::Values(
        Placement{"translate", doc(unit + R"~( transform="translate(5, 6)"/>)~"), {5, 6, 15, 16}},
        Placement{"translate with one value", doc(unit + R"~( transform="translate(5)"/>)~"), {5, 0, 15, 10}},
        Placement{"scale", doc(unit + R"~( transform="scale(2 3)"/>)~"), {0, 0, 20, 30}},
        Placement{"rotate about a point", doc(unit + R"~( transform="rotate(90 10 10)"/>)~"), {10, 0, 20, 10}},
        Placement{"a list applies right to left", doc(unit + R"~( transform="translate(10,0) scale(2)"/>)~"), {10, 0, 30, 20}},
        Placement{"matrix", doc(unit + R"~( transform="matrix(1 0 0 1 3 4)"/>)~"), {3, 4, 13, 14}},
        Placement{"skewX", doc(unit + R"~( transform="skewX(45)"/>)~"), {0, 0, 20, 10}},
        Placement{"skewY", doc(unit + R"~( transform="skewY(45)"/>)~"), {0, 0, 10, 20}},
        Placement{"nested groups", doc("<g transform=\"translate(1 1)\"><g transform=\"scale(2)\">" + unit + "/></g></g>"),
                  {1, 1, 21, 21}},
        Placement{"an invalid transform is ignored", doc(unit + R"~( transform="spin(3)"/>)~"), {0, 0, 10, 10}},
        Placement{"viewBox scales to the size", doc(unit + "/>", R"~(width="200" height="200" viewBox="0 0 100 100")~"),
                  {0, 0, 20, 20}},
        Placement{"viewBox origin", doc(unit + "/>", R"~(width="100" height="100" viewBox="-10 -10 100 100")~"),
                  {10, 10, 20, 20}},
        Placement{"meet centres the box", doc(unit + "/>", R"~(width="200" height="100" viewBox="0 0 100 100")~"),
                  {50, 0, 60, 10}},
        Placement{"xMinYMin meet", doc(unit + "/>", R"~(width="200" height="100" viewBox="0 0 100 100" preserveAspectRatio="xMinYMin")~"),
                  {0, 0, 10, 10}},
        Placement{"slice", doc(unit + "/>", R"~(width="200" height="100" viewBox="0 0 100 100" preserveAspectRatio="xMidYMid slice")~"),
                  {0, -50, 20, -30}},
        Placement{"none stretches", doc(unit + "/>", R"~(width="200" height="100" viewBox="0 0 100 100" preserveAspectRatio="none")~"),
                  {0, 0, 20, 10}},
        Placement{"a nested svg", doc(R"~(<svg x="10" y="10" width="50" height="50" viewBox="0 0 10 10">)~" + unit + "/></svg>"),
                  {10, 10, 60, 60}},
        Placement{"use moves by x and y", doc("<defs>" + unit + R"~( id="u"/></defs><use href="#u" x="5" y="7"/>)~"),
                  {5, 7, 15, 17}},
        Placement{"use with xlink:href and a transform",
                  doc("<defs>" + unit + R"~( id="u"/></defs><use xlink:href="#u" transform="scale(2)" x="1"/>)~"), {2, 0, 22, 20}},
        Placement{"use of a symbol with a viewBox",
                  doc("<symbol id=\"s\" viewBox=\"0 0 10 10\">" + unit + R"~(/></symbol><use href="#s" width="40" height="40"/>)~"),
                  {0, 0, 40, 40}},
        Placement{"use of a nested svg",
                  doc("<defs><svg id=\"n\" viewBox=\"0 0 10 10\" width=\"20\" height=\"20\">" + unit +
                      R"~(/></svg></defs><use href="#n" x="3"/>)~"),
                  {3, 0, 23, 20}},
        Placement{"rounded rect", doc(R"~(<rect x="1" y="2" width="10" height="4" rx="9"/>)~"), {1, 2, 11, 6}},
        Placement{"circle", doc(R"~(<circle cx="50" cy="40" r="5"/>)~"), {45, 35, 55, 45}},
        Placement{"ellipse with one radius", doc(R"~(<ellipse cx="50" cy="40" rx="5"/>)~"), {45, 35, 55, 45}},
        Placement{"line", doc(R"~(<line x1="1" y1="2" x2="3" y2="4" stroke="red"/>)~"), {1, 2, 3, 4}},
        Placement{"polyline drops an odd coordinate", doc(R"~(<polyline points="0,0 10,5 20 9 7"/>)~"), {0, 0, 20, 9}},
        Placement{"polygon", doc(R"~(<polygon points="0 0 10 0 5 8"/>)~"), {0, 0, 10, 8}},
        Placement{"relative path commands", doc(R"~(<path d="m10 10 h5 v5 l-5 0 z"/>)~"), {10, 10, 15, 15}},
        Placement{"smooth curves and arcs", doc(R"~(<path d="M0 0 C0 10 10 10 10 0 S20 -10 20 0 Q25 10 30 0 T40 0 A5 5 0 0 1 50 0"/>)~"),
                  {0, -5, 50, 0}},
        Placement{"compact arc flags", doc(R"~(<path d="M0 0a5 5 0 1010 0z"/>)~"), {0, 0, 10, 5}},
        Placement{"a marker at the end, placed by its reference point",
                  doc(R"~(<marker id="m" viewBox="0 0 10 10" markerWidth="10" markerHeight="10" refX="5" refY="5" markerUnits="userSpaceOnUse"><rect width="10" height="10"/></marker><line x1="0" y1="50" x2="100" y2="50" stroke="red" marker-end="url(#m)"/>)~"),
                  {0, 50, 100, 50}},
        Placement{"path data read up to its error", doc(R"~(<path d="M0 0 L10 0 L10 10 L0 x L 99 99"/>)~"), {0, 0, 10, 10}}));

// ---- structure: what is drawn -----------------------------------------------------------------

struct Structure {
    std::string name;
    std::string body;
    // Number of path nodes in the whole tree, so shapes drawn twice through `use` count twice.
    std::size_t paths;
};
void PrintTo(const Structure& c, std::ostream* os) { *os << c.name; }

// Checks position, rotation and scale of markers, and that they follow their shape in the tree in
// the order start, mid, end.
TEST(SvgTree, MarkersSitOnTheVerticesTurnedAndScaled) {
    // Marker `m` has a viewBox equal to its size and userSpaceOnUse units, so its scale is 1
    // whatever the stroke width. Its rect is 10 by 4 and lies off centre from the reference point
    // (5, 5), so a wrong turn shows in the bounds. Marker `s` keeps the default units, which scale
    // by the stroke width.
    const std::string defs = R"~(<defs><marker id="m" viewBox="0 0 10 10" markerWidth="10" markerHeight="10" refX="5" refY="5" markerUnits="userSpaceOnUse" orient="auto"><rect width="10" height="4"/></marker>
        <marker id="s"><rect width="1" height="1"/></marker></defs>)~";
    struct Row {
        std::string name, shape;
        std::vector<Rect> markers;  // bounds of each marker's path after the shape's own
    };
    // At the end (100, 50) the rect spans -5 to 5 in x and -5 to -1 in y around the vertex, hence
    // 95, 45, 105, 49. On the downward line a quarter turn sends (x, y) to (-y, x), so about (50,
    // 100) it covers 51 to 55 and 95 to 105. Marker `s` is a unit square scaled by a width of 2.
    // The last row has no markers, because the path's own `none` overrides the inherited one.
    for (const Row& row : std::vector<Row>{
             {"end of a horizontal line", R"~(<line x1="0" y1="50" x2="100" y2="50" stroke="red" marker-end="url(#m)"/>)~",
              {{95, 45, 105, 49}}},
             {"orient auto on a downward line", R"~(<line x1="50" y1="0" x2="50" y2="100" stroke="red" marker-end="url(#m)"/>)~",
              {{51, 95, 55, 105}}},
             {"start, mid and end of a polyline",
              R"~(<polyline points="0 0 10 0 20 0" fill="none" stroke="red" style="marker: url(#m)"/>)~",
              {{-5, -5, 5, -1}, {5, -5, 15, -1}, {15, -5, 25, -1}}},
             {"stroke width scales by default",
              R"~(<path d="M10 10 L20 10" stroke="red" stroke-width="2" marker-start="url(#s)"/>)~", {{10, 10, 12, 12}}},
             {"none turns a marker off", R"~(<g marker-end="url(#m)"><path d="M0 0 L9 9" stroke="red" marker-end="none"/></g>)~", {}}}) {
        auto r = resolved(doc(defs + row.shape));
        // The extra one is the shape's own path. A wrong count has to stop the test here, since
        // the loop below indexes `paths` by the expected markers.
        ASSERT_EQ(r.paths.size(), 1 + row.markers.size()) << row.name;
        for (std::size_t i = 0; i < row.markers.size(); ++i) {
            // Skips the shape at index 0.
            Rect b = bounds(*r.paths[1 + i]), e = row.markers[i];
            EXPECT_NEAR(b.x0, e.x0, 1e-9) << row.name << " " << i;
            EXPECT_NEAR(b.y0, e.y0, 1e-9) << row.name << " " << i;
            EXPECT_NEAR(b.x1, e.x1, 1e-9) << row.name << " " << i;
            EXPECT_NEAR(b.y1, e.y1, 1e-9) << row.name << " " << i;
        }
    }
    // A marker drawing itself is a cycle.
    auto loop = resolve(doc(R"~(<marker id="l"><path d="M0 0 L1 1" stroke="red" marker-end="url(#l)"/></marker><path d="M0 0 L1 1" stroke="red" marker-end="url(#l)"/>)~"));
    // Must be an ASSERT, because `error()` below may be read only when there is no value.
    ASSERT_FALSE(loop.has_value());
    // The cycle is reported under the element limit's kind, not under one of its own.
    EXPECT_EQ(loop.error().kind, ErrorKind::too_many_elements);
}

class SvgStructure : public testing::TestWithParam<Structure> {};
// Counts the paths that remain in the tree. A shape that paints nothing leaves no path at all, so
// a count is enough to tell drawn from not drawn.
TEST_P(SvgStructure, DrawsWhatIsRendered) {
    EXPECT_EQ(resolved(doc(GetParam().body)).paths.size(), GetParam().paths);
}
// Has no paint attributes and still counts as drawn, since fill is black by default.
const std::string r1 = R"~(<rect width="1" height="1"/>)~";
// Two uses of a group of two rects give 4. In the switch, the French rect fails its language test,
// the next child is taken and the third is left out, so 1 remains; "en-GB" in a list passes for an
// English reader. The zero-size case puts four shapes into one body, so if one of them were drawn
// the count would no longer be 0.
INSTANTIATE_TEST_SUITE_P(
    Svg, SvgStructure,
    testing::Values(
        Structure{"defs are not drawn", "<defs>" + r1 + "</defs>", 0},
        Structure{"a symbol is not drawn by itself", "<symbol>" + r1 + "</symbol>", 0},
        Structure{"clip paths, masks, markers and patterns are not drawn",
                  "<clipPath>" + r1 + "</clipPath><mask>" + r1 + "</mask><marker>" + r1 + "</marker><pattern>" + r1 + "</pattern>", 0},
        Structure{"display none hides the subtree", "<g display=\"none\">" + r1 + r1 + "</g>" + r1, 1},
        Structure{"an element of another namespace", R"~(<x:g xmlns:x="urn:x">)~" + r1 + "</x:g>", 0},
        Structure{"use draws its target", "<defs><g id=\"g\">" + r1 + r1 + "</g></defs><use href=\"#g\"/><use href=\"#g\"/>", 4},
        Structure{"use of a missing id", R"~(<use href="#nope"/>)~", 0},
        Structure{"switch draws its first passing child",
                  "<switch><rect systemLanguage=\"fr\" width=\"1\" height=\"1\"/>" + r1 + r1 + "</switch>", 1},
        Structure{"systemLanguage en matches", "<switch><rect systemLanguage=\"de, en-GB\" width=\"1\" height=\"1\"/></switch>", 1},
        Structure{"requiredExtensions fails", R"~(<rect requiredExtensions="http://x" width="1" height="1"/>)~", 0},
        Structure{"fill none and no stroke", R"~(<rect fill="none" width="1" height="1"/>)~", 0},
        Structure{"zero sizes draw nothing",
                  R"~(<rect width="0" height="1"/><circle r="0"/><ellipse rx="-1" ry="2"/><polyline points="1 1"/>)~", 0},
        Structure{"a link is a group", "<a href=\"x\">" + r1 + "</a>", 1},
        Structure{"unknown elements are not drawn", "<unknown>" + r1 + "</unknown>", 0}));

// ---- paint ------------------------------------------------------------------------------------

struct PaintCase {
    std::string name;
    std::string body;
    // An empty optional differs from 0.0: `transparent` still resolves to a fill, with opacity 0,
    // while `none` leaves no fill.
    std::optional<double> fill_opacity;  // none: no fill
};
void PrintTo(const PaintCase& c, std::ostream* os) { *os << c.name; }

class SvgPaint : public testing::TestWithParam<PaintCase> {};
// Supplies the targets that the cases refer to: a gradient, a pattern and a group, which is not a
// paint. The ids must match the `url(#...)` values in the table.
TEST_P(SvgPaint, ResolvesToAFillOrNone) {
    auto r = resolved(doc(R"~(<defs><linearGradient id="lg"><stop/></linearGradient><pattern id="pt"/><g id="notpaint"/></defs>)~" +
                          GetParam().body));
    ASSERT_EQ(r.paths.size(), 1u);
    const auto& fill = r.paths[0]->fill;
    // Both sides must agree before the opacity is compared; after this check, a fill that is
    // present means the expected optional holds a value too.
    ASSERT_EQ(fill.has_value(), GetParam().fill_opacity.has_value());
    if (fill) {
        EXPECT_NEAR(fill->opacity, *GetParam().fill_opacity, 1e-9);
    }
}
// The red stroke keeps the path in the tree when the fill is none. Without it, such a rect would
// draw nothing and the test would find no path to look at.
const std::string stroked = R"~( width="1" height="1" stroke="red")~";
// In `#00000080` the last pair is the alpha, 0x80 = 128 of 255. The two currentColor cases
// separate when the colour is looked up: in the first, the rect's own colour (0.25) wins over the
// group's (0). In the second, the group passes on the keyword, not the red it stands for there, so
// the rect's alpha of 0.5 applies.
INSTANTIATE_TEST_SUITE_P(
    Svg, SvgPaint,
    testing::Values(
        PaintCase{"black by default", "<rect" + stroked + "/>", 1.0},
        PaintCase{"none", "<rect fill=\"none\"" + stroked + "/>", std::nullopt},
        PaintCase{"a gradient counts as paint", "<rect fill=\"url(#lg)\"" + stroked + "/>", 1.0},
        PaintCase{"a pattern counts as paint", "<rect fill=\"url('#pt')\"" + stroked + "/>", 1.0},
        PaintCase{"a reference to something else falls back", "<rect fill=\"url(#notpaint) #123\"" + stroked + "/>", 1.0},
        PaintCase{"a missing reference without fallback", "<rect fill=\"url(#gone)\"" + stroked + "/>", std::nullopt},
        PaintCase{"fill-opacity", "<rect fill-opacity=\"0.5\"" + stroked + "/>", 0.5},
        PaintCase{"per-cent opacity", "<rect fill-opacity=\"25%\"" + stroked + "/>", 0.25},
        PaintCase{"an rgba alpha", "<rect fill=\"rgba(1,2,3,0.5)\"" + stroked + "/>", 0.5},
        PaintCase{"an #rrggbbaa alpha", "<rect fill=\"#00000080\"" + stroked + "/>", 128 / 255.0},
        PaintCase{"transparent", "<rect fill=\"transparent\"" + stroked + "/>", 0.0},
        PaintCase{"currentColor takes the element's colour",
                  "<g color=\"rgba(0,0,0,0)\"><rect fill=\"currentColor\" color=\"hsla(0,0%,0%,0.25)\"" + stroked + "/></g>", 0.25},
        PaintCase{"currentColor inherits as a keyword",
                  "<g fill=\"currentColor\" color=\"red\"><rect color=\"rgba(0,0,0,0.5)\"" + stroked + "/></g>", 0.5},
        PaintCase{"fill inherits", "<g fill=\"none\"><rect" + stroked + "/></g>", std::nullopt}));

// Each value differs from its default, so a property that was not read would show.
TEST(SvgTree, StrokePropertiesResolve) {
    auto r = resolved(doc(R"~(<path d="M0 0 L9 9" stroke="red" stroke-linecap="round" stroke-linejoin="bevel"
        stroke-miterlimit="7" stroke-dasharray="1, 2 3" stroke-dashoffset="2" stroke-opacity=".5"/>)~"));
    ASSERT_EQ(r.paths.size(), 1u);
    const auto& s = *r.paths[0]->stroke;
    EXPECT_EQ(s.style.cap, LineCap::round);
    EXPECT_EQ(s.style.join, LineJoin::bevel);
    EXPECT_EQ(s.style.miter_limit, 7);
    // The list mixes a comma and a space as separators and has an odd length. It is kept as
    // written: the repetition that makes it even belongs to `dash`, as the case with three entries
    // in SvgDashes shows.
    EXPECT_EQ(s.dasharray, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(s.dashoffset, 2);
    EXPECT_EQ(s.opacity, 0.5);
}

// Group effects stay on the node that declares them and are not folded into the paths below.
// Visibility does inherit, and a child may turn it back on inside a hidden group.
TEST(SvgTree, OpacityVisibilityAndFlagsLandOnTheirGroups) {
    auto r = resolved(doc(R"~(<defs><clipPath id="c"/><mask id="m"/></defs>
        <g opacity="0.5" clip-path="url(#c)"><rect width="1" height="1" mask="url(#m)" visibility="hidden"/></g>
        <g visibility="hidden"><rect width="1" height="1" visibility="visible"/></g>)~"));
    // The hidden rect is still in the tree; consumers have to look at `visible` themselves.
    ASSERT_EQ(r.paths.size(), 2u);
    EXPECT_FALSE(r.paths[0]->visible);
    EXPECT_TRUE(r.paths[1]->visible);
    // Index 0 is the first drawn group, so `defs` leaves no node among the root's children.
    const Node& g = r.doc.root.children[0];
    EXPECT_EQ(g.opacity, 0.5);
    EXPECT_TRUE(g.clip_path);
    EXPECT_TRUE(g.children[0].mask);
}

// ---- the stroker against closed-form band areas -----------------------------------------------

double band_area(const PathData& band) {
    double a = 0;
    for (const auto& line : flatten(band, 1e-6)) {
        const auto& p = line.points;
        // `j` trails `i` and starts at the last point, which brings in the closing edge even if
        // the ring doesn't repeat its first point. For an empty ring the subtraction wraps around,
        // but the loop never runs and `j` is not used.
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) a += p[j].x * p[i].y - p[i].x * p[j].y;
    }
    return a / 2;
}

struct Band {
    std::string name;
    std::string path;
    // Filled by position: width, cap, join, miter limit. What a case leaves out keeps the default
    // of StrokeStyle.
    StrokeStyle style;
    // Exact area for ideal curves; the test allows 0.2 per cent of it.
    double area;
};
void PrintTo(const Band& c, std::ostream* os) { *os << c.name; }

constexpr double pi = std::numbers::pi;

class SvgStrokeBands : public testing::TestWithParam<Band> {};
// Takes the absolute value, so these cases don't fix which way the outline is wound.
TEST_P(SvgStrokeBands, MatchTheirClosedFormArea) {
    auto band = stroke(parse_path_data(GetParam().path), GetParam().style, 100);
    ASSERT_TRUE(band.has_value());
    // Round parts are polygons within 1/400 of the curve: allow for that.
    EXPECT_NEAR(std::abs(band_area(*band)), GetParam().area, GetParam().area * 2e-3);
}
// For the corner, the two 100 × 10 bands share a 5 × 5 square, so together they cover 1975. The
// miter fills the outer 5 × 5 square and gives 2000, the round join adds a quarter disc, pi × 25 /
// 4, and the bevel adds half the square, 1987.5. Square caps lengthen the segment by 5 at both
// ends: 110 × 10 = 1100. The last circle has radius 5 and a half width of 10, so it is a full disc
// of radius 15 with no hole.
INSTANTIATE_TEST_SUITE_P(
    Svg, SvgStrokeBands,
    testing::Values(
        Band{"segment, butt", "M0 0 L100 0", {10, LineCap::butt}, 1000},
        Band{"segment, square", "M0 0 L100 0", {10, LineCap::square}, 1100},
        Band{"segment, round", "M0 0 L100 0", {10, LineCap::round}, 1000 + pi * 25},
        Band{"circle", "M50 0 A50 50 0 1 1 -50 0 A50 50 0 1 1 50 0 Z", {10}, pi * (55 * 55 - 45 * 45)},
        // A right-angled polyline: two bands of 100 × 10 overlapping, plus the outer corner.
        Band{"polyline, miter join", "M0 0 L100 0 L100 100", {10, LineCap::butt, LineJoin::miter, 4}, 2000},
        Band{"polyline, round join", "M0 0 L100 0 L100 100", {10, LineCap::butt, LineJoin::round}, 2000 - 25 + pi * 25 / 4},
        // The bevel cuts the corner's outer square along its diagonal.
        Band{"polyline, bevel join", "M0 0 L100 0 L100 100", {10, LineCap::butt, LineJoin::bevel}, 2000 - 12.5},
        Band{"closed square", "M0 0 H100 V100 H0 Z", {10, LineCap::butt, LineJoin::miter, 4}, 110 * 110 - 90 * 90},
        // Curves bent gently against the width meet on the inside at the offset edges' crossings;
        // bent tighter than the half width, the inside closes up to a disc.
        Band{"quarter arc, round caps", "M0 0 A100 100 0 0 1 100 100", {10, LineCap::round},
             pi / 4 * (105 * 105 - 95 * 95) + pi * 25},
        Band{"quarter arc, miter joins", "M0 0 A100 100 0 0 1 100 100", {10, LineCap::butt, LineJoin::miter, 4},
             pi / 4 * (105 * 105 - 95 * 95)},
        Band{"circle narrower than its stroke", "M5 0 A5 5 0 1 1 -5 0 A5 5 0 1 1 5 0 Z", {20}, pi * 15 * 15}));

// One right-angled corner 10 wide, its outline's corners exactly: a miter reaches sqrt(2) half
// widths out, so a limit of 1.5 lets it through and 1.4 bevels it; round joins keep to the circle
// about the corner.
struct Join {
    std::string name;
    StrokeStyle style;
    std::vector<Point> corners;  // in any order
};
void PrintTo(const Join& c, std::ostream* os) { *os << c.name; }

// The path runs along y = 0 to (100, 0) and then down along x = 100, with a half width of 5. (105,
// -5) is the tip of the miter and (95, 5) the inner crossing of the two edges.
const std::vector<Point> square_corner{{0, -5}, {105, -5}, {105, 100}, {95, 100}, {95, 5}, {0, 5}};
// The tip gives way to (100, -5) and (105, 0), the ends of the two outer edges at the corner.
const std::vector<Point> bevelled_corner{{0, -5}, {100, -5}, {105, 0}, {105, 100}, {95, 100}, {95, 5}, {0, 5}};

class SvgStrokeJoins : public testing::TestWithParam<Join> {};
// Compares in both directions: the listed corners must all occur in the outline, and the outline
// may hold no other points. The second half catches leftovers, such as extra points on the inside
// of the corner, that an area could miss.
TEST_P(SvgStrokeJoins, DrawTheCornerTheirWay) {
    auto band = stroke(parse_path_data("M0 0 L100 0 L100 100"), GetParam().style, 100);
    ASSERT_TRUE(band.has_value());
    std::vector<Point> points;
    // A close repeats no corner of its own and is left out.
    for (const Segment& s : *band)
        if (s.verb != Verb::close) points.push_back(s.p);
    const auto near = [](Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y) < 1e-6; };
    const auto& corners = GetParam().corners;
    // Order and starting point are left free, so the stroker may begin the ring wherever it likes.
    for (Point c : corners)
        EXPECT_TRUE(std::ranges::any_of(points, [&](Point p) { return near(p, c); })) << c.x << " " << c.y;
    // For bevel and miter joins a point has to be one of the listed corners.
    for (Point p : points) {
        const bool listed = std::ranges::any_of(corners, [&](Point c) { return near(p, c); });
        // Round joins add points on the arc from (100, -5) to (105, 0), beyond the listed ones.
        const bool on_arc = GetParam().style.join == LineJoin::round && p.x > 100 && p.y < 0 &&
                            std::abs(std::hypot(p.x - 100, p.y) - 5) < 1e-6;
        EXPECT_TRUE(listed || on_arc) << p.x << " " << p.y;
    }
    // A bevel would satisfy the checks above as well. Asking for more than 7 + 10 points makes
    // sure that the arc is really divided.
    if (GetParam().style.join == LineJoin::round) {
        EXPECT_GT(points.size(), corners.size() + 10);
    }
}
// The round case uses the bevel's corners, because its arc starts and ends on the same two points.
// The second case leaves the limit out and so tests the default.
INSTANTIATE_TEST_SUITE_P(
    Svg, SvgStrokeJoins,
    testing::Values(Join{"bevel", {10, LineCap::butt, LineJoin::bevel}, bevelled_corner},
                    Join{"miter within the default limit", {10, LineCap::butt, LineJoin::miter}, square_corner},
                    Join{"miter just within its limit", {10, LineCap::butt, LineJoin::miter, 1.5}, square_corner},
                    Join{"miter past its limit", {10, LineCap::butt, LineJoin::miter, 1.4}, bevelled_corner},
                    Join{"round", {10, LineCap::butt, LineJoin::round}, bevelled_corner}));

// Covers the input on which directions or sizes vanish or overflow. An empty band means there is
// nothing to paint and is a success; a missing value means the input was refused.
TEST(SvgStroke, DotsAndDegenerateInput) {
    auto dot = parse_path_data("M5 5 L5 5");
    // A segment of no length has no direction. Butt caps then paint nothing, round caps a disc of
    // radius 5, and square caps an upright 10 × 10 square.
    EXPECT_TRUE(stroke(dot, {10, LineCap::butt}, 100)->empty());
    EXPECT_NEAR(band_area(*stroke(dot, {10, LineCap::round}, 100)), pi * 25, pi * 25 * 2e-3);
    EXPECT_NEAR(band_area(*stroke(dot, {10, LineCap::square}, 100)), 100, 1e-6);
    // A width of zero gives an empty band, not an error.
    EXPECT_TRUE(stroke(parse_path_data("M0 0 L1 0"), {0}, 100)->empty());
    // The two empty braces are the control points, which a move or a line doesn't use. The
    // infinite coordinate must lead to a refusal.
    PathData bad{{Verb::move, {}, {}, {0, 0}}, {Verb::line, {}, {}, {INFINITY, 0}}};
    EXPECT_FALSE(stroke(bad, {1}, 100).has_value());
    // Huge and tiny coordinates keep their proportions.
    auto huge = stroke(parse_path_data("M0 0 L1e12 0"), {1e10}, 1e-9);
    ASSERT_TRUE(huge.has_value());
    // 1e12 × 1e10 = 1e22, with a tolerance relative to that size. Unlike the table above, this
    // takes no absolute value, so the band's winding has to give a positive area.
    EXPECT_NEAR(band_area(*huge), 1e22, 1e22 * 1e-6);
}

struct DashCase {
    std::string name;
    std::vector<double> array;
    double offset;
    // Number of separate pieces, counting one that is cut short by an end of the line.
    std::size_t dashes;
    double length;  // total drawn length
};
void PrintTo(const DashCase& c, std::ostream* os) { *os << c.name; }

class SvgDashes : public testing::TestWithParam<DashCase> {};
// Cuts a straight line of 100 units that runs to the right, so the length of a dash is simply the
// difference of its x values.
TEST_P(SvgDashes, CutTheLine) {
    auto dashed = dash(parse_path_data("M0 0 L100 0"), GetParam().array, GetParam().offset, 100);
    ASSERT_TRUE(dashed.has_value());
    auto lines = flatten(*dashed, 0.01);
    double total = 0;
    for (const auto& l : lines)
        for (std::size_t i = 1; i < l.points.size(); ++i) total += l.points[i].x - l.points[i - 1].x;
    // `flatten` gives one polyline for each open piece, so their number is the number of dashes.
    EXPECT_EQ(lines.size(), GetParam().dashes);
    EXPECT_NEAR(total, GetParam().length, 1e-9);
}
// Offset 5 starts halfway through a dash: 0 to 5, four whole dashes, then 95 to 100, making 6
// pieces and 50 units. Offset -5 starts in a gap, and the first dash runs from 5 to 15. Three
// entries repeat with dashes and gaps swapped, a period of 70: the dashes are 0 to 20, 30 to 35,
// 55 to 65 and 70 to 90. Where there is no dashing, the line comes back whole as one piece of 100.
INSTANTIATE_TEST_SUITE_P(Svg, SvgDashes,
                         testing::Values(DashCase{"even", {10, 10}, 0, 5, 50},
                                         DashCase{"offset", {10, 10}, 5, 6, 50},
                                         DashCase{"negative offset", {10, 10}, -5, 5, 50},
                                         DashCase{"odd length repeats", {10}, 0, 5, 50},
                                         DashCase{"three entries", {20, 10, 5}, 0, 4, 20 + 5 + 10 + 20},
                                         DashCase{"all zero means no dashing", {0, 0}, 0, 1, 100},
                                         DashCase{"negative means no dashing", {10, -1}, 0, 1, 100},
                                         DashCase{"empty means no dashing", {}, 0, 1, 100}));

// A fine pattern along an enormous path is refused instead of cut for ever (one dash a unit along
// 10^30 units, where adding a unit no longer moves the position).
TEST(SvgDashes, AnEndlessCutIsRefused) {
    const std::vector<double> array{1, 2};
    EXPECT_FALSE(dash(parse_path_data("M0 0 L1e30 0"), array, 0, 100).has_value());
    // The counterpart that must still be cut: the pattern repeats every 3 units, so 30000 units
    // give 10000 dashes. A limit placed below that number would break this check.
    auto fine = dash(parse_path_data("M0 0 L30000 0"), array, 0, 100);
    ASSERT_TRUE(fine.has_value());
    EXPECT_EQ(flatten(*fine, 0.01).size(), 10'000u);
}

}  // namespace
}  // namespace tl::formats::svg

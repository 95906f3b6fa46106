// The outline reader: limits, refusals, the walk, flattening, clean-up, orientation, notes,
// centring and scaling.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tl-formats/svg.hpp"

namespace tl::formats {
namespace {

using svg::FillRule;
using Ring = std::vector<std::array<double, 2>>;

std::string doc(std::string_view body, std::string_view size = R"(width="96" height="96")") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + std::string(size) + ">" + std::string(body) + "</svg>";
}

double area(const Ring& r) {
    double a = 0;
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) a += r[j][0] * r[i][1] - r[i][0] * r[j][1];
    return a / 2;
}

struct Extent {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

Extent extent(const SvgOutline& o) {
    Extent e;
    for (const auto& r : o.contours)
        for (const auto& p : r) {
            e.x0 = std::min(e.x0, p[0]), e.x1 = std::max(e.x1, p[0]);
            e.y0 = std::min(e.y0, p[1]), e.y1 = std::max(e.y1, p[1]);
        }
    return e;
}

const std::string square96 = doc(R"(<rect width="96" height="96"/>)");

// ---- refusals ---------------------------------------------------------------------------------

struct Refusal {
    std::string name;
    std::string bytes;
    std::string sentence;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

const std::string no_shapes = "This SVG has no filled shapes or strokes to import.";

std::vector<Refusal> refusals() {
    std::string big = doc("<!--" + std::string(20'000'001 - doc("<!---->").size(), 'x') + "-->");
    return {
        {"over 20,000,000 bytes", big, "This SVG is larger than 20 MB."},
        {"a two-byte gzip header", "\x1f\x8b", "Compressed SVG files (.svgz) aren't supported; save the drawing as plain SVG."},
        {"not UTF-8", doc("<!-- \xff -->"), "This SVG isn't readable text (UTF-8)."},
        {"an overlong UTF-8 form", doc("<!-- \xc0\xaf -->"), "This SVG isn't readable text (UTF-8)."},
        {"malformed XML", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"><g></svg>",
         "This isn't a readable SVG file: mismatched tag at line 1, column 67."},
        {"an empty file", "", "This isn't a readable SVG file: no element found at line 1, column 1."},
        {"another root", "<html/>", "This isn't a readable SVG file: the root element isn't <svg>."},
        {"an undefined entity", doc("<g id=\"&nope;\"/>"),
         "This isn't a readable SVG file: undefined entity at line 1, column 64."},
        {"no size at all", doc(R"(<rect width="9" height="9"/>)", ""),
         "This SVG has no valid size; give it a width and height or a viewBox."},
        {"a per-cent size without a viewBox", doc(R"(<rect width="9" height="9"/>)", R"(width="100%" height="100%")"),
         "This SVG has no valid size; give it a width and height or a viewBox."},
        {"a zero width", doc(R"(<rect width="9" height="9"/>)", R"(width="0" height="10")"),
         "This SVG has no valid size; give it a width and height or a viewBox."},
        {"a use cycle", doc(R"(<g id="a"><use href="#b"/></g><g id="b"><use href="#a"/></g>)"),
         "This SVG has too many elements to import."},
        {"a use of its own ancestor", doc(R"(<g id="a"><rect width="1" height="1"/><use href="#a"/></g>)"),
         "This SVG has too many elements to import."},
        {"nothing drawn", doc(""), no_shapes},
        {"only text", doc("<text>Hi</text>"),
         "This SVG only has text; convert it to paths (outlines) in your drawing app first."},
        {"a stroke of opacity 0", doc(R"(<path d="M0 0 L50 50" fill="none" stroke="black" stroke-opacity="0"/>)"), no_shapes},
        {"a move and a line to the same point", doc(R"(<path d="M5 5 L5 5"/>)"), no_shapes},
        {"a ring below the area floor", doc(R"(<rect width="0.001" height="0.001"/>)"), no_shapes},
        {"a hidden path", doc(R"(<rect width="9" height="9" visibility="hidden"/>)"), no_shapes},
        {"display none", doc(R"(<g style="display:none"><rect width="9" height="9"/></g>)"), no_shapes},
        {"a zero-opacity group", doc(R"(<g opacity="0"><rect width="9" height="9"/></g>)"), no_shapes},
        {"a transparent fill", doc(R"~(<rect width="9" height="9" fill="rgba(0,0,0,0)"/>)~"), no_shapes},
        {"a coordinate that overflows", doc(R"~(<path d="M0 0 L1e308 0 L1e308 1e308 Z" transform="scale(10)"/>)~"),
         "This SVG has coordinates that aren't valid numbers."},
        {"an arc from a point beyond the doubles", doc(R"~(<path d="M0 1e400 a5 5 0 1010 1 L9 9z"/>)~"),
         "This SVG has coordinates that aren't valid numbers."},
    };
}

class SvgRefusals : public testing::TestWithParam<Refusal> {};
TEST_P(SvgRefusals, GiveTheirSentence) {
    auto r = read_svg_outline(GetParam().bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), GetParam().sentence);
}
INSTANTIATE_TEST_SUITE_P(Svg, SvgRefusals, testing::ValuesIn(refusals()));

TEST(SvgOutline, ExactlyTwentyMillionBytesPassTheSizeCheck) {
    std::string body = R"(<rect width="96" height="96"/><!--)";
    std::string tail = "--></svg>";
    std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"96\">";
    std::string bytes = head + body + std::string(20'000'000 - head.size() - body.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(bytes.size(), 20'000'000u);
    auto r = read_svg_outline(bytes);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->contours.size(), 1u);
}

TEST(SvgOutline, EntityExpansionIsCappedAndExternalEntitiesAreNeverLoaded) {
    // Ten levels of ten references each: 10^10 bytes if expanded.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY e0 \"xxxxxxxxxx\">";
    for (int i = 1; i <= 10; ++i) {
        bomb += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) bomb += "&e" + std::to_string(i - 1) + ";";
        bomb += "\">";
    }
    bomb += "]>" + doc("<desc>&e10;</desc><rect width=\"9\" height=\"9\"/>");
    auto r = read_svg_outline(bomb);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("This isn't a readable SVG file: ")) << r.error();

    // An external entity stays unread: the file it names is never opened.
    std::string external = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"/etc/passwd\">]>" +
                           doc("<desc>&x;</desc><rect width=\"96\" height=\"96\"/>");
    auto e = read_svg_outline(external);
    ASSERT_TRUE(e.has_value()) << e.error();

    // Internal entities that real drawings declare expand.
    std::string internal = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY w \"96\">]>" +
                           doc("<rect width=\"&w;\" height=\"&w;\"/>");
    auto i = read_svg_outline(internal);
    ASSERT_TRUE(i.has_value()) << i.error();
    EXPECT_NEAR(extent(*i).width(), 25.4, 1e-9);
}

TEST(SvgOutline, ElementsMadeByUseCountAgainstTheLimit) {
    // Each level doubles: 2^21 rectangles from a few dozen elements.
    std::string body = R"(<defs><rect id="l0" width="1" height="1"/>)";
    for (int i = 1; i <= 21; ++i)
        body += "<g id=\"l" + std::to_string(i) + "\"><use href=\"#l" + std::to_string(i - 1) +
                "\"/><use href=\"#l" + std::to_string(i - 1) + "\"/></g>";
    body += R"(</defs><use href="#l21"/>)";
    auto r = read_svg_outline(doc(body));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "This SVG has too many elements to import.");
}

TEST(SvgOutline, DeepNestingIsRefusedNotOverflowed) {
    std::string body;
    for (int i = 0; i < 5000; ++i) body += "<g>";
    for (int i = 0; i < 5000; ++i) body += "</g>";
    auto r = read_svg_outline(doc(body));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "This isn't a readable SVG file: elements are nested more than 1024 levels deep.");
}

// ---- results ----------------------------------------------------------------------------------

TEST(SvgOutline, AByteOrderMarkReadsLikeTheSameFileWithoutIt) {
    auto plain = read_svg_outline(square96);
    auto marked = read_svg_outline("\xEF\xBB\xBF" + square96);
    ASSERT_TRUE(plain && marked);
    EXPECT_EQ(plain->contours, marked->contours);
}

TEST(SvgOutline, AClosedRectanglePathIsOneCentredCounterClockwiseRingOfFour) {
    auto r = read_svg_outline(doc(R"(<path d="M 0 0 L 48 0 L 48 96 L 0 96 L 0 0 Z"/>)"));
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->contours.size(), 1u);
    EXPECT_EQ(r->contours[0].size(), 4u);
    EXPECT_GT(area(r->contours[0]), 0);
    auto e = extent(*r);
    EXPECT_DOUBLE_EQ(e.x0, -e.x1);
    EXPECT_DOUBLE_EQ(e.y0, -e.y1);
    EXPECT_NEAR(e.width(), 12.7, 1e-12);
    EXPECT_EQ(r->fill, FillRule::nonzero);
    EXPECT_TRUE(r->notes.empty());
}

TEST(SvgOutline, A96PixelSquareIsAnInchAndScalesToAWidth) {
    auto own = read_svg_outline(square96);
    ASSERT_TRUE(own.has_value());
    EXPECT_NEAR(extent(*own).width(), 25.4, 1e-12);
    auto wide = read_svg_outline_at_width(square96, 60);
    ASSERT_TRUE(wide.has_value());
    EXPECT_DOUBLE_EQ(extent(*wide).width(), 60);
    EXPECT_NEAR(extent(*wide).height(), 60, 1e-9);
    for (double ignored : std::vector<double>{0.0, -5.0, std::nan(""), INFINITY}) {
        auto r = read_svg_outline_at_width(square96, ignored);
        ASSERT_TRUE(r.has_value());
        EXPECT_NEAR(extent(*r).width(), 25.4, 1e-12) << ignored;
    }
}

TEST(SvgOutline, HolesUnderEvenOddAreOrientedWhateverTheFileSays) {
    // Outer square and hole in the same direction, in both directions, and a nested island.
    for (std::string d : {"M0 0 H90 V90 H0 Z M30 30 H60 V60 H30 Z", "M0 0 V90 H90 V0 Z M30 30 V60 H60 V30 Z",
                          "M0 0 H90 V90 H0 Z M20 20 V70 H70 V20 Z M40 40 H50 V50 H40 Z"}) {
        auto r = read_svg_outline(doc("<path fill-rule=\"evenodd\" d=\"" + d + "\"/>"));
        ASSERT_TRUE(r.has_value()) << d;
        EXPECT_EQ(r->fill, FillRule::evenodd);
        ASSERT_GE(r->contours.size(), 2u);
        EXPECT_GT(area(r->contours[0]), 0) << d;
        EXPECT_LT(area(r->contours[1]), 0) << d;
        if (r->contours.size() == 3) {
            EXPECT_GT(area(r->contours[2]), 0) << d;
        }
    }
}

TEST(SvgOutline, NonzeroRingsAreTurnedToAPositiveSum) {
    auto r = read_svg_outline(doc(R"(<path d="M0 0 V90 H90 V0 Z"/>)"));
    ASSERT_TRUE(r.has_value());
    EXPECT_GT(area(r->contours[0]), 0);
}

TEST(SvgOutline, FillAndStrokeAreTwoItemsFilledNonzero) {
    auto r = read_svg_outline(
        doc(R"(<path fill-rule="evenodd" stroke="red" stroke-width="4" d="M10 10 H80 V80 H10 Z M30 30 H60 V60 H30 Z"/>)"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->fill, FillRule::nonzero);
    // Two fill rings, then the band's outer and inner boundaries for each of the two squares.
    EXPECT_EQ(r->contours.size(), 6u);
}

TEST(SvgOutline, AStrokedLineIsTheBandAroundIt) {
    auto r = read_svg_outline(doc(R"(<line x1="0" y1="48" x2="96" y2="48" stroke="black" stroke-width="9.6"/>)"));
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->contours.size(), 1u);
    auto e = extent(*r);
    EXPECT_NEAR(e.width(), 25.4, 1e-6);
    EXPECT_NEAR(e.height(), 2.54, 1e-6);
    EXPECT_NEAR(area(r->contours[0]), 25.4 * 2.54, 1e-6);
}

struct Notes {
    std::string name;
    std::string body;
    std::vector<std::string> notes;
};
void PrintTo(const Notes& c, std::ostream* os) { *os << c.name; }

const std::string text_note = "Text isn't imported; convert it to paths (outlines) in your drawing app first.";
const std::string picture_note = "Pictures in the SVG aren't imported.";
const std::string clip_note = "Clipping paths and masks aren't applied, so clipped shapes import whole.";
const std::string rect = R"(<rect width="50" height="50"/>)";
const std::string clip_def = R"(<defs><clipPath id="c"><rect width="5" height="5"/></clipPath><mask id="m"/></defs>)";

class SvgNotes : public testing::TestWithParam<Notes> {};
TEST_P(SvgNotes, ComeInOrder) {
    auto r = read_svg_outline(doc(GetParam().body));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->notes, GetParam().notes);
}
INSTANTIATE_TEST_SUITE_P(
    Svg, SvgNotes,
    testing::Values(Notes{"none", rect, {}}, Notes{"text and a path", "<text>Hi</text>" + rect, {text_note}},
                    Notes{"text in another namespace", R"(<x:text xmlns:x="urn:x"/>)" + rect, {text_note}},
                    Notes{"an image inside defs", R"(<defs><image href="a.png"/></defs>)" + rect, {picture_note}},
                    Notes{"a clipped group", clip_def + R"~(<g clip-path="url(#c)">)~" + rect + "</g>", {clip_note}},
                    Notes{"a masked shape", clip_def + R"~(<rect width="5" height="5" mask="url(#m)"/>)~", {clip_note}},
                    Notes{"a clip inside a zero-opacity group",
                          clip_def + R"~(<g opacity="0"><g clip-path="url(#c)">)~" + rect + "</g></g>" + rect, {}},
                    Notes{"a clip reference to nothing", R"~(<g clip-path="url(#none)">)~" + rect + "</g>", {}},
                    Notes{"all three, in order",
                          clip_def + R"~(<image href="a.png"/><g mask="url(#m)">)~" + rect + "</g><text>x</text>",
                          {text_note, picture_note, clip_note}}));

TEST(SvgOutline, RingsKeepTheirPromisesAfterCentringAndScaling) {
    // A chevron (an icon's arrow) whose closing point ends a few ulps from its start: centring
    // made the two equal.
    const std::string chevron = R"~(<svg xmlns="http://www.w3.org/2000/svg" height="16px" viewBox="0 0 16 16" width="16px">
      <path d="m 1 11 c 0 -0.265625 0.105469 -0.519531 0.292969 -0.707031 l 6 -6 c 0.390625 -0.390625 1.023437 -0.390625 1.414062 0 l 6 6 c 0.1875 0.1875 0.292969 0.441406 0.292969 0.707031 s -0.105469 0.519531 -0.292969 0.707031 c -0.390625 0.390625 -1.023437 0.390625 -1.414062 0 l -5.292969 -5.292969 l -5.292969 5.292969 c -0.390625 0.390625 -1.023437 0.390625 -1.414062 0 c -0.1875 -0.1875 -0.292969 -0.441406 -0.292969 -0.707031 z m 0 0"/></svg>)~";
    for (double width : {std::nan(""), 60.0, 7.5}) {
        auto r = read_svg_outline_at_width(chevron, width);
        ASSERT_TRUE(r.has_value()) << r.error();
        for (const auto& ring : r->contours) {
            ASSERT_GE(ring.size(), 3u);
            EXPECT_NE(ring.front(), ring.back()) << width;
            for (std::size_t i = 1; i < ring.size(); ++i) EXPECT_NE(ring[i - 1], ring[i]) << width << " " << i;
        }
    }
}

// Far drawings: the middle of the bounds rounds by an ulp of the coordinates, which was most of
// a small drawing's size; and a small shape beside a far one collapses when moved by the far
// one's middle, which left the far one where the middle of both had been.
TEST(SvgOutline, ADrawingFarFromTheOriginIsStillCentred) {
    const std::string far_view = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="88888888888888888888888888888880 0 10 10">)"
                                 R"(<style>.a{stroke:#000;stroke-dasharray:1 2}</style>)"
                                 R"(<rect class="a" width="3" height="2" rx="1"/></svg>)";
    // As the outline fuzz target found it.
    const std::string near_and_far = R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.orclipPathlink" width="100" height="100"><symbol id="s" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4"/></symbol>ht="50" transform="rotate(30 50 50) skewX(10)"/><switch><ellipse systemLanguage="fr" rx="3" ry="2"/><polygon points="0 0 9 0 4 7"/></switch><path d="M9999999999999999999999999999999999999999999999999999999999999999999999999990 0a5 5 0 1010 0q5 5 10 0t90 0c1 1 2 2 3 3s4 4 5 5z" stroke="blue" stroke-linecap="round" stroke-linejoin="bevel"/></svg>)~";
    for (const auto& svg : {far_view, near_and_far})
        for (double width : {std::nan(""), 60.0}) {
            auto r = read_svg_outline_at_width(svg, width);
            if (!r) continue;  // refusing such a drawing keeps the promise too
            double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
            for (const auto& ring : r->contours)
                for (const auto& p : ring)
                    x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]), y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
            const double tolerance = 1e-9 * std::max({1.0, x1 - x0, y1 - y0});
            EXPECT_LE(std::abs(x0 + x1), tolerance) << svg << " " << width;
            EXPECT_LE(std::abs(y0 + y1), tolerance) << svg << " " << width;
            if (width == 60.0) {
                EXPECT_DOUBLE_EQ(x1 - x0, 60.0) << svg;
            }
        }
}

// ---- flattening and the point limit -----------------------------------------------------------

TEST(SvgOutline, CurvesFlattenWithTheirSegmentCounts) {
    // A quadratic: n = ceil(sqrt(|p0 - 2c + p| / 4t)) at t = 0.01 mm.
    auto r = read_svg_outline(doc(R"(<path d="M0 0 Q48 96 96 0 Z"/>)"));
    ASSERT_TRUE(r.has_value());
    double k = 25.4 / 96;
    int n = int(std::ceil(std::sqrt(std::hypot(0.0, 2 * 96 * k) / 0.04)));
    EXPECT_EQ(r->contours[0].size(), std::size_t(n + 1));
}

std::string polygon(std::size_t points) {
    // A comb: a zig-zag top edge over a flat bottom, all points distinct.
    std::string d = "M0 0";
    for (std::size_t i = 0; i + 2 < points; ++i) d += " L" + std::to_string(i) + " " + std::to_string(1 + i % 2);
    d += " L" + std::to_string(points - 3) + " 0";
    return "<path d=\"" + d + "\"/>";
}

TEST(SvgOutline, TheHundredThousandPointEdge) {
    auto at = read_svg_outline(doc(polygon(100'000), R"(width="100000" height="2")"));
    ASSERT_TRUE(at.has_value()) << at.error();
    EXPECT_EQ(at->contours[0].size(), 100'000u);
    auto over = read_svg_outline(doc(polygon(100'001), R"(width="100000" height="2")"));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(),
              "This SVG has too much detail to import (more than 100000 outline points); simplify it in your drawing app first.");
    // Kept rings and the ring being built count together, even when later rings would drop.
    std::string kept = polygon(60'000);
    std::string tiny = "<path d=\"M0 0";
    for (int i = 1; i < 40'001; ++i) tiny += " L" + std::to_string(i * 1e-9) + " 0";
    tiny += "\"/>";
    auto both = read_svg_outline(doc(kept + tiny, R"(width="100000" height="2")"));
    ASSERT_FALSE(both.has_value());
    EXPECT_EQ(both.error(), over.error());
}


// ---- strokes at extreme values, and stopping ---------------------------------------------------

// A zigzag of `points` points from x = 0 to 100 between y = 0 and `height`.
std::string zigzag(int points, double height, std::string_view stroke) {
    std::string d = "M0 0";
    for (int i = 1; i < points; ++i) d += " L" + std::to_string(i * 100.0 / points) + " " + (i % 2 ? std::to_string(height) : "0");
    return doc("<path fill=\"none\" stroke=\"black\" " + std::string(stroke) + " d=\"" + d + "\"/>",
               R"(width="100" height="100" viewBox="0 0 100 100")");
}

struct MiterCase {
    std::string name;
    std::string limit;
};
void PrintTo(const MiterCase& c, std::ostream* os) { *os << c.name; }

// The zigzag's right-angled joins need a miter of 1.42 times the half width: any limit above
// that draws the same outline as a limit of 10.
class SvgMiterLimits : public testing::TestWithParam<MiterCase> {};
TEST_P(SvgMiterLimits, AboveWhatTheJoinsNeedChangeNothing) {
    const auto with = [](std::string_view limit) {
        return read_svg_outline(zigzag(20, 5, "stroke-width=\"2\" stroke-miterlimit=\"" + std::string(limit) + "\""));
    };
    auto reference = with("10");
    ASSERT_TRUE(reference.has_value()) << reference.error();
    auto r = with(GetParam().limit);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->contours, reference->contours);
}
INSTANTIATE_TEST_SUITE_P(Svg, SvgMiterLimits,
                         testing::Values(MiterCase{"2", "2"}, MiterCase{"1e12, once 8 points", "1e12"},
                                         MiterCase{"1e15, once nothing", "1e15"}, MiterCase{"1e300", "1e300"}));

const std::string too_large =
    "This SVG is too large to import (more than 100000 mm across); scale it down in your drawing app first.";

// A line from 10 to 90 stroked wider than any drawing the kernel takes: the answer names the
// size, not an empty outline or invalid numbers.
// Read at a width, a drawing that would be too large at that width is refused. Read at its own
// size, one whose width is out of bounds is read again at a set width by its caller, so only a
// size past what the arithmetic holds is refused there.
TEST(SvgOutline, StrokesWiderThanTheSizeLimitAreTooLarge) {
    for (std::string width : {"1e6", "1e8", "1e10", "1e12", "1e15", "1e100", "1e308"}) {
        for (double at : {std::nan(""), 60.0}) {
            auto r = read_svg_outline_at_width(
                doc("<path fill=\"none\" stroke=\"black\" stroke-width=\"" + width + "\" d=\"M10 10 L90 90 L10 90\"/>",
                    R"(width="100" height="100")"),
                at);
            const bool refused = !std::isnan(at) || std::stod(width) * 25.4 / 96 > 1e9;
            ASSERT_EQ(r.has_value(), !refused) << width << " at " << at << ": " << (r ? "" : r.error());
            if (refused) EXPECT_EQ(r.error(), too_large) << width;
        }
    }
    auto huge = read_svg_outline(doc(R"(<rect width="1e10" height="10"/>)"));
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error(), too_large);
    // A million units across reads at its own size, for the caller to read again at a width.
    EXPECT_TRUE(read_svg_outline(doc(R"(<rect width="1e6" height="10"/>)")).has_value());
    auto scaled = read_svg_outline_at_width(doc(R"(<rect width="1e6" height="10"/>)"), 60.0);
    ASSERT_TRUE(scaled.has_value());
}

struct StopCase {
    std::string name;
    std::string svg;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// A path of `points` vertices spread over a 100-unit box, each with a 50-unit square marker.
std::string marked_path(int points) {
    std::string d = "M0 0";
    for (int i = 1; i < points; ++i) d += " L" + std::to_string((i * 37) % 100) + " " + std::to_string((i * 61) % 100);
    return doc(R"(<defs><marker id="m" markerWidth="50" markerHeight="50" refX="25" refY="25" markerUnits="userSpaceOnUse">)"
               R"(<path d="M0 0H50V50H0Z"/></marker></defs>)"
               "<path fill=\"none\" stroke=\"black\" marker-mid=\"url(#m)\" d=\"" + d + "\"/>",
               R"(width="100" height="100" viewBox="0 0 100 100")");
}

// The drawings the reader once spent minutes on answer a stop check that turns true with the
// cancel sentence, and read whole when it stays false.
class SvgStopping : public testing::TestWithParam<StopCase> {};
TEST_P(SvgStopping, EndsSoonAfterTheCheckTurnsTrue) {
    int asked = 0;
    auto stopped = read_svg_outline(GetParam().svg, [&asked] { return ++asked > 3; });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), svg_read_cancelled);
    EXPECT_LE(asked, 4);
    auto whole = read_svg_outline(GetParam().svg, [] { return false; });
    ASSERT_TRUE(whole.has_value()) << whole.error();
}
INSTANTIATE_TEST_SUITE_P(
    Svg, SvgStopping,
    testing::Values(StopCase{"a stroked zigzag of 5,000 points, width 100", zigzag(5000, 100, "stroke-width=\"100\"")},
                    StopCase{"a stroked zigzag of 50,000 points, width 100", zigzag(50000, 100, "stroke-width=\"100\"")},
                    StopCase{"a path of 10,000 vertices with 50-unit markers", marked_path(10000)}));

// The zigzag's band: its 5,000 segments overlap within their width, and the band is the box
// they sweep, 200 units wide (half the width beyond each end). Its miters are far past the
// limit and bevelled at the offset edges' ends, so it is no taller than the zigzag.
TEST(SvgOutline, AZigzagOfOverlappingSegmentsStrokesToItsBand) {
    auto r = read_svg_outline(zigzag(5000, 100, "stroke-width=\"100\""));
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->contours.size(), 1u);
    EXPECT_NEAR(extent(*r).width(), 200 * 25.4 / 96, 0.01);
    EXPECT_NEAR(extent(*r).height(), 100 * 25.4 / 96, 0.01);
    EXPECT_GT(area(r->contours[0]), 0);
}

}  // namespace
}  // namespace tl::formats

// Text shapes: the line's layout, the flattening of its glyphs and the extruded solid.
#include <algorithm>
#include <cmath>
#include <string>

#include "shapes/refuse.hpp"
#include "tl-base/text.hpp"
#include "tl-kernel/edges.hpp"
#include "tl-kernel/text.hpp"

namespace tl::kernel {
namespace {

// Millimetres a flattened curve may stray from the true one, which sets its piece count.
constexpr double flattening_tolerance = 0.005;

// Pieces for a curve whose second difference has length `bend` (font units), weighted by the
// curve's degree: 4 to 64, and 4 when the formula gives no number.
int curve_pieces(double bend, double weight, double scale) {
    // The piece count grows with the square root of the bend: a bend of 100 with weight 0.25 and
    // scale 0.01 gives √50, rounded up to 8.
    const double n = std::ceil(std::sqrt(bend * weight * scale / flattening_tolerance));
    // Caught before the cast, because clamp lets NaN through and turning it into an int is
    // undefined. An infinite count is simply clamped to 64.
    if (std::isnan(n)) return 4;
    return static_cast<int>(std::clamp(n, 4.0, 64.0));
}

double length(double x, double y) {
    return std::sqrt(x * x + y * y);
}

}  // namespace

// ---- layout --------------------------------------------------------------------------------

double TextLayout::shift(TextAlign align) const {
    // The layout runs from 0 to width, so the shift puts its start, middle or end at x = 0.
    switch (align) {
        case TextAlign::Left:
            return 0;
        case TextAlign::Center:
            return -width / 2;
        case TextAlign::Right:
            return -width;
    }
    return 0;
}

TextLayout layout_text(const Font& font, std::string_view text, double size) {
    // Declared outside the branch because text becomes a view into it and is read until the loop
    // ends.
    std::string repaired;
    if (!tl::text::is_utf8(text)) {
        repaired = tl::text::from_utf8_lossy(text);
        text = repaired;
    }
    TextLayout layout;
    // Turns font units into millimetres so that the font's reference height measures 0.682 of the
    // size: 6.82 at size 10.
    layout.scale = size * 0.682 / font.reference_height();
    // A UTF-8 character takes at least one byte, so the byte count is enough room for the glyphs.
    layout.glyphs.reserve(text.size());
    double pen = 0;
    bool first = true;
    std::uint16_t previous = 0;
    for (const char32_t c : tl::text::scalars(text)) {
        const std::uint16_t glyph = font.glyph(c);
        // A character without a glyph takes no space and leaves previous alone, so the glyphs on
        // either side of it are kerned as neighbours.
        if (glyph == 0) continue;
        // Kerning moves the pen before the glyph is placed. The first glyph has no neighbour to
        // its left.
        if (!first) pen += layout.scale * font.kern().value(previous, glyph);
        layout.glyphs.push_back({glyph, pen});
        pen += layout.scale * font.advance(glyph);
        previous = glyph;
        first = false;
    }
    layout.width = pen;
    return layout;
}

// ---- flattening ----------------------------------------------------------------------------

void OutlineCollector::move_to(Point p) {
    // Starting a contour finishes the one before, so a font outline need not close its contours
    // explicitly.
    close_contour();
    points_.push_back(land(p));
    // The point as given is kept beside the landed one, because the curve formulas need their
    // start in the same units as their control points.
    last_ = p;
}

void OutlineCollector::line_to(Point p) {
    points_.push_back(land(p));
    last_ = p;
}

void OutlineCollector::quad_to(Point c, Point p) {
    const Point a = last_;
    const int n = curve_pieces(length(a.first - 2 * c.first + p.first,
                                      a.second - 2 * c.second + p.second),
                               0.25, scale_);
    // Starts at 1 because the curve's first point was already added by the previous call. At k =
    // n, u is 0 and the curve ends on p itself.
    for (int k = 1; k <= n; ++k) {
        const double t = static_cast<double>(k) / n, u = 1 - t;
        points_.push_back(land({u * u * a.first + 2 * u * t * c.first + t * t * p.first,
                                u * u * a.second + 2 * u * t * c.second + t * t * p.second}));
    }
    last_ = p;
}

void OutlineCollector::cubic_to(Point c1, Point c2, Point p) {
    const Point a = last_;
    // A cubic has two second differences, and the larger decides, so a curve that bends sharply at
    // one end only is still cut finely enough.
    const double bend = std::max(
        length(a.first - 2 * c1.first + c2.first, a.second - 2 * c1.second + c2.second),
        length(c1.first - 2 * c2.first + p.first, c1.second - 2 * c2.second + p.second));
    const int n = curve_pieces(bend, 0.75, scale_);
    for (int k = 1; k <= n; ++k) {
        const double t = static_cast<double>(k) / n, u = 1 - t;
        const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        points_.push_back(land({w0 * a.first + w1 * c1.first + w2 * c2.first + w3 * p.first,
                                w0 * a.second + w1 * c1.second + w2 * c2.second + w3 * p.second}));
    }
    last_ = p;
}

void OutlineCollector::close_contour() {
    std::vector<Point> contour = std::move(points_);
    // A moved-from vector has no guaranteed contents, so it is cleared before the next contour
    // uses it.
    points_.clear();
    // A repeated start point is dropped because the ring closes by itself. What is left with fewer
    // than three points encloses no area and is discarded, so closing twice adds nothing.
    if (contour.size() >= 2 && contour.back() == contour.front()) contour.pop_back();
    if (contour.size() >= 3) contours_.push_back(std::move(contour));
}

// ---- outlines and solids -------------------------------------------------------------------

ShapeResult<solid::CrossSection> text_outline(std::string_view text, double size,
                                              TextAlign align, std::string_view font_name) {
    const Font* font = find_font(font_name);
    if (!font) return std::unexpected(unknown_font_message(font_name));
    const TextLayout layout = layout_text(*font, text, size);
    const double shift = layout.shift(align);

    OutlineCollector collector(layout.scale);
    for (const GlyphPlacement& placed : layout.glyphs) {
        // Set for each glyph before its outline is walked. The y origin lies 0.3 of the size below
        // zero: -3 at size 10.
        collector.set_origin({shift + placed.pen_x, -0.3 * size});
        font->walk_outline(placed.glyph, collector);
        // The last contour of a glyph has no move_to after it, so it would otherwise be lost at
        // the end of the line.
        collector.close_contour();
    }
    solid::Polygons polygons;
    polygons.reserve(collector.contours().size());
    for (const auto& contour : collector.contours()) {
        solid::SimplePolygon& ring = polygons.emplace_back();
        ring.reserve(contour.size());
        for (const auto& [x, y] : contour) ring.push_back({x, y});
    }
    // Text made only of spaces ends here with an empty outline and no error; text_solid turns that
    // into a refusal.
    if (polygons.empty()) return solid::CrossSection();
    // Under the nonzero rule overlapping contours join, while one running the other way inside
    // another cuts a hole.
    return solid::CrossSection(polygons, solid::FillRule::NonZero);
}

ShapeResult<solid::Solid> text_solid(std::string_view text, double size, double depth,
                                     TextAlign align, std::string_view font,
                                     const EdgeSettings& edges) {
    if (auto bad = shapes::bad_dimensions({size, depth})) return *bad;
    // Stays empty when the text is already valid, and the next line then trims the original. The
    // repair serves this test only, since layout_text makes its own from the raw text.
    const std::string repaired = tl::text::is_utf8(text) ? std::string() : tl::text::from_utf8_lossy(text);
    if (tl::text::trim(repaired.empty() ? text : repaired).empty())
        return shapes::refuse("text needs at least one visible character");
    auto outline = text_outline(text, size, align, font);
    if (!outline) return std::unexpected(std::move(outline.error()));
    if (outline->is_empty()) return shapes::refuse("the text produced no printable glyphs");
    if (!edges.has_treatment()) return extrude_with_edges(*outline, depth, edges);
    // The rims' insets sweep the outline along y, and every sweep line crosses the whole width of
    // a line of text, so a long line costs them the square of its length. Turned a quarter (an
    // exact map of the grid) the sweep runs along the line, and the solid is turned back.
    solid::Polygons turned = outline->to_polygons();
    // A quarter turn anticlockwise takes (3, 1) to (-1, 3). It only swaps and negates, so nothing
    // is rounded and each ring keeps its winding.
    for (solid::SimplePolygon& ring : turned)
        for (solid::Vec2& p : ring) p = {-p.y, p.x};
    auto solid = extrude_with_edges(solid::CrossSection(turned, solid::FillRule::NonZero), depth,
                                    edges);
    if (!solid) return solid;
    // Turning by -90 degrees about z takes (-1, 3) back to (3, 1) and leaves the depth as it was.
    return solid->rotate(0, 0, -90);
}

}  // namespace tl::kernel

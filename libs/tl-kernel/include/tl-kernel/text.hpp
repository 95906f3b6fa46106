// Text shapes: one line of text in one of the embedded fonts, laid out, flattened into polygons
// and extruded with the edge treatments of any outline.
//
// The capitals of every font stand 0.682 × size tall, on a baseline at y = −0.3 × size, so they
// reach up to 0.382 × size. The line is a single run of characters: no line breaks, no tabs, no
// shaping; kerning comes from the font's `kern` table alone. Characters the font cannot draw are
// left out without a word.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "tl-kernel/fonts.hpp"
#include "tl-kernel/shapes.hpp"

namespace tl::kernel {

struct EdgeSettings;

enum class TextAlign : std::uint8_t { Left, Center, Right };

// ---- layout --------------------------------------------------------------------------------

struct GlyphPlacement {
    std::uint16_t glyph = 0;
    double pen_x = 0;  // millimetres from the line's start, before alignment
};

struct TextLayout {
    double scale = 0;  // millimetres per font unit
    double width = 0;  // the pen's end: every advance and kerning, trailing blanks included
    std::vector<GlyphPlacement> glyphs;

    // Where the line's start goes so that it sits as `align` says about x = 0.
    double shift(TextAlign align) const;
};

// The glyphs of `text` (UTF-8; ill-formed bytes count as U+FFFD) in `font` at `size`
// millimetres: characters without a glyph are skipped, kerning applies between consecutive
// drawn glyphs. O(n log k) for n characters and k kerning pairs.
TextLayout layout_text(const Font& font, std::string_view text, double size);

// ---- flattening ----------------------------------------------------------------------------

// Receives glyph outlines in font units and keeps them as closed polygons in millimetres, each
// point landing at `origin` + `scale` × p. Curves are cut into 4 to 64 straight pieces, as many
// as keep them within about 0.005 mm at this scale.
class OutlineCollector {
  public:
    using Point = std::pair<double, double>;

    explicit OutlineCollector(double scale) : scale_(scale) {}

    // Where the next glyph's font origin lies, in millimetres.
    void set_origin(Point origin) { origin_ = origin; }

    void move_to(Point p);
    void line_to(Point p);
    void quad_to(Point c, Point p);
    void cubic_to(Point c1, Point c2, Point p);
    // Finishes the contour being collected: a last point equal to the first is dropped, and a
    // contour of fewer than 3 points is discarded.
    void close_contour();

    // The finished contours of every glyph so far, in the order collected.
    const std::vector<std::vector<Point>>& contours() const { return contours_; }
    std::vector<std::vector<Point>> take_contours() { return std::move(contours_); }

  private:
    Point land(Point p) const {
        return {origin_.first + scale_ * p.first, origin_.second + scale_ * p.second};
    }

    std::vector<Point> points_;
    std::vector<std::vector<Point>> contours_;
    double scale_ = 0;
    Point origin_{0, 0};
    Point last_{0, 0};
};

// ---- outlines and solids -------------------------------------------------------------------

// The line as one region under the non-zero fill rule (counter-wound contours make holes,
// overlapping glyphs merge); empty when nothing could be drawn. Fails only with the sentence of
// `unknown_font_message`. The first call of the process parses the fonts.
ShapeResult<solid::CrossSection> text_outline(std::string_view text, double size,
                                              TextAlign align, std::string_view font);

// The text shape: `size` then `depth` by the dimension rule, "text needs at least one visible
// character", the outline's sentence, "the text produced no printable glyphs", then the outline
// extruded to `depth` (centred on z = 0) with the edge settings.
ShapeResult<solid::Solid> text_solid(std::string_view text, double size, double depth,
                                     TextAlign align, std::string_view font,
                                     const EdgeSettings& edges);

}  // namespace tl::kernel

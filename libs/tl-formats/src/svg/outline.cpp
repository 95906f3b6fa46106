// The outline reader: which resolved paths count, flattening in millimetres, ring clean-up, the
// limits, orientation, centring and scaling.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "tl-formats/svg.hpp"

namespace tl::formats {

using namespace svg;

namespace {

// CSS sets 96 px to the inch, so 96 px are 25.4 mm.
constexpr double mm_per_px = 25.4 / 96;

using Ring = std::vector<std::array<double, 2>>;

// The rings of one fill or one stroke band. They are kept together until they are oriented,
// because the rule applies within an item.
struct Item {
    std::vector<Ring> rings;
    FillRule rule = FillRule::nonzero;
};

struct TooMuch {};
struct NotFinite {};

bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned min;
        // The lead byte sets the length and the smallest code point that length may carry. C0, C1
        // and anything above F4 cannot begin a valid sequence.
        if (c >= 0xC2 && c <= 0xDF) len = 2, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, min = 0x10000;
        else return false;
        if (i + len > n) return false;
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4.
        unsigned v = c & (0x3F >> (len - 1));
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            v = (v << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past the Unicode range: E0 80 80 decodes
        // to 0, below the 0x800 that three bytes must reach.
        if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Flattens one path into rings in mm, counting points against the drawing's limit.
class Flattener {
public:
    // Holds the count by reference, so flatteners made one after another share a single limit for
    // the whole drawing.
    Flattener(std::size_t& kept) : kept_(kept) {}

    // Answers false when the drawing has too much detail, true otherwise; a point that is not
    // finite is reported through `not_finite`.
    bool run(const PathData& data, const Transform& t, double tolerance, std::vector<Ring>& rings) {
        rings_ = &rings;
        ring_.clear();
        for (const Segment& s : data) {
            switch (s.verb) {
            case Verb::move:
                // A new subpath ends the one before it. Open subpaths become rings as well, since
                // a ring's closing edge is implied.
                finish();
                ring_.push_back(map(t, s.p));
                break;
            case Verb::line: ring_.push_back(map(t, s.p)); break;
            case Verb::quad: {
                // Control points are mapped before the curve is divided, so the tolerance applies
                // in millimetres whatever the transform does.
                auto p0 = last(), c = map(t, s.c1), p = map(t, s.p);
                int n = quad_segments(p0, c, p, tolerance);
                // Only the points between the ends are computed; the end point is pushed as
                // mapped, so the next segment starts exactly there.
                if (n >= 2)
                    for (int i = 1; i < n; ++i) ring_.push_back(quad_at(p0, c, p, double(i) / n));
                ring_.push_back(p);
                break;
            }
            case Verb::cubic: {
                auto p0 = last(), c1 = map(t, s.c1), c2 = map(t, s.c2), p = map(t, s.p);
                int n = cubic_segments(p0, c1, c2, p, tolerance);
                if (n >= 2)
                    for (int i = 1; i < n; ++i) ring_.push_back(cubic_at(p0, c1, c2, p, double(i) / n));
                ring_.push_back(p);
                break;
            }
            case Verb::close: finish(); break;
            }
            // Checked after every segment, with the points of the unfinished ring included, so a
            // long path is given up early. Those points are not yet merged, so duplicates count
            // here.
            if (ring_.size() + kept_ > max_outline_points) return false;
            // True here does not mean success: the caller must look at `not_finite` afterwards.
            if (not_finite) return true;
        }
        finish();
        return true;
    }

    bool not_finite = false;

private:
    std::size_t& kept_;
    std::vector<Point> ring_;
    std::vector<Ring>* rings_ = nullptr;

    static Point map(const Transform& t, Point p) {
        // SVG's y axis points down and the outline's points up, so y is negated, which also
        // reverses every winding. The point (96, 96) maps to (25.4, -25.4).
        Point q = t.apply(p);
        return {q.x * mm_per_px, -q.y * mm_per_px};
    }
    Point last() const { return ring_.empty() ? Point{} : ring_.back(); }

    // Closes the collected points into a ring without equal neighbours, the last and first
    // included, and drops it if fewer than three are left.
    void finish() {
        if (ring_.empty()) return;
        Ring ring;
        ring.reserve(ring_.size());
        for (Point p : ring_)
            if (ring.empty() || ring.back()[0] != p.x || ring.back()[1] != p.y) ring.push_back({p.x, p.y});
        ring_.clear();
        while (ring.size() >= 2 && ring.back() == ring.front()) ring.pop_back();
        // Comes before the size test, so a bad number is reported even in a ring too short to
        // keep. NaN equals nothing and so is still there after the merging.
        for (const auto& p : ring)
            if (!std::isfinite(p[0]) || !std::isfinite(p[1])) {
                not_finite = true;
                return;
            }
        if (ring.size() < 3) return;
        // Only the points that were kept count towards the drawing's total.
        kept_ += ring.size();
        rings_->push_back(std::move(ring));
    }
};

// Shoelace formula, positive for counterclockwise rings with y up: (0,0), (1,0), (1,1), (0,1)
// gives 1.
double signed_area(const Ring& r) {
    double a = 0;
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) a += r[j][0] * r[i][1] - r[i][0] * r[j][1];
    return a / 2;
}

struct Box {
    double x0, y0, x1, y1;
    bool contains(const Box& o) const { return x0 <= o.x0 && y0 <= o.y0 && x1 >= o.x1 && y1 >= o.y1; }
};

// Needs at least one point; rings from the flattener have three or more.
Box box_of(const Ring& r) {
    Box b{r[0][0], r[0][1], r[0][0], r[0][1]};
    for (const auto& p : r) {
        b.x0 = std::min(b.x0, p[0]), b.y0 = std::min(b.y0, p[1]);
        b.x1 = std::max(b.x1, p[0]), b.y1 = std::max(b.y1, p[1]);
    }
    return b;
}

// Counts the edges crossed by a ray towards larger x and flips `inside` at each one. The uneven
// test of the two ends counts a shared corner once and skips horizontal edges, so the division
// never has a zero divisor.
bool even_odd_inside(const Ring& ring, std::array<double, 2> p) {
    bool inside = false;
    double px = p[0], py = p[1];
    for (std::size_t i = 0, prev = ring.size() - 1; i < ring.size(); prev = i++) {
        const auto& a = ring[prev];
        const auto& c = ring[i];
        if ((py < a[1]) != (py < c[1]) && px < (py - c[1]) * (a[0] - c[0]) / (a[1] - c[1]) + c[0]) inside = !inside;
    }
    return inside;
}

// Answers false when `stop` turned true: the even-odd nesting test takes every pair of rings.
bool orient(Item& item, const std::function<bool()>& stop) {
    if (item.rule == FillRule::nonzero) {
        // Nonzero items are turned as a whole, which keeps the windings relative to each other,
        // and so the holes. Areas of -100 and 25 sum to -75, so both are reversed, to 100 and -25.
        double sum = 0;
        for (const auto& r : item.rings) sum += signed_area(r);
        if (sum < 0)
            for (auto& r : item.rings) std::reverse(r.begin(), r.end());
        return true;
    }
    std::size_t n = item.rings.size();
    std::vector<double> area(n);
    std::vector<Box> boxes(n);
    for (std::size_t i = 0; i < n; ++i) area[i] = signed_area(item.rings[i]), boxes[i] = box_of(item.rings[i]);
    std::vector<bool> flip(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        // Polled once per 256 rings, as each ring is compared with all the others.
        if (i % 256 == 0 && stop && stop()) return false;
        // The number of larger rings around this one: 0 for an outer ring, 1 for a hole, 2 for an
        // island in it. Asking for a strictly larger area keeps two equal rings from enclosing
        // each other, and the box test spares most of the point tests. One point stands for the
        // whole ring, which holds as long as rings do not cross.
        std::size_t depth = 0;
        for (std::size_t k = 0; k < n; ++k)
            if (k != i && std::abs(area[k]) > std::abs(area[i]) && boxes[k].contains(boxes[i]) &&
                even_odd_inside(item.rings[k], item.rings[i][0]))
                ++depth;
        bool hole = depth % 2 == 1;
        // Outer rings and islands end up counterclockwise, holes clockwise.
        flip[i] = hole ? area[i] > 0 : area[i] < 0;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (flip[i]) std::reverse(item.rings[i].begin(), item.rings[i].end());
    return true;
}

const std::string too_large = fmt::format(
    "This SVG is too large to import (more than {} mm across); scale it down in your drawing app first.",
    max_outline_mm);
const std::string too_much_detail = fmt::format(
    "This SVG has too much detail to import (more than {} outline points); simplify it in your drawing app first.",
    max_outline_points);
constexpr std::string_view not_valid_numbers = "This SVG has coordinates that aren't valid numbers.";

// Both public readers end here. A `width` that is not finite and positive means the drawing's own
// size.
std::expected<SvgOutline, std::string> read(std::string_view bytes, double width, const std::function<bool()>& stop) {
    const auto stopped = [&stop] { return stop && stop(); };
    if (bytes.size() > max_svg_bytes)
        return std::unexpected(fmt::format("This SVG is larger than {} MB.", max_svg_bytes / 1'000'000));
    // The first two bytes of a gzip stream. Tested ahead of the UTF-8 check, which would refuse
    // them with a less helpful message.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F && static_cast<unsigned char>(bytes[1]) == 0x8B)
        return std::unexpected(
            std::string("Compressed SVG files (.svgz) aren't supported; save the drawing as plain SVG."));
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (!valid_utf8(bytes)) return std::unexpected(std::string("This SVG isn't readable text (UTF-8)."));
    auto doc = resolve(bytes);
    if (!doc) {
        switch (doc.error().kind) {
        case ErrorKind::too_many_elements: return std::unexpected(std::string("This SVG has too many elements to import."));
        case ErrorKind::no_valid_size:
            return std::unexpected(
                std::string("This SVG has no valid size; give it a width and height or a viewBox."));
        case ErrorKind::other:
            return std::unexpected(fmt::format("This isn't a readable SVG file: {}.", doc.error().message));
        }
    }
    bool wanted = std::isfinite(width) && width > 0;
    // Estimated scale from the drawing to the wanted width, used for tolerances and limits while
    // reading; the points themselves are scaled at the end by the measured extent.
    double s = 1;
    if (wanted && doc->content_bounds) {
        double e = doc->content_bounds->x1 - doc->content_bounds->x0;
        s = width / (e * mm_per_px);
        // Content without width divides by zero, and the scale then falls back to 1.
        if (!std::isfinite(s) || !(s > 0)) s = 1;
    }
    // Keeps the error at 0.01 mm after scaling: content 25.4 mm wide read at 254 mm has s = 10 and
    // is flattened to 0.001 mm.
    const double t = 0.01 / s;
    // A drawing read at its own size whose width is out of bounds is read again at a set
    // width by the caller, so only sizes past what the arithmetic holds (a kilometre of
    // drawing keeps its 0.01 mm tolerance with room to spare) are refused then; read at a
    // width, the drawing is refused when it would be too large at that width.
    const double limit = wanted ? max_outline_mm / s : 1e9;

    std::vector<Item> items;
    std::size_t kept = 0;
    bool clipped = false;
    // Depth first with an explicit stack of child lists.
    std::vector<std::pair<const Node*, std::size_t>> stack;
    auto enter = [&](const Node& group) {
        // A fully transparent group is left out with everything in it, and its clip or mask then
        // calls for no note.
        if (group.opacity <= 0) return;
        if (group.clip_path || group.mask) clipped = true;
        stack.push_back({&group, 0});
    };
    enter(doc->root);
    while (!stack.empty()) {
        auto& [group, next] = stack.back();
        if (next == group->children.size()) {
            stack.pop_back();
            continue;
        }
        // `next` is advanced before `enter` can grow the stack and move its entries. `node` refers
        // into the tree, so it remains valid.
        const Node& node = group->children[next++];
        if (stopped()) return std::unexpected(std::string(svg_read_cancelled));
        if (node.kind == Node::Kind::group) {
            enter(node);
            continue;
        }
        if (node.kind != Node::Kind::path || !node.visible) continue;
        // A path can give two items, its fill and its stroke band, because each has its own rule
        // and is oriented by itself.
        if (node.fill && node.fill->opacity > 0) {
            Item item{{}, node.fill->rule};
            Flattener f(kept);
            if (!f.run(node.data, node.transform, t, item.rings)) return std::unexpected(too_much_detail);
            if (f.not_finite) return std::unexpected(std::string(not_valid_numbers));
            items.push_back(std::move(item));
        }
        if (node.stroke && node.stroke->opacity > 0) {
            const Transform& tr = node.transform;
            // Lengths of the transformed unit axes. The longer one sets the scale, so an uneven
            // transform gets the finer treatment.
            double l1 = std::hypot(tr.sx, tr.ky), l2 = std::hypot(tr.kx, tr.sy);
            double m = std::max(l1, l2);
            // Millimetres per path unit; a collapsed or infinite transform counts as scale 1.
            double q = m > 0 && std::isfinite(l1) && std::isfinite(l2) ? m * mm_per_px : mm_per_px;
            // Dashing and stroking work in path units, and this tells them how fine to be: at
            // scale 1 with the tolerance of 0.01 it is 0.2646 / 0.02, about 13.2.
            double r = std::clamp(q / (2 * t), 0.001, 1'000'000.0);
            const PathData* centre = &node.data;
            // Declared out here because `centre` may point to it until the stroke is done.
            PathData dashed;
            if (!node.stroke->dasharray.empty()) {
                auto cut = dash(node.data, node.stroke->dasharray, node.stroke->dashoffset, r);
                if (!cut) return std::unexpected(too_much_detail);
                dashed = std::move(*cut);
                if (!dashed.empty()) centre = &dashed;
            }
            // The band reaches at least its width across; a width beyond any drawing the
            // kernel takes is refused before the stroker spends anything on it.
            if (!(node.stroke->style.width * q <= limit)) return std::unexpected(too_large);
            // The band is made in path units and transformed afterwards, so an uneven transform
            // distorts the stroke's width as well as its course.
            auto band = stroke(*centre, node.stroke->style, r, stop);
            if (!band) {
                switch (band.error()) {
                case StrokeFault::not_finite: return std::unexpected(std::string(not_valid_numbers));
                case StrokeFault::too_much_detail: return std::unexpected(too_much_detail);
                case StrokeFault::stopped: return std::unexpected(std::string(svg_read_cancelled));
                }
            }
            if (band->empty()) continue;
            Item item{{}, FillRule::nonzero};
            Flattener f(kept);
            // Uses half the tolerance, as the resolution `r` above does.
            if (!f.run(*band, tr, t / 2, item.rings)) return std::unexpected(too_much_detail);
            if (f.not_finite) return std::unexpected(std::string(not_valid_numbers));
            items.push_back(std::move(item));
        }
    }

    {
        // With no rings these stay infinite and the differences are minus infinity, which passes
        // the limit; the empty drawing then gets its own message further down. The negated `<=`
        // also refuses NaN.
        double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
        for (const auto& item : items)
            for (const auto& r : item.rings)
                for (const auto& p : r) {
                    x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
                    y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
                }
        if (!(x1 - x0 <= limit) || !(y1 - y0 <= limit)) return std::unexpected(too_large);
    }

    SvgOutline out;
    if (doc->has_text) out.notes.push_back("Text isn't imported; convert it to paths (outlines) in your drawing app first.");
    if (doc->has_image) out.notes.push_back("Pictures in the SVG aren't imported.");
    if (clipped) out.notes.push_back("Clipping paths and masks aren't applied, so clipped shapes import whole.");

    // Drops slivers by their area at the final size, hence the square of `s`: less than 0.000001
    // square millimetres. Items left without rings go next, so the count that picks the fill rule
    // covers only what remains.
    for (auto& item : items)
        std::erase_if(item.rings, [&](const Ring& r) { return !(std::abs(signed_area(r)) * s * s >= 0.000001); });
    std::erase_if(items, [](const Item& i) { return i.rings.empty(); });
    if (items.empty())
        return std::unexpected(std::string(
            doc->has_text ? "This SVG only has text; convert it to paths (outlines) in your drawing app first."
                          : "This SVG has no filled shapes or strokes to import."));
    // Has to happen while rings are still grouped by item, since nesting and the fill rule are
    // judged within one.
    for (auto& item : items)
        if (!orient(item, stop)) return std::unexpected(std::string(svg_read_cancelled));
    // One item keeps its rule. Several share nonzero, which suits even-odd items too once they are
    // oriented: a hole runs against its outer ring, so the windings cancel to 0 inside it.
    out.fill = items.size() == 1 ? items[0].rule : FillRule::nonzero;
    for (auto& item : items)
        for (auto& r : item.rings) out.contours.push_back(std::move(r));

    // Moves the bounds' middle to the origin; answers the width before the move.
    const auto centre = [&out] {
        double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
        for (const auto& r : out.contours)
            for (const auto& p : r) {
                x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
                y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
            }
        const double cx = x0 + (x1 - x0) / 2, cy = y0 + (y1 - y0) / 2;
        for (auto& r : out.contours)
            for (auto& p : r) p[0] -= cx, p[1] -= cy;
        return x1 - x0;
    };
    // Centring and scaling round: neighbours a few ulps apart can become equal, which the rings
    // promise never to be; they are merged again, and a ring left too short is dropped. Answers
    // whether a ring went.
    const auto tidy = [&out] {
        for (auto& r : out.contours) {
            auto last = std::unique(r.begin(), r.end());
            r.erase(last, r.end());
            while (r.size() >= 2 && r.back() == r.front()) r.pop_back();
        }
        return std::erase_if(out.contours, [](const Ring& r) { return r.size() < 3; }) > 0;
    };
    // Far from the origin the middle itself rounds by an ulp of the coordinates, which can be
    // most of a small drawing's size; a second move, among small numbers, centres it exactly.
    // A ring that collapsed on the way changes the bounds, so the rest is centred again.
    const auto settle = [&] {
        // Each repeat has lost at least one ring, so the loop ends. Should none be left, `centre`
        // answers minus infinity, which skips the scaling below.
        double extent = 0;
        do {
            centre();
            extent = centre();
        } while (tidy());
        return extent;
    };
    const double extent = settle();
    if (wanted && extent > 0) {
        // Scales by the extent measured on the final points rather than by `s`, so the result has
        // the asked width up to rounding. The factor is positive, so orientation is kept.
        const double k = width / extent;
        for (auto& r : out.contours)
            for (auto& p : r) p[0] *= k, p[1] *= k;
        // Scaling rounds again and can merge points, so the rings are tidied and centred once
        // more.
        settle();
    }
    // Tidying may have dropped the last ring after the earlier check on `items`.
    if (out.contours.empty()) return std::unexpected(std::string("This SVG has no filled shapes or strokes to import."));
    return out;
}

}  // namespace

std::expected<SvgOutline, std::string> read_svg_outline(std::string_view bytes, const std::function<bool()>& stop) {
    // NaN fails the test for a wanted width, which selects the drawing's own size.
    return read(bytes, std::numeric_limits<double>::quiet_NaN(), stop);
}

std::expected<SvgOutline, std::string> read_svg_outline_at_width(std::string_view bytes, double width,
                                                                 const std::function<bool()>& stop) {
    // A zero, negative or infinite width is not an error here; the drawing is then read at its own
    // size.
    return read(bytes, width, stop);
}

}  // namespace tl::formats

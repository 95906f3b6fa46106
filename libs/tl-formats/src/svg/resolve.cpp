// The resolver: the element tree, its cascade and computed styles, into groups and paths with
// absolute transforms.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include <fmt/format.h>

#include "css.hpp"
#include "tl-formats/svg_tree.hpp"
#include "values.hpp"
#include "xml_tree.hpp"

namespace tl::formats::svg {

using namespace detail;

namespace {

// Keeps whether something is painted and how opaque it is, but not the colour. `current_color`
// puts off the choice of alpha until add_path, so an element that inherits currentColor paints
// with the alpha of its own `color`.
struct Paint {
    enum class Kind : std::uint8_t { none, color, server } kind = Kind::none;
    double alpha = 1;
    bool current_color = false;
};

// The defaults are SVG's initial values, so a default-constructed object can stand as the parent
// of the root and of a marker. compute copies the parent's object and then resets the fields in
// the second group; a new field that isn't inherited needs a reset there as well.
struct Computed {
    // Inherited.
    Paint fill{Paint::Kind::color, 1, false};
    double fill_opacity = 1;
    FillRule fill_rule = FillRule::nonzero;
    Paint stroke;
    double stroke_width = 1, stroke_opacity = 1, miter_limit = 4;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    std::vector<double> dasharray;
    double dashoffset = 0;
    bool visible = true;
    double color_alpha = 1;
    // Indices into the tree's elements, with -1 for no marker. apply checks that the element is a
    // marker before storing its index, so the marker code can pass it to el directly.
    std::int32_t marker_start = -1, marker_mid = -1, marker_end = -1;  // marker elements
    // Not inherited.
    double opacity = 1;
    bool display = true;
    bool clip = false, mask = false;
};

// The properties this resolver reads; anything else is ignored.
constexpr std::string_view properties[] = {
    "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-opacity", "stroke-linecap",
    "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "opacity", "display",
    "visibility", "clip-path", "mask", "color", "marker-start", "marker-mid", "marker-end",
};

bool is_property(std::string_view name) {
    for (auto p : properties)
        if (p == name) return true;
    return false;
}

// Takes a number or a percentage and clamps it to 0..1: "50%" gives 0.5 and "1.5" gives 1.
// Trailing text makes the value invalid, and the caller then leaves the property as it was.
std::optional<double> parse_opacity(std::string_view text) {
    Scanner s{trim(text)};
    auto v = s.number();
    if (!v) return std::nullopt;
    if (s.peek() == '%') {
        *v /= 100;
        ++s.at;
    }
    if (!s.done()) return std::nullopt;
    return std::clamp(*v, 0.0, 1.0);
}

struct ViewBox {
    double x, y, w, h;
};

std::optional<ViewBox> parse_view_box(const XmlElement& e) {
    auto a = e.attr("viewBox");
    if (!a) return std::nullopt;
    auto n = parse_numbers(*a);
    // Written as !(x > 0) so that NaN is refused along with zero and negative sizes;
    // view_box_transform divides by both.
    if (n.size() != 4 || !(n[2] > 0) || !(n[3] > 0)) return std::nullopt;
    return ViewBox{n[0], n[1], n[2], n[3]};
}

// The viewBox into a viewport of `w` × `h` at the origin, as preserveAspectRatio says.
Transform view_box_transform(const ViewBox& vb, const std::string* aspect, double w, double h) {
    // A missing attribute means centred and scaled to fit. The text is lowercased here, so the
    // searches below are for lowercase words.
    std::string text = aspect ? lower(trim(*aspect)) : "xmidymid meet";
    if (text.starts_with("defer")) text = std::string(trim(std::string_view(text).substr(5)));
    double sx = w / vb.w, sy = h / vb.h;
    Transform t;
    if (text.starts_with("none")) {
        // Each axis is stretched on its own to fill the viewport, so there is no free space to
        // align.
        t = {sx, 0, 0, sy, -vb.x * sx, -vb.y * sy};
        return t;
    }
    bool slice = text.find("slice") != std::string::npos;
    // Meet takes the smaller scale so the whole box fits; slice takes the larger so the viewport
    // is covered. A 100 × 50 box in a 200 × 200 viewport has ratios 2 and 4, so meet scales by 2
    // and slice by 4.
    double s = slice ? std::max(sx, sy) : std::min(sx, sy);
    // The space left over on each axis, negative when slice overflows. In the 100 × 50 into 200 ×
    // 200 case, meet leaves free_y = 100, and ymid shifts the content down by 50; slice gives
    // free_x = -200, and xmid shifts it left by 100.
    double free_x = w - vb.w * s, free_y = h - vb.h * s;
    double ax = text.find("xmid") != std::string::npos   ? 0.5
                : text.find("xmax") != std::string::npos ? 1.0
                : text.find("xmin") != std::string::npos ? 0.0
                                                         : 0.5;
    double ay = text.find("ymid") != std::string::npos   ? 0.5
                : text.find("ymax") != std::string::npos ? 1.0
                : text.find("ymin") != std::string::npos ? 0.0
                                                         : 0.5;
    return {s, 0, 0, s, -vb.x * s + free_x * ax, -vb.y * s + free_y * ay};
}

// The distance of a control point from its end point, as a fraction of the radius, at which one
// cubic closely follows a quarter of an ellipse.
constexpr double kappa = 0.5522847498307936;

// Four cubics, one per quarter, starting at the rightmost point and going first towards larger y.
// The start point and direction are part of the result, since dashes are laid out along the path
// from there.
void ellipse_path(PathData& d, double cx, double cy, double rx, double ry) {
    auto P = [](double x, double y) { return Point{x, y}; };
    d.push_back({Verb::move, {}, {}, P(cx + rx, cy)});
    d.push_back({Verb::cubic, P(cx + rx, cy + ry * kappa), P(cx + rx * kappa, cy + ry), P(cx, cy + ry)});
    d.push_back({Verb::cubic, P(cx - rx * kappa, cy + ry), P(cx - rx, cy + ry * kappa), P(cx - rx, cy)});
    d.push_back({Verb::cubic, P(cx - rx, cy - ry * kappa), P(cx - rx * kappa, cy - ry), P(cx, cy - ry)});
    d.push_back({Verb::cubic, P(cx + rx * kappa, cy - ry), P(cx + rx, cy - ry * kappa), P(cx + rx, cy)});
    d.push_back({Verb::close, {}, {}, P(cx + rx, cy)});
}

// Expects rx <= w / 2 and ry <= h / 2, which shape_data ensures; larger radii would make the
// straight edges run backwards. The outline starts on the top edge just after the top left corner
// and goes right first. A zero radius on either axis gives square corners.
void rect_path(PathData& d, double x, double y, double w, double h, double rx, double ry) {
    auto P = [](double a, double b) { return Point{a, b}; };
    if (rx <= 0 || ry <= 0) {
        d.push_back({Verb::move, {}, {}, P(x, y)});
        d.push_back({Verb::line, {}, {}, P(x + w, y)});
        d.push_back({Verb::line, {}, {}, P(x + w, y + h)});
        d.push_back({Verb::line, {}, {}, P(x, y + h)});
        d.push_back({Verb::close, {}, {}, P(x, y)});
        return;
    }
    double kx = rx * kappa, ky = ry * kappa;
    d.push_back({Verb::move, {}, {}, P(x + rx, y)});
    d.push_back({Verb::line, {}, {}, P(x + w - rx, y)});
    d.push_back({Verb::cubic, P(x + w - rx + kx, y), P(x + w, y + ry - ky), P(x + w, y + ry)});
    d.push_back({Verb::line, {}, {}, P(x + w, y + h - ry)});
    d.push_back({Verb::cubic, P(x + w, y + h - ry + ky), P(x + w - rx + kx, y + h), P(x + w - rx, y + h)});
    d.push_back({Verb::line, {}, {}, P(x + rx, y + h)});
    d.push_back({Verb::cubic, P(x + rx - kx, y + h), P(x, y + h - ry + ky), P(x, y + h - ry)});
    d.push_back({Verb::line, {}, {}, P(x, y + ry)});
    d.push_back({Verb::cubic, P(x, y + ry - ky), P(x + rx - kx, y), P(x + rx, y)});
    d.push_back({Verb::close, {}, {}, P(x + rx, y)});
}

// Decides whether an element takes part in rendering at all. The mere presence of
// requiredExtensions fails it, whatever the value. A systemLanguage list passes if one entry is
// "en" or starts with "en-", so "fr, en-GB" passes and an empty list doesn't.
bool conditions_hold(const XmlElement& e) {
    if (e.attr("requiredExtensions")) return false;
    if (auto langs = e.attr("systemLanguage")) {
        std::string_view list = *langs;
        bool any = false;
        std::size_t i = 0;
        // The bound is <= so that an empty list or an empty last entry is still visited. After the
        // last entry i becomes size + 1, which ends the loop.
        while (i <= list.size()) {
            auto comma = list.find(',', i);
            if (comma == std::string_view::npos) comma = list.size();
            std::string lang = lower(trim(list.substr(i, comma - i)));
            if (lang == "en" || lang.starts_with("en-")) any = true;
            i = comma + 1;
        }
        if (!any) return false;
    }
    return true;
}

// Walks the tree recursively for a single run. Style and transform travel down as arguments and
// nodes are appended to the `out` of the caller, while the members hold what spans the whole walk:
// the element count, the references being expanded, the first error and the bounds. The tree is
// held by reference and must outlive the resolver.
class Resolver {
public:
    // Needs the complete tree, because ids and style rules may come after the elements that use
    // them. One pass collects both before anything is rendered.
    explicit Resolver(const XmlTree& tree) : tree_(tree) {
        for (std::size_t i = 0; i < tree.elements.size(); ++i) {
            const auto& e = tree.elements[i];
            // When an id is repeated, the first element in document order keeps it.
            if (auto id = e.attr("id"); id && !ids_.contains(*id)) ids_.emplace(*id, std::int32_t(i));
            if (e.svg && e.local == "style") {
                auto type = e.attr("type");
                if (!type || trim(*type).empty() || lower(trim(*type)) == "text/css") sheet_.add(e.text);
            }
        }
        // The elements of the file count once up front; render and the reference code add to this
        // only for copies made through use and markers.
        count_ = tree.elements.size();
    }

    std::expected<Document, Error> run();

private:
    const XmlTree& tree_;
    StyleSheet sheet_;
    // Maps an id to its element's index in the tree.
    std::unordered_map<std::string, std::int32_t> ids_;
    std::size_t count_ = 0;
    // A stack of the use targets and markers being expanded now. Meeting one of them again means a
    // cycle. Each push needs its pop on every way out, or a later, harmless reference to the same
    // element would be taken for a cycle.
    std::vector<std::int32_t> uses_;
    std::optional<Error> error_;
    // In the root's outer coordinates, after the absolute transform; stays empty until a painted
    // path contributes a finite point.
    std::optional<Rect> bounds_;

    const XmlElement& el(std::int32_t i) const { return tree_.elements[static_cast<std::size_t>(i)]; }

    // Returns -1 for an unknown id, which callers must test before calling el.
    std::int32_t lookup(std::string_view id) const {
        auto it = ids_.find(std::string(id));
        return it == ids_.end() ? -1 : it->second;
    }

    // Gives nullopt for a missing attribute and for one that doesn't parse, so callers apply the
    // same default to both.
    std::optional<double> length_attr(const XmlElement& e, std::string_view name, Axis axis, const Viewport& vp) const {
        auto a = e.attr(name);
        return a ? parse_length(*a, axis, vp) : std::nullopt;
    }

    std::optional<Paint> parse_paint(std::string_view text) const;
    void apply(Computed& c, const Computed& parent, std::string_view name, std::string_view value,
               const Viewport& vp) const;
    Computed compute(std::int32_t index, const Computed& parent, const Viewport& vp) const;

    // Keeps the first error and ignores later ones. It doesn't unwind by itself: callers return
    // after it, and the loops over children and vertices stop once error_ is set.
    void fail(ErrorKind kind, std::string message = {}) {
        if (!error_) error_ = Error{kind, std::move(message)};
    }

    void render(std::int32_t index, const Computed& parent, const Transform& abs, const Viewport& vp,
                std::size_t depth, std::vector<Node>& out);
    void render_children(std::int32_t index, const Computed& style, const Transform& abs, const Viewport& vp,
                         std::size_t depth, std::vector<Node>& out);
    std::optional<PathData> shape_data(const XmlElement& e, const Viewport& vp) const;
    void add_path(Node& group, PathData data, const Computed& c, const Transform& abs);
    void render_markers(Node& group, const PathData& data, const Computed& c, const Transform& abs,
                        const Viewport& vp, std::size_t depth);
    void render_marker(Node& group, std::int32_t marker, Point at, double angle, double stroke_width,
                       const Transform& abs, const Viewport& vp, std::size_t depth);
};

// Returns nullopt for text that isn't a paint, which leaves the property unchanged; that differs
// from a Paint of kind none, which turns painting off.
std::optional<Paint> Resolver::parse_paint(std::string_view text) const {
    text = trim(text);
    std::string word = lower(text);
    if (word == "none") return Paint{};
    if (word == "currentcolor") return Paint{Paint::Kind::color, 1, true};
    // A url counts as a paint server only if its id belongs to a gradient or a pattern. Otherwise
    // the text after the url is tried, so "url(#gone) red" paints as an opaque colour, and without
    // a usable fallback nothing is painted.
    if (auto url = parse_url(text)) {
        auto target = lookup(url->first);
        if (target >= 0) {
            const auto& t = el(target);
            if (t.local == "linearGradient" || t.local == "radialGradient" || t.local == "pattern")
                return Paint{Paint::Kind::server, 1, false};
        }
        if (!url->second.empty()) {
            auto fallback = parse_paint(url->second);
            if (fallback && fallback->kind != Paint::Kind::server) return fallback;
        }
        return Paint{};
    }
    if (auto alpha = parse_color_alpha(text)) return Paint{Paint::Kind::color, *alpha, false};
    return std::nullopt;
}

// Sets one property on `c`. Most values that don't parse leave the field as it is, that is, at
// what compute inherited or reset.
void Resolver::apply(Computed& c, const Computed& parent, std::string_view name, std::string_view value,
                     const Viewport& vp) const {
    // The lowercase copy is for comparing keywords. Anything that may hold a url is parsed from
    // the untouched `value`, because ids are looked up with their case intact.
    std::string v = lower(trim(value));
    // For properties that inherit anyway this restores what compute already copied; it makes a
    // difference for opacity, display, clip-path and mask, which compute has reset.
    if (v == "inherit") {
        if (name == "fill") c.fill = parent.fill;
        else if (name == "fill-opacity") c.fill_opacity = parent.fill_opacity;
        else if (name == "fill-rule") c.fill_rule = parent.fill_rule;
        else if (name == "stroke") c.stroke = parent.stroke;
        else if (name == "stroke-width") c.stroke_width = parent.stroke_width;
        else if (name == "stroke-opacity") c.stroke_opacity = parent.stroke_opacity;
        else if (name == "stroke-linecap") c.cap = parent.cap;
        else if (name == "stroke-linejoin") c.join = parent.join;
        else if (name == "stroke-miterlimit") c.miter_limit = parent.miter_limit;
        else if (name == "stroke-dasharray") c.dasharray = parent.dasharray;
        else if (name == "stroke-dashoffset") c.dashoffset = parent.dashoffset;
        else if (name == "opacity") c.opacity = parent.opacity;
        else if (name == "display") c.display = parent.display;
        else if (name == "visibility") c.visible = parent.visible;
        else if (name == "clip-path") c.clip = parent.clip;
        else if (name == "mask") c.mask = parent.mask;
        else if (name == "color") c.color_alpha = parent.color_alpha;
        else if (name == "marker-start") c.marker_start = parent.marker_start;
        else if (name == "marker-mid") c.marker_mid = parent.marker_mid;
        else if (name == "marker-end") c.marker_end = parent.marker_end;
        return;
    }
    if (name == "fill" || name == "stroke") {
        if (auto p = parse_paint(value)) (name == "fill" ? c.fill : c.stroke) = *p;
    } else if (name == "fill-opacity" || name == "stroke-opacity" || name == "opacity") {
        if (auto o = parse_opacity(value))
            (name == "opacity" ? c.opacity : name == "fill-opacity" ? c.fill_opacity : c.stroke_opacity) = *o;
    } else if (name == "fill-rule") {
        if (v == "evenodd") c.fill_rule = FillRule::evenodd;
        else if (v == "nonzero") c.fill_rule = FillRule::nonzero;
    } else if (name == "stroke-width") {
        // Percentages are resolved against the viewport of the element that declares the width,
        // and descendants inherit the resulting number. Negative widths are ignored, while 0 is
        // kept and later means no stroke.
        if (auto w = parse_length(value, Axis::other, vp); w && *w >= 0) c.stroke_width = *w;
    } else if (name == "stroke-linecap") {
        if (v == "butt") c.cap = LineCap::butt;
        else if (v == "round") c.cap = LineCap::round;
        else if (v == "square") c.cap = LineCap::square;
    } else if (name == "stroke-linejoin") {
        if (v == "miter" || v == "miter-clip" || v == "arcs") c.join = LineJoin::miter;
        else if (v == "round") c.join = LineJoin::round;
        else if (v == "bevel") c.join = LineJoin::bevel;
    } else if (name == "stroke-miterlimit") {
        Scanner s{v};
        // A limit below 1 is ignored, as is a number with something after it.
        if (auto m = s.number(); m && s.done() && *m >= 1) c.miter_limit = *m;
    } else if (name == "stroke-dasharray") {
        if (v == "none") c.dasharray.clear();
        else if (auto list = parse_length_list(value, vp)) c.dasharray = *list;
    } else if (name == "stroke-dashoffset") {
        if (auto o = parse_length(value, Axis::other, vp)) c.dashoffset = *o;
    } else if (name == "display") {
        c.display = v != "none";
    } else if (name == "visibility") {
        if (v == "visible") c.visible = true;
        else if (v == "hidden" || v == "collapse") c.visible = false;
    } else if (name == "clip-path" || name == "mask") {
        // Only the presence of a clip or mask is recorded, not its shape. The reference has to
        // lead to an element of the matching kind; an unknown id counts as no clip or mask.
        bool on = false;
        if (auto url = parse_url(value)) {
            auto target = lookup(url->first);
            on = target >= 0 && el(target).local == (name == "mask" ? "mask" : "clipPath");
        }
        (name == "mask" ? c.mask : c.clip) = on;
    } else if (name == "color") {
        if (auto a = parse_color_alpha(value)) c.color_alpha = *a;
    } else if (name.starts_with("marker-")) {
        // "none" and a url that doesn't lead to a marker both clear an inherited marker. Any other
        // text returns early and keeps it.
        std::int32_t target = -1;
        if (auto url = parse_url(value)) {
            target = lookup(url->first);
            if (target >= 0 && el(target).local != "marker") target = -1;
        } else if (v != "none") {
            return;
        }
        (name == "marker-start" ? c.marker_start : name == "marker-mid" ? c.marker_mid : c.marker_end) = target;
    }
}

// Builds an element's style in three steps: copy the parent, collect the strongest declaration per
// property, then apply the winners. `vp` is the viewport that percentages in the declarations
// refer to.
Computed Resolver::compute(std::int32_t index, const Computed& parent, const Viewport& vp) const {
    Computed c = parent;
    c.opacity = 1;
    c.display = true;
    c.clip = c.mask = false;
    const XmlElement& e = el(index);
    // The winner per property: presentation attributes, then the sheet by specificity and order,
    // then the style attribute; important sheet rules, then important style declarations.
    struct Winner {
        std::string_view value;
        // Compared from left to right: the level first, then the three parts of the specificity,
        // then the rule's order. A style attribute at {2,0,0,0,0} therefore beats an ordinary #id
        // rule at {1,1,0,0,n}, while an important rule at level 3 beats both.
        std::array<int, 5> rank;
    };
    std::vector<std::pair<std::string_view, Winner>> winners;
    auto offer = [&](std::string_view name, std::string_view value, std::array<int, 5> rank) {
        if (!is_property(name)) return;
        for (auto& [n, w] : winners)
            if (n == name) {
                // On equal ranks the later offer wins, so the last of two `fill` declarations in
                // one style attribute counts.
                if (rank >= w.rank) w = {value, rank};
                return;
            }
        winners.push_back({name, {value, rank}});
    };
    // The `marker` shorthand (a property, never an attribute) sets all three.
    auto offer_declaration = [&](const Declaration& d, std::array<int, 5> rank) {
        if (d.name == "marker") {
            for (std::string_view part : {"marker-start", "marker-mid", "marker-end"}) offer(part, d.value, rank);
        } else {
            offer(d.name, d.value, rank);
        }
    };
    // Attributes have the lowest rank, so even a sheet rule with zero specificity overrides them.
    // Other attributes, such as `d` or `id`, are dropped by offer.
    for (const auto& a : e.attrs)
        if (a.name != "marker") offer(a.name, a.value, {0, 0, 0, 0, 0});
    if (!sheet_.empty())
        for (const auto& m : sheet_.matching(tree_, index)) {
            int level = m.declaration->important ? 3 : 1;
            offer_declaration(*m.declaration, {level, m.specificity[0], m.specificity[1], m.specificity[2], int(m.order)});
        }
    // Winners hold views rather than copies, so the parsed declarations stay in scope until both
    // passes below have read them.
    std::vector<Declaration> inline_style;
    if (auto style = e.attr("style")) inline_style = parse_declarations(*style);
    for (const auto& d : inline_style) offer_declaration(d, {d.important ? 4 : 2, 0, 0, 0, 0});
    // `color` first, so that currentColor anywhere in the element reads its own colour.
    for (auto& [n, w] : winners)
        if (n == "color") apply(c, parent, n, w.value, vp);
    for (auto& [n, w] : winners)
        if (n != "color") apply(c, parent, n, w.value, vp);
    return c;
}

// Turns a basic shape into path segments in the element's own coordinates. It returns nullopt for
// other elements and for shapes that draw nothing, such as a rect without a width, and render then
// adds no node.
std::optional<PathData> Resolver::shape_data(const XmlElement& e, const Viewport& vp) const {
    PathData d;
    // A missing or unreadable length becomes the fallback, 0 unless stated; for a width or radius
    // that leads to the checks that drop the shape.
    auto len = [&](std::string_view name, Axis axis, double fallback = 0) {
        return length_attr(e, name, axis, vp).value_or(fallback);
    };
    const std::string& n = e.local;
    if (n == "path") {
        auto a = e.attr("d");
        if (!a) return std::nullopt;
        d = parse_path_data(*a);
    } else if (n == "rect") {
        double w = len("width", Axis::x), h = len("height", Axis::y);
        if (!(w > 0) || !(h > 0)) return std::nullopt;
        auto rx = length_attr(e, "rx", Axis::x, vp), ry = length_attr(e, "ry", Axis::y, vp);
        if (rx && *rx < 0) rx.reset();
        if (ry && *ry < 0) ry.reset();
        // A missing radius takes the other one's value before both are limited to half the side. A
        // 10 × 40 rect with rx = 8 and no ry gets ry = 8, and then rx is cut to 5 while ry stays
        // 8.
        if (!rx) rx = ry;
        if (!ry) ry = rx;
        rect_path(d, len("x", Axis::x), len("y", Axis::y), w, h, std::min(rx.value_or(0), w / 2),
                  std::min(ry.value_or(0), h / 2));
    } else if (n == "circle") {
        double r = len("r", Axis::other);
        if (!(r > 0)) return std::nullopt;
        ellipse_path(d, len("cx", Axis::x), len("cy", Axis::y), r, r);
    } else if (n == "ellipse") {
        auto rx = length_attr(e, "rx", Axis::x, vp), ry = length_attr(e, "ry", Axis::y, vp);
        if (!rx) rx = ry;
        if (!ry) ry = rx;
        // After the two copies above, rx is empty only when both radii are missing, so testing it
        // alone also makes *ry valid to read.
        if (!rx || !(*rx > 0) || !(*ry > 0)) return std::nullopt;
        ellipse_path(d, len("cx", Axis::x), len("cy", Axis::y), *rx, *ry);
    } else if (n == "line") {
        d.push_back({Verb::move, {}, {}, {len("x1", Axis::x), len("y1", Axis::y)}});
        d.push_back({Verb::line, {}, {}, {len("x2", Axis::x), len("y2", Axis::y)}});
    } else if (n == "polyline" || n == "polygon") {
        auto a = e.attr("points");
        if (!a) return std::nullopt;
        auto nums = parse_numbers(*a);
        // Four numbers make two points, the least that can form a segment.
        if (nums.size() < 4) return std::nullopt;
        // Reads in pairs, and a trailing odd number is dropped: "0 0 10 0 5" gives the points
        // (0,0) and (10,0).
        for (std::size_t i = 0; i + 1 < nums.size(); i += 2)
            d.push_back({i == 0 ? Verb::move : Verb::line, {}, {}, {nums[i], nums[i + 1]}});
        if (n == "polygon") d.push_back({Verb::close, {}, {}, {nums[0], nums[1]}});
    } else
        return std::nullopt;
    // A single segment is at best a move, which has no extent.
    if (d.size() < 2) return std::nullopt;
    return d;
}

// Adds the path node to `group` and widens the document's bounds. The data stays in local
// coordinates with the transform beside it. A path with neither fill nor stroke is left out and
// doesn't affect the bounds, but a hidden one is kept, marked as not visible, and does.
void Resolver::add_path(Node& group, PathData data, const Computed& c, const Transform& abs) {
    Node path;
    path.kind = Node::Kind::path;
    path.visible = c.visible;
    path.transform = abs;
    // currentColor is settled here, from the colour of the element being painted and not of the
    // one that declared the paint.
    auto alpha = [&](const Paint& p) { return p.current_color ? c.color_alpha : p.alpha; };
    if (c.fill.kind != Paint::Kind::none) path.fill = Fill{c.fill_rule, c.fill_opacity * alpha(c.fill)};
    if (c.stroke.kind != Paint::Kind::none && c.stroke_width > 0) {
        Stroke s;
        s.style = {c.stroke_width, c.cap, c.join, c.miter_limit};
        s.opacity = c.stroke_opacity * alpha(c.stroke);
        s.dasharray = c.dasharray;
        s.dashoffset = c.dashoffset;
        path.stroke = std::move(s);
    }
    if (!path.fill && !path.stroke) return;
    for (const Segment& s : data) {
        if (s.verb == Verb::close) continue;
        // Non-finite points are skipped, since one of them could spoil the bounds of the whole
        // document.
        auto extend = [&](Point p) {
            Point q = abs.apply(p);
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) return;
            if (!bounds_) bounds_ = Rect{q.x, q.y, q.x, q.y};
            bounds_->x0 = std::min(bounds_->x0, q.x), bounds_->y0 = std::min(bounds_->y0, q.y);
            bounds_->x1 = std::max(bounds_->x1, q.x), bounds_->y1 = std::max(bounds_->y1, q.y);
        };
        extend(s.p);
        // A curve stays within the hull of its end and control points, so including the controls
        // gives a box that contains it but may be too large. For (0,0), (50,100), (100,0) the box
        // reaches y = 100 although the curve peaks at 50. Stroke width isn't added.
        if (s.verb == Verb::quad || s.verb == Verb::cubic) extend(s.c1);
        if (s.verb == Verb::cubic) extend(s.c2);
    }
    path.data = std::move(data);
    group.children.push_back(std::move(path));
}

void Resolver::render_children(std::int32_t index, const Computed& style, const Transform& abs,
                               const Viewport& vp, std::size_t depth, std::vector<Node>& out) {
    for (auto child : el(index).children) {
        // A failure deep inside a child stops its remaining siblings too.
        if (error_) return;
        render(child, style, abs, vp, depth + 1, out);
    }
}

// Handles one element and, through render_children, its subtree. Whatever it draws is wrapped in
// one group that carries the element's opacity, clip and mask, and is appended to `out`; the
// transform isn't stored on the group but multiplied into `abs` for the leaves.
void Resolver::render(std::int32_t index, const Computed& parent, const Transform& parent_abs, const Viewport& vp,
                      std::size_t depth, std::vector<Node>& out) {
    const XmlElement& e = el(index);
    if (!e.svg || !conditions_hold(e)) return;
    const std::string& n = e.local;
    static constexpr std::string_view rendered[] = {"g", "a", "svg", "switch", "use", "path", "rect", "circle",
                                                    "ellipse", "line", "polyline", "polygon", "text", "image"};
    // Elements such as defs, symbol, marker and gradients stop here together with their content,
    // so they are reached only by reference.
    if (std::find(std::begin(rendered), std::end(rendered), n) == std::end(rendered)) return;
    if (depth > max_svg_depth) {
        fail(ErrorKind::other, fmt::format("elements are nested more than {} levels deep", max_svg_depth));
        return;
    }
    // Counts only inside an expansion, as the constructor has already counted the file's own
    // elements. Without this limit, a few levels of groups that each use the previous one several
    // times would grow exponentially with no cycle to detect.
    if (!uses_.empty() && ++count_ > max_svg_elements) {
        fail(ErrorKind::too_many_elements);
        return;
    }
    Computed c = compute(index, parent, vp);
    if (!c.display) return;

    Transform abs = parent_abs;
    // A list that doesn't parse is ignored and the parent's transform stays. The order matters:
    // the element's own transform acts on its coordinates first, the parent's after it.
    if (n != "svg")
        if (auto t = e.attr("transform"))
            if (auto parsed = parse_transform(*t)) abs = parent_abs.after(*parsed);

    Node group;
    group.opacity = c.opacity;
    group.clip_path = c.clip;
    group.mask = c.mask;

    // Text and images become leaves that record only their kind and position; no content is read.
    if (n == "text" || n == "image") {
        Node leaf;
        leaf.kind = n == "text" ? Node::Kind::text : Node::Kind::image;
        leaf.transform = abs;
        group.children.push_back(std::move(leaf));
    } else if (n == "g" || n == "a") {
        render_children(index, c, abs, vp, depth, group.children);
    } else if (n == "switch") {
        // Renders the first child that passes its conditions and is of a kind that can be drawn.
        // The break comes even if that child then yields nothing, for instance through display
        // none.
        for (auto child : e.children) {
            const auto& ce = el(child);
            if (!ce.svg || !conditions_hold(ce)) continue;
            if (std::find(std::begin(rendered), std::end(rendered), ce.local) == std::end(rendered)) continue;
            render(child, c, abs, vp, depth + 1, group.children);
            break;
        }
    } else if (n == "svg") {
        // A nested viewport: x, y, width and height, with the viewBox inside it.
        double x = length_attr(e, "x", Axis::x, vp).value_or(0), y = length_attr(e, "y", Axis::y, vp).value_or(0);
        // A missing width or height means the full size of the surrounding viewport.
        double w = length_attr(e, "width", Axis::x, vp).value_or(vp.width);
        double h = length_attr(e, "height", Axis::y, vp).value_or(vp.height);
        if (!(w > 0) || !(h > 0)) return;
        Transform inner{1, 0, 0, 1, x, y};
        Viewport next{w, h};
        if (auto vb = parse_view_box(e)) {
            inner = inner.after(view_box_transform(*vb, e.attr("preserveAspectRatio"), w, h));
            // Inside a viewBox, percentages refer to the box and not to the outer size. With width
            // 200 and a viewBox 20 wide, a child's width of 50% is 10 units, drawn 100 wide.
            next = {vb->w, vb->h};
        }
        render_children(index, c, abs.after(inner), next, depth, group.children);
    } else if (n == "use") {
        auto href = e.attr("href");
        // Only references within the same document are followed; others draw nothing and aren't an
        // error.
        if (!href || href->empty() || (*href)[0] != '#') return;
        auto target = lookup(std::string_view(*href).substr(1));
        if (target < 0) return;
        // Catches a use of itself and longer loops, where a target being expanded is reached
        // again. Siblings may share a target, because it is popped between them.
        if (std::find(uses_.begin(), uses_.end(), target) != uses_.end() || target == index) {
            fail(ErrorKind::too_many_elements);
            return;
        }
        // A use inside the element it refers to is a cycle too.
        for (auto up = el(index).parent; up >= 0; up = el(up).parent)
            if (up == target) {
                fail(ErrorKind::too_many_elements);
                return;
            }
        double x = length_attr(e, "x", Axis::x, vp).value_or(0), y = length_attr(e, "y", Axis::y, vp).value_or(0);
        // The x and y shift applies inside the use's own transform, so a scale on the use scales
        // the shift as well.
        Transform moved = abs.after(Transform{1, 0, 0, 1, x, y});
        const XmlElement& t = el(target);
        uses_.push_back(target);
        // These targets are expanded here because they need a size from the use. render would skip
        // a symbol outright and would read an svg's size from its own attributes.
        if (t.svg && (t.local == "symbol" || t.local == "svg")) {
            // The target doesn't pass through render on this branch, so it has to be counted by
            // hand.
            if (++count_ > max_svg_elements) {
                fail(ErrorKind::too_many_elements);
                uses_.pop_back();
                return;
            }
            // The target inherits from the use and not from its own parent, so a fill on the use
            // reaches content that sets none.
            Computed tc = compute(target, c, vp);
            if (tc.display) {
                // The use's width wins, then the target's own, then the full viewport; the height
                // follows the same order.
                double w = length_attr(e, "width", Axis::x, vp)
                               .value_or(length_attr(t, "width", Axis::x, vp).value_or(vp.width));
                double h = length_attr(e, "height", Axis::y, vp)
                               .value_or(length_attr(t, "height", Axis::y, vp).value_or(vp.height));
                if (w > 0 && h > 0) {
                    Transform inner;
                    if (t.local == "svg")
                        inner = Transform{1, 0, 0, 1, length_attr(t, "x", Axis::x, vp).value_or(0),
                                          length_attr(t, "y", Axis::y, vp).value_or(0)};
                    Viewport next{w, h};
                    if (auto vb = parse_view_box(t)) {
                        inner = inner.after(view_box_transform(*vb, t.attr("preserveAspectRatio"), w, h));
                        next = {vb->w, vb->h};
                    }
                    // A second group holds the target's own opacity, clip and mask, so that they
                    // combine with those of the use instead of replacing them.
                    Node inner_group;
                    inner_group.opacity = tc.opacity;
                    inner_group.clip_path = tc.clip;
                    inner_group.mask = tc.mask;
                    render_children(target, tc, moved.after(inner), next, depth + 1, inner_group.children);
                    group.children.push_back(std::move(inner_group));
                }
            }
        } else {
            render(target, c, moved, vp, depth + 1, group.children);
        }
        uses_.pop_back();
    } else if (auto data = shape_data(e, vp)) {
        const bool markable = n == "path" || n == "line" || n == "polyline" || n == "polygon";
        // A copy is taken only when markers will be drawn, because the data is moved into add_path
        // on the next line. An empty copy stands for no markers; shape_data doesn't return empty
        // data, so the two can't be confused.
        PathData kept = markable && (c.marker_start >= 0 || c.marker_mid >= 0 || c.marker_end >= 0) ? *data : PathData{};
        add_path(group, std::move(*data), c, abs);
        if (!kept.empty()) render_markers(group, kept, c, abs, vp, depth);
    }
    // Elements that drew nothing leave no empty group behind.
    if (!group.children.empty()) out.push_back(std::move(group));
}

namespace {

// In radians; with y pointing down, positive angles turn clockwise on screen.
double direction(Point from, Point to) { return std::atan2(to.y - from.y, to.x - from.x); }

bool same(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// The bisector of an incoming and an outgoing direction.
double bisect(double in, double out) {
    // The plain mean points the wrong way when the two angles lie on either side of the ±180°
    // seam. For 170° and -170° the mean is 0°, but they differ by 340°, so half a turn is added
    // and the result is 180°.
    double a = (in + out) / 2;
    if (std::abs(out - in) > std::numbers::pi) a += std::numbers::pi;
    return a;
}

struct Vertex {
    Point at;
    // Empty when no segment arrives or leaves there, or when that segment has no length and so no
    // direction.
    std::optional<double> in, out;
};

// The path's vertices with the directions of the segments arriving and leaving.
std::vector<Vertex> vertices_of(const PathData& data) {
    std::vector<Vertex> out;
    Point current{}, start{};
    std::size_t start_index = 0;
    for (const Segment& s : data) {
        // Sets the outgoing direction of the previous vertex and adds a vertex at `p`. It must
        // read `current` before replacing it, since that is still the segment's start.
        auto arrive = [&](Point p, Point before_end, Point first_control) {
            if (!out.empty()) {
                // A control point lying on the segment's start gives no direction, so the next
                // distinct point is tried: the other control, then the end. The incoming direction
                // below does the same from the far end.
                Point leaving = same(first_control, current) ? (same(before_end, current) ? p : before_end) : first_control;
                if (!same(leaving, current)) out.back().out = direction(current, leaving);
            }
            Point coming = same(before_end, p) ? (same(first_control, p) ? current : first_control) : before_end;
            Vertex v{p, {}, {}};
            if (!same(coming, p)) v.in = direction(coming, p);
            out.push_back(v);
            current = p;
        };
        switch (s.verb) {
        case Verb::move:
            out.push_back({s.p, {}, {}});
            current = start = s.p;
            start_index = out.size() - 1;
            break;
        case Verb::line: arrive(s.p, current, s.p); break;
        case Verb::quad: arrive(s.p, s.c1, s.c1); break;
        case Verb::cubic: arrive(s.p, s.c2, s.c1); break;
        case Verb::close:
            // Closing counts as a straight line and adds a vertex, so a square written as a move,
            // three lines and a close has five vertices, the first and last at the same point.
            arrive(start, current, start);
            // A closed subpath leaves its start in the direction of its first segment.
            if (start_index < out.size() && out[start_index].out) out.back().out = out[start_index].out;
            // Gives the start the closing line's direction, so the markers at both ends of the
            // loop turn alike. For a square from (0,0) through (10,0), (10,10), (0,10), arriving
            // is -90° and leaving 0°, so both point to -45°.
            if (start_index < out.size() && out.back().in) out[start_index].in = out.back().in;
            break;
        }
    }
    return out;
}

}  // namespace

// Places one marker per vertex into the same group as the path and after it, so that they are
// drawn on top and share its opacity, clip and mask.
void Resolver::render_markers(Node& group, const PathData& data, const Computed& c, const Transform& abs,
                              const Viewport& vp, std::size_t depth) {
    auto vertices = vertices_of(data);
    if (vertices.empty()) return;
    auto angle = [](const Vertex& v) {
        if (v.in && v.out) return bisect(*v.in, *v.out);
        // An end vertex has one direction at most and uses it as it is; a vertex with none is left
        // unrotated.
        return v.out ? *v.out : v.in ? *v.in : 0.0;
    };
    for (std::size_t i = 0; i < vertices.size() && !error_; ++i) {
        // First and last refer to the whole path and not to each subpath, so the start of a second
        // subpath takes the mid marker.
        std::int32_t marker = i == 0 ? c.marker_start : i + 1 == vertices.size() ? c.marker_end : c.marker_mid;
        if (marker < 0) continue;
        double a = angle(vertices[i]);
        // auto-start-reverse turns the start marker round.
        if (i == 0) {
            auto orient = el(marker).attr("orient");
            if (orient && trim(*orient) == "auto-start-reverse") a += std::numbers::pi;
        }
        render_marker(group, marker, vertices[i].at, a, c.stroke_width, abs, vp, depth);
    }
}

// Draws the marker's content at `at`. The angle is used only if the marker asks for automatic
// orientation, and `stroke_width` only if its units follow the stroke.
void Resolver::render_marker(Node& group, std::int32_t marker, Point at, double angle, double stroke_width,
                             const Transform& abs, const Viewport& vp, std::size_t depth) {
    // A marker whose content leads back to itself would recurse without end.
    if (std::find(uses_.begin(), uses_.end(), marker) != uses_.end()) {
        fail(ErrorKind::too_many_elements);
        return;
    }
    const XmlElement& m = el(marker);
    double w = length_attr(m, "markerWidth", Axis::x, vp).value_or(3);
    double h = length_attr(m, "markerHeight", Axis::y, vp).value_or(3);
    if (!(w > 0) || !(h > 0)) return;
    double rotation = 0;
    if (auto orient = m.attr("orient")) {
        std::string o = lower(trim(*orient));
        if (o == "auto" || o == "auto-start-reverse") rotation = angle;
        else {
            // A fixed angle, in degrees when the unit is missing or unknown: "0.25turn", "100grad"
            // and "90" all give a quarter turn. Text that doesn't start with a number leaves the
            // marker unrotated.
            Scanner s{o};
            if (auto deg = s.number()) {
                std::string unit(s.text.substr(s.at));
                rotation = unit == "rad" ? *deg : unit == "grad" ? *deg * std::numbers::pi / 200
                           : unit == "turn" ? *deg * 2 * std::numbers::pi : *deg * std::numbers::pi / 180;
            }
        }
    }
    double scale = 1;
    auto units = m.attr("markerUnits");
    // By default the marker grows with the line, so a size of 3 on a stroke of width 2 comes out 6
    // wide.
    if (!units || trim(*units) != "userSpaceOnUse") scale = stroke_width;
    Transform box;
    Viewport next{w, h};
    if (auto vb = parse_view_box(m)) {
        box = view_box_transform(*vb, m.attr("preserveAspectRatio"), w, h);
        next = {vb->w, vb->h};
    }
    // The reference point is given in viewBox units, so it is taken through the box transform
    // first. With a 10 × 10 viewBox in a 3 × 3 marker, refX 10 and refY 5 become (3, 1.5).
    Point ref = box.apply({length_attr(m, "refX", Axis::x, next).value_or(0), length_attr(m, "refY", Axis::y, next).value_or(0)});
    double cr = std::cos(rotation), sr = std::sin(rotation);
    // Read from the bottom up, in the order in which points pass through: fit the viewBox, bring
    // the reference point to the origin, scale, rotate, move to the vertex, then the path's own
    // transform. Scaling and rotating before the reference is at the origin would pull it away
    // from the vertex.
    Transform place = abs.after(Transform{1, 0, 0, 1, at.x, at.y})
                          .after(Transform{cr, sr, -sr, cr, 0, 0})
                          .after(Transform{scale, 0, 0, scale, 0, 0})
                          .after(Transform{1, 0, 0, 1, -ref.x, -ref.y})
                          .after(box);
    uses_.push_back(marker);
    // Counted by hand, as the marker element itself doesn't go through render. The failing branch
    // falls through to the pop below.
    if (++count_ > max_svg_elements) {
        fail(ErrorKind::too_many_elements);
    } else {
        // Marker content inherits from the marker element, not from the path.
        Computed initial;
        Computed style = compute(marker, initial, next);
        Node inner;
        render_children(marker, style, place, next, depth + 1, inner.children);
        if (!inner.children.empty()) group.children.push_back(std::move(inner));
    }
    uses_.pop_back();
}

// Settles the size first, then the root's style, and walks the tree from the root's children.
// Expects at least one element, with the root at index 0.
std::expected<Document, Error> Resolver::run() {
    const XmlElement& root = el(0);
    if (!root.svg || root.local != "svg") return std::unexpected(Error{ErrorKind::other, "the root element isn't <svg>"});
    auto vb = parse_view_box(root);
    // Works out one side of the document. A missing or blank attribute takes the viewBox's side,
    // and a percentage is a share of it: 50% with a viewBox 200 wide gives 100. Without a viewBox
    // neither has anything to refer to, and the document has no valid size.
    auto size = [&](std::string_view name, Axis axis) -> std::optional<double> {
        auto a = root.attr(name);
        double from_box = vb ? (axis == Axis::x ? vb->w : vb->h) : 0;
        if (!a || trim(*a).empty()) return vb ? std::optional(from_box) : std::nullopt;
        std::string_view text = trim(*a);
        if (text.ends_with('%')) {
            if (!vb) return std::nullopt;
            return parse_length(text, axis, Viewport{vb->w, vb->h});
        }
        return parse_length(text, axis, {});
    };
    auto w = size("width", Axis::x), h = size("height", Axis::y);
    if (!w || !h || !(*w > 0) || !(*h > 0) || !std::isfinite(*w) || !std::isfinite(*h))
        return std::unexpected(Error{ErrorKind::no_valid_size, {}});
    Transform abs;
    Viewport vp{*w, *h};
    if (vb) {
        abs = view_box_transform(*vb, root.attr("preserveAspectRatio"), *w, *h);
        // As for nested viewports, lengths inside are measured in viewBox units from here on.
        vp = {vb->w, vb->h};
    }
    Document doc;
    doc.width = *w;
    doc.height = *h;
    Computed initial;
    Computed c = compute(0, initial, vp);
    // A root with display none still gives a document with its size, but an empty and fully
    // transparent one.
    doc.root.opacity = c.display ? c.opacity : 0;
    doc.root.clip_path = c.clip;
    doc.root.mask = c.mask;
    if (c.display) render_children(0, c, abs, vp, 0, doc.root.children);
    // The walk returns nothing, so failures show up only here, and a partly built document is
    // dropped.
    if (error_) return std::unexpected(*error_);
    doc.content_bounds = bounds_;
    // These flags come from the parsed tree and not from the nodes that were rendered.
    doc.has_text = tree_.has_text;
    doc.has_image = tree_.has_image;
    return doc;
}

}  // namespace

// Parses with the same element and depth limits that the resolver applies to expanded references,
// and keeps "too many elements" apart from other parse errors so that callers can tell them from
// each other.
std::expected<Document, Error> resolve(std::string_view text) {
    auto tree = parse_xml(text, max_svg_elements, max_svg_depth);
    if (!tree) {
        if (tree.error().too_many) return std::unexpected(Error{ErrorKind::too_many_elements, {}});
        return std::unexpected(Error{ErrorKind::other, tree.error().message});
    }
    // The resolver refers to `tree`, which lives until this function returns, so the walk has to
    // finish here.
    return Resolver(*tree).run();
}

}  // namespace tl::formats::svg

// Value grammars, transform lists and path data.
#include "values.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tl-formats/svg_tree.hpp"

namespace tl::formats::svg::detail {

// Turns SVG attribute text into numbers, lengths, alphas, references, matrices and path segments.
// A Scanner holds the text and a position, and the number, transform and path loops advance it
// until the text is done or something fails to parse. Bad input is treated in two ways: length
// lists, colours, references and transforms give nothing at all, while parse_numbers and
// parse_path_data keep what came before the error. Path commands leave here in absolute
// coordinates, with arcs already turned into cubics or lines.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The result is a view into the caller's characters and lives only as long as they do.
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Only ASCII letters change and the length stays the same, so UTF-8 bytes pass through intact.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

void Scanner::skip_space() {
    while (!done() && is_space(text[at])) ++at;
}

// Takes at most one comma: in "1,,2" the second one stays, and the next number() fails on it.
void Scanner::skip_space_comma() {
    skip_space();
    if (peek() == ',') {
        ++at;
        skip_space();
    }
}

// Walks the grammar by hand and gives strtod only the accepted stretch, so its extra forms don't
// get in: "inf" fails, and "0x10" reads as 0 with "x10" left over. On failure the position doesn't
// move.
std::optional<double> Scanner::number() {
    std::size_t start = at, i = at;
    auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "+" and "." are
    // not.
    std::size_t digits = 0;
    while (digit(i)) ++i, ++digits;
    // A second point ends the number, so "1.5.5" reads as 1.5 and then .5.
    if (i < text.size() && text[i] == '.' && digit(i + 1)) {
        ++i;
        while (digit(i)) ++i, ++digits;
    } else if (i < text.size() && text[i] == '.' && digits > 0) {
        ++i;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // Looks ahead with j and takes the exponent only if a digit follows; otherwise "2em" would
        // lose the "e" of its unit.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (digit(j)) {
            while (digit(j)) ++j;
            i = j;
        }
    }
    // strtod needs a terminating null, which a view doesn't promise.
    std::string word(text.substr(start, i - start));
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    at = i;
    return v;
}

// Reads one character, not a number: in "0110" the flags are 0 and 1, and 10 is left as the x
// coordinate.
std::optional<bool> Scanner::flag() {
    skip_space_comma();
    if (peek() == '0' || peek() == '1') return text[at++] == '1';
    return std::nullopt;
}

// All that follows the number must be exactly a known unit, in either case. "10 px" fails, since
// the space becomes part of the unit.
std::optional<double> parse_length(std::string_view text, Axis axis, const Viewport& vp) {
    Scanner s{trim(text)};
    auto v = s.number();
    if (!v) return std::nullopt;
    std::string unit = lower(s.text.substr(s.at));
    // Pixels per unit at 96 to the inch, so 72pt gives 96. The em and ex factors are fixed and
    // take no account of a font size.
    double k;
    if (unit.empty() || unit == "px") k = 1;
    else if (unit == "pt") k = 4.0 / 3;
    else if (unit == "pc") k = 16;
    else if (unit == "mm") k = 96 / 25.4;
    else if (unit == "cm") k = 96 / 2.54;
    else if (unit == "in") k = 96;
    else if (unit == "em") k = 16;
    else if (unit == "ex") k = 8;
    else if (unit == "%") {
        // For lengths tied to neither axis the base is the diagonal divided by the root of two: a
        // 300 by 400 viewport gives about 353.6, so 10% is about 35.4.
        double base = axis == Axis::x   ? vp.width
                      : axis == Axis::y ? vp.height
                                        : std::sqrt((vp.width * vp.width + vp.height * vp.height) / 2);
        return *v / 100 * base;
    } else
        return std::nullopt;
    return *v * k;
}

// One bad item refuses the whole list, while empty text gives an empty list. Unlike
// skip_space_comma, a run of commas counts as a single separator.
std::optional<std::vector<double>> parse_length_list(std::string_view text, const Viewport& vp) {
    std::vector<double> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (is_space(text[i]) || text[i] == ',')) ++i;
        std::size_t j = i;
        while (j < text.size() && !is_space(text[j]) && text[j] != ',') ++j;
        if (j == i) break;
        auto v = parse_length(text.substr(i, j - i), Axis::other, vp);
        if (!v) return std::nullopt;
        out.push_back(*v);
        i = j;
    }
    return out;
}

std::vector<double> parse_numbers(std::string_view text) {
    std::vector<double> out;
    Scanner s{text};
    s.skip_space();
    while (!s.done()) {
        auto v = s.number();
        // Stops without an error, so "1 2 x 3" gives 1 and 2.
        if (!v) break;
        out.push_back(*v);
        s.skip_space_comma();
    }
    return out;
}

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Checks only as much as the alpha needs. A word made of letters alone counts as an opaque colour
// without being looked up, so "none" gives 1 too.
std::optional<double> parse_color_alpha(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    if (text[0] == '#') {
        auto body = text.substr(1);
        // Checking every digit first keeps the -1 of hex() out of the sums below.
        for (char c : body)
            if (hex(c) < 0) return std::nullopt;
        if (body.size() == 3 || body.size() == 6) return 1.0;
        // A single digit stands for itself doubled: 8 becomes 8 * 17 = 136, which is 0x88, so the
        // alpha is about 0.53.
        if (body.size() == 4) return hex(body[3]) * 17 / 255.0;
        if (body.size() == 8) return (hex(body[6]) * 16 + hex(body[7])) / 255.0;
        return std::nullopt;
    }
    std::string word = lower(text);
    auto paren = word.find('(');
    if (paren == std::string::npos) {
        for (char c : word)
            if (!(c >= 'a' && c <= 'z')) return std::nullopt;
        return word == "transparent" ? 0.0 : 1.0;
    }
    std::string name = std::string(trim(std::string_view(word).substr(0, paren)));
    if (name != "rgb" && name != "rgba" && name != "hsl" && name != "hsla") return std::nullopt;
    if (word.back() != ')') return std::nullopt;
    // Drops both brackets. The "(" was found and the last character is ")", so the length can't
    // wrap below zero.
    std::string_view inner = std::string_view(word).substr(paren + 1, word.size() - paren - 2);
    // Components separated by commas, spaces or a slash before the alpha.
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < inner.size()) {
        while (i < inner.size() && (is_space(inner[i]) || inner[i] == ',' || inner[i] == '/')) ++i;
        std::size_t j = i;
        while (j < inner.size() && !is_space(inner[j]) && inner[j] != ',' && inner[j] != '/') ++j;
        if (j > i) parts.push_back(inner.substr(i, j - i));
        i = j;
    }
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    // Each component only has to start with a number, which lets "50%" and "120deg" through.
    for (auto part : parts) {
        Scanner s{part};
        if (!s.number()) return std::nullopt;
    }
    if (parts.size() == 3) return 1.0;
    Scanner s{parts[3]};
    // The loop above has shown that this part starts with a number, so the optional holds a value.
    // "50%" gives 0.5 and "1.5" is clamped to 1.
    double a = *s.number();
    if (s.peek() == '%') a /= 100;
    return std::clamp(a, 0.0, 1.0);
}

// The id is a copy, but the rest is a view into the caller's text. Only references within the
// document pass: "url(a.svg#b)" gives nothing, and "url(#)" gives an empty id.
std::optional<std::pair<std::string, std::string_view>> parse_url(std::string_view text) {
    text = trim(text);
    if (text.size() < 5 || lower(text.substr(0, 4)) != "url(") return std::nullopt;
    auto close = text.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = trim(text.substr(4, close - 4));
    if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') && inner.back() == inner.front())
        inner = inner.substr(1, inner.size() - 2);
    if (inner.empty() || inner.front() != '#') return std::nullopt;
    return std::pair{std::string(inner.substr(1)), trim(text.substr(close + 1))};
}

}  // namespace tl::formats::svg::detail

namespace tl::formats::svg {

using namespace detail;

// Multiplies the list from left to right, so the last transform written acts on a point first:
// "translate(10) scale(2)" takes x = 1 to 12. An unknown name or a wrong number of arguments
// refuses the whole list.
std::optional<Transform> parse_transform(std::string_view text) {
    Transform total;
    Scanner s{text};
    s.skip_space();
    while (!s.done()) {
        std::size_t start = s.at;
        while (!s.done() && ((s.peek() >= 'a' && s.peek() <= 'z') || (s.peek() >= 'A' && s.peek() <= 'Z'))) ++s.at;
        std::string name(s.text.substr(start, s.at - start));
        s.skip_space();
        if (s.peek() != '(') return std::nullopt;
        ++s.at;
        std::vector<double> args;
        s.skip_space();
        while (!s.done() && s.peek() != ')') {
            auto v = s.number();
            if (!v) return std::nullopt;
            args.push_back(*v);
            s.skip_space_comma();
        }
        if (s.peek() != ')') return std::nullopt;
        ++s.at;
        Transform t;
        const double deg = std::numbers::pi / 180;
        auto n = args.size();
        if (name == "matrix" && n == 6) t = {args[0], args[1], args[2], args[3], args[4], args[5]};
        else if (name == "translate" && (n == 1 || n == 2)) t.tx = args[0], t.ty = n == 2 ? args[1] : 0;
        else if (name == "scale" && (n == 1 || n == 2)) t.sx = args[0], t.sy = n == 2 ? args[1] : args[0];
        else if (name == "rotate" && (n == 1 || n == 3)) {
            double c = std::cos(args[0] * deg), si = std::sin(args[0] * deg);
            Transform r{c, si, -si, c, 0, 0};
            if (n == 3) {
                // Moves the centre to the origin, turns, and moves back. With "rotate(90 10 0)"
                // the point (20, 0) goes to (10, 0), then (0, 10), then (10, 10).
                Transform to{1, 0, 0, 1, args[1], args[2]}, back{1, 0, 0, 1, -args[1], -args[2]};
                t = to.after(r.after(back));
            } else
                t = r;
        } else if (name == "skewX" && n == 1) t.kx = std::tan(args[0] * deg);
        else if (name == "skewY" && n == 1) t.ky = std::tan(args[0] * deg);
        else
            return std::nullopt;
        total = total.after(t);
        s.skip_space_comma();
    }
    return total;
}

namespace {

// An elliptical arc as cubic segments (the endpoint-to-centre conversion of SVG's notes).
void arc_to(PathData& out, Point p0, double rx, double ry, double angle, bool large, bool sweep, Point p) {
    if (p0 == p) return;
    rx = std::abs(rx), ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        out.push_back({Verb::line, {}, {}, p});
        return;
    }
    double phi = angle * std::numbers::pi / 180, c = std::cos(phi), s = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes on the next line so that the radii apply
    // to x1 and y1 directly.
    double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
    double x1 = c * dx + s * dy, y1 = -s * dx + c * dy;
    // Above 1 the radii are too small to span both ends and are scaled up until they just do:
    // radii of 1 for ends 10 apart give 25, so both become 5.
    double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
    double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After that scaling, rounding can leave num slightly below zero, and its root would be NaN.
    double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Two centres fit the same ends and radii; the flags choose between them through this sign.
    if (large == sweep) k = -k;
    double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
    double cx = c * cx1 - s * cy1 + (p0.x + p.x) / 2, cy = s * cx1 + c * cy1 + (p0.y + p.y) / 2;
    auto ang = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    double t1 = ang(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double dt = ang((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // The angle comes out between minus and plus half a turn, so a full turn is added or taken
    // where its sign disagrees with sweep: -90 degrees with sweep set becomes 270.
    if (!sweep && dt > 0) dt -= 2 * std::numbers::pi;
    if (sweep && dt < 0) dt += 2 * std::numbers::pi;
    // An end beyond the doubles, or radii whose squares overflow, leave no centre to turn about:
    // the arc is drawn as its chord, and an end that isn't finite is refused later with the rest.
    if (!std::isfinite(dt) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(t1)) {
        out.push_back({Verb::line, {}, {}, p});
        return;
    }
    // Each piece covers at most a quarter turn. The small subtraction keeps a half turn with a
    // rounding error at 2 pieces, not 3.
    int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(dt) / (std::numbers::pi / 2) - 1e-9)));
    // The factor that fits a cubic's handles to the arc, about 0.552 for a quarter turn. It takes
    // the sign of step, so backward arcs need no special case.
    double step = dt / pieces, alpha = 4.0 / 3 * std::tan(step / 4);
    auto at = [&](double t) {
        double x = rx * std::cos(t), y = ry * std::sin(t);
        return Point{c * x - s * y + cx, s * x + c * y + cy};
    };
    auto deriv = [&](double t) {
        double x = -rx * std::sin(t), y = ry * std::cos(t);
        return Point{c * x - s * y, s * x + c * y};
    };
    double t = t1;
    for (int i = 0; i < pieces; ++i) {
        double u = t + step;
        Point a = at(t), b = at(u), da = deriv(t), db = deriv(u);
        // The last piece ends on p itself, because the caller goes on from p and a rounded end
        // would leave a gap.
        Point end = i + 1 == pieces ? p : b;
        out.push_back({Verb::cubic, {a.x + alpha * da.x, a.y + alpha * da.y},
                       {b.x - alpha * db.x, b.y - alpha * db.y}, end});
        t = u;
    }
}

}  // namespace

PathData parse_path_data(std::string_view text) {
    PathData out;
    Scanner s{text};
    // last_control serves both cubics and quads; `previous` tells whether it belongs to the kind
    // now being read.
    Point current{}, start{}, last_control{};
    char previous = 0, command = 0;
    bool have_move = false;
    s.skip_space();
    while (!s.done()) {
        char c = s.peek();
        bool is_command = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (is_command) {
            command = c;
            ++s.at;
        } else if (command == 0 || command == 'z' || command == 'Z') {
            break;  // numbers with no command to repeat
        } else if (command == 'm') {
            // Further pairs after a move are lines: "m 1 1 2 2" is a move and then a relative
            // line.
            command = 'l';
        } else if (command == 'M') {
            command = 'L';
        }
        char upper = command >= 'a' ? char(command - 32) : command;
        bool rel = command >= 'a';
        // Nothing can be drawn before the first move, so such data gives an empty path.
        if (!have_move && upper != 'M') break;
        auto num = [&]() -> std::optional<double> {
            s.skip_space_comma();
            return s.number();
        };
        auto pt = [&]() -> std::optional<Point> {
            auto x = num();
            if (!x) return std::nullopt;
            auto y = num();
            if (!y) return std::nullopt;
            return rel ? Point{current.x + *x, current.y + *y} : Point{*x, *y};
        };
        bool ok = true;
        switch (upper) {
        case 'M': {
            auto p = pt();
            // This break leaves only the switch; the test of `ok` after it ends the loop. A
            // segment is added only once all its numbers are read, so "L 1" adds nothing.
            if (!(ok = bool(p))) break;
            out.push_back({Verb::move, {}, {}, *p});
            current = start = *p;
            have_move = true;
            break;
        }
        case 'L': {
            auto p = pt();
            if (!(ok = bool(p))) break;
            out.push_back({Verb::line, {}, {}, *p});
            current = *p;
            break;
        }
        case 'H':
        case 'V': {
            auto v = num();
            if (!(ok = bool(v))) break;
            Point p = current;
            (upper == 'H' ? p.x : p.y) = *v + (rel ? (upper == 'H' ? current.x : current.y) : 0);
            out.push_back({Verb::line, {}, {}, p});
            current = p;
            break;
        }
        case 'C':
        case 'S': {
            std::optional<Point> c1;
            if (upper == 'C') c1 = pt();
            else {
                // Mirrors the last control point about the current point: control (8, 2) and
                // current (10, 0) give (12, -2). After any other command the current point is
                // used.
                bool smooth = previous == 'C' || previous == 'S';
                c1 = smooth ? Point{2 * current.x - last_control.x, 2 * current.y - last_control.y} : current;
            }
            auto c2 = c1 ? pt() : std::nullopt;
            auto p = c2 ? pt() : std::nullopt;
            if (!(ok = bool(p))) break;
            out.push_back({Verb::cubic, *c1, *c2, *p});
            last_control = *c2;
            current = *p;
            break;
        }
        case 'Q':
        case 'T': {
            std::optional<Point> c1;
            if (upper == 'Q') c1 = pt();
            else {
                bool smooth = previous == 'Q' || previous == 'T';
                c1 = smooth ? Point{2 * current.x - last_control.x, 2 * current.y - last_control.y} : current;
            }
            auto p = c1 ? pt() : std::nullopt;
            if (!(ok = bool(p))) break;
            out.push_back({Verb::quad, *c1, {}, *p});
            // Stored for T as well, so a run of T commands mirrors each control point from the one
            // before.
            last_control = *c1;
            current = *p;
            break;
        }
        case 'A': {
            // Each value is read only if the one before it was, which keeps the order of the text
            // and stops at the first failure.
            auto rx = num(), ry = rx ? num() : std::nullopt, angle = ry ? num() : std::nullopt;
            auto large = angle ? s.flag() : std::nullopt;
            auto sweep = large ? s.flag() : std::nullopt;
            auto p = sweep ? pt() : std::nullopt;
            if (!(ok = bool(p))) break;
            arc_to(out, current, *rx, *ry, *angle, *large, *sweep, *p);
            current = *p;
            break;
        }
        case 'Z':
            // have_move stays set, so a drawing command straight after a close goes on from the
            // subpath's start.
            out.push_back({Verb::close, {}, {}, start});
            current = start;
            break;
        default: ok = false;
        }
        if (!ok) break;
        previous = upper;
        s.skip_space_comma();
    }
    return out;
}

}  // namespace tl::formats::svg

// read_svg_outline beside librsvg rendering the same drawing to a 1024-pixel-wide image, both
// in the same iteration of the same run: a stroke-heavy drawing (60 stroked curves, some dashed,
// with round caps and joins: 73,000 outline points), a 20 MB path-heavy drawing (which the reader refuses at its 100,000-point limit,
// after parsing all of it, while librsvg draws every path), and a polygon of exactly 100,000
// points. Counters: seconds per side and ours / librsvg.
//
// Then the crowded drawings, each side in a child process of its own for its peak memory: ours
// is the outline read 60 mm wide and made the region the kernel extrudes (the fill rule's
// union over all rings, as add_profile builds it): 5,000 overlapping 50 mm triangles in one
// path, the same with every other one winding the other way, the same 5,000 spread apart,
// zigzags of 5,000 and 50,000 points stroked 100 wide in a 100-unit box, and a path of 10,000
// vertices with 50-unit markers on every one.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "measure.hpp"
#include "tl-formats/svg.hpp"
#include "tl-solid/cross_section.hpp"

namespace {

std::string stroke_heavy() {
    std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000"><g fill="none" stroke="#333" stroke-linecap="round" stroke-linejoin="round">)";
    for (int i = 0; i < 60; ++i)
        s += fmt::format(R"(<path stroke-width="{}" {} d="M{} {} C{} {} {} {} {} {} S{} {} {} {}"/>)", 1 + i % 5,
                         i % 5 ? "" : R"(stroke-dasharray="60 30")", (i * 37) % 900, (i * 53) % 900, (i * 71) % 1000,
                         (i * 13) % 1000, (i * 29) % 1000, (i * 91) % 1000, (i * 43) % 900 + 50, (i * 17) % 900 + 50,
                         (i * 61) % 1000, (i * 7) % 1000, (i * 83) % 900 + 50, (i * 31) % 900 + 50);
    return s + "</g></svg>";
}

std::string path_heavy() {
    std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="2000">)";
    for (int i = 0; s.size() < 19'990'000; ++i) {
        double x = (i * 7) % 1990, y = (i * 13) % 1990;
        s += fmt::format(R"(<path fill="#{:06x}" d="M{:.3f} {:.3f}l3.125 0.5l0.25 4.375l-2.5 1.25l-1.875 -3.125z"/>)",
                         (i * 2654435761u) & 0xFFFFFF, x + 0.125, y + 0.375);
    }
    return s + "</svg>";
}

std::string point_edge() {
    std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="1000"><path d="M0 0)";
    const int n = 100'000;
    for (int i = 0; i + 2 < n; ++i) s += fmt::format(" L{:.4f} {}", i * (2000.0 / n), 500 + (i % 2) * 100);
    s += fmt::format(" L{:.4f} 0Z", (n - 3) * (2000.0 / n));
    return s + R"("/></svg>)";
}

double seconds_of(auto&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void render_librsvg(const std::string& text) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
    if (!handle) {
        g_clear_error(&error);
        return;
    }
    double w = 0, h = 0;
    rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h);
    const int width = 1024, height = std::max(1, static_cast<int>(1024 * h / std::max(w, 1.0)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, double(width), double(height)};
    rsvg_handle_render_document(handle, cr, &viewport, &error);
    g_clear_error(&error);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
}

void compare(benchmark::State& state, const std::string& text) {
    double ours = 0, anchor = 0;
    bool read = false;
    for (auto _ : state) {
        ours += seconds_of([&] { read = tl::formats::read_svg_outline(text).has_value(); });
        anchor += seconds_of([&] { render_librsvg(text); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_s"] = ours / n;
    state.counters["librsvg_s"] = anchor / n;
    state.counters["ratio"] = ours / anchor;
    state.counters["read"] = read;
    state.counters["MB"] = text.size() / 1e6;
}

void BM_StrokeHeavy(benchmark::State& state) {
    static const std::string text = stroke_heavy();
    compare(state, text);
}
void BM_PathHeavy20MB(benchmark::State& state) {
    static const std::string text = path_heavy();
    compare(state, text);
}
void BM_HundredThousandPoints(benchmark::State& state) {
    static const std::string text = point_edge();
    compare(state, text);
}

// A small deterministic generator, so every run draws the same triangles.
struct Lcg {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    double next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53);
    }
};

// 5,000 equilateral triangles 50 mm (189 px) across in one path, at random places and turns in
// a 3,000-unit box (overlapping, librsvg takes about a second) or on a grid 250 units apart.
std::string triangles(bool spread, bool both_ways = false) {
    const double side = 50 / 25.4 * 96, radius = side / std::sqrt(3.0);
    Lcg random;
    std::string d;
    for (int i = 0; i < 5000; ++i) {
        const double x = spread ? (i % 100) * 250.0 : random.next() * 3000, y = spread ? (i / 100) * 250.0 : random.next() * 3000;
        const double a = random.next() * 2 * 3.141592653589793;
        const double turn = both_ways && i % 2 ? -2.0943951023931953 : 2.0943951023931953;
        d += fmt::format("M{:.3f} {:.3f}", x + radius * std::cos(a), y + radius * std::sin(a));
        for (int k = 1; k < 3; ++k)
            d += fmt::format("L{:.3f} {:.3f}", x + radius * std::cos(a + k * turn), y + radius * std::sin(a + k * turn));
        d += "Z";
    }
    const int w = spread ? 25'200 : 3'400;
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}" viewBox="-200 -200 {} {}"><path d="{}"/></svg>)",
                       w, spread ? 12'700 : w, w, spread ? 12'700 : w, d);
}

std::string zigzag(int points) {
    std::string d = "M0 0";
    for (int i = 1; i < points; ++i) d += fmt::format(" L{:.4f} {}", i * 100.0 / points, i % 2 ? 100 : 0);
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)"
           R"(<path fill="none" stroke="black" stroke-width="100" d=")" + d + R"("/></svg>)";
}

std::string marked(int points) {
    Lcg random;
    std::string d = "M50 50";
    for (int i = 1; i < points; ++i) d += fmt::format(" L{:.3f} {:.3f}", random.next() * 100, random.next() * 100);
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100"><defs>)"
           R"(<marker id="m" markerWidth="50" markerHeight="50" refX="25" refY="25" markerUnits="userSpaceOnUse">)"
           R"(<path d="M0 0H50V50H0Z"/></marker></defs>)"
           R"~(<path fill="none" stroke="black" marker-mid="url(#m)" d=")~" + d + R"("/></svg>)";
}

// The outline as add_profile builds it: read 60 mm wide, then the region of all its rings.
std::size_t outline_region(const std::string& text) {
    auto outline = tl::formats::read_svg_outline_at_width(text, 60);
    if (!outline) return 0;
    tl::solid::Polygons polygons;
    for (const auto& ring : outline->contours) {
        tl::solid::SimplePolygon p;
        for (const auto& [x, y] : ring) p.push_back({x, y});
        polygons.push_back(std::move(p));
    }
    const tl::solid::CrossSection region(polygons, outline->fill == tl::formats::svg::FillRule::evenodd
                                                       ? tl::solid::FillRule::EvenOdd
                                                       : tl::solid::FillRule::NonZero);
    return region.num_vert();
}

void crowded(benchmark::State& state, const std::string& text) {
    qm::bench::Side ours, anchor;
    std::size_t points = outline_region(text);
    for (auto _ : state) {
        ours += qm::bench::measure_apart([&] { benchmark::DoNotOptimize(outline_region(text)); });
        anchor += qm::bench::measure_apart([&] { render_librsvg(text); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_s"] = ours.seconds / n;
    state.counters["librsvg_s"] = anchor.seconds / n;
    state.counters["ratio"] = ours.seconds / anchor.seconds;
    state.counters["ours_peak_MB"] = ours.peak_mb;
    state.counters["librsvg_peak_MB"] = anchor.peak_mb;
    state.counters["region_points"] = double(points);
}

void BM_OverlappingTriangles5000(benchmark::State& state) {
    static const std::string text = triangles(false);
    crowded(state, text);
}
void BM_OverlappingTrianglesBothWays5000(benchmark::State& state) {
    static const std::string text = triangles(false, true);
    crowded(state, text);
}
void BM_SpreadTriangles5000(benchmark::State& state) {
    static const std::string text = triangles(true);
    crowded(state, text);
}
void BM_StrokedZigzag5000(benchmark::State& state) {
    static const std::string text = zigzag(5000);
    crowded(state, text);
}
void BM_StrokedZigzag50000(benchmark::State& state) {
    static const std::string text = zigzag(50000);
    crowded(state, text);
}
void BM_MarkerMid10000(benchmark::State& state) {
    static const std::string text = marked(10000);
    crowded(state, text);
}

// The time from a cancel to the end of the fill the kernel extrudes, cancelled a tenth, a
// third and two thirds of the way into a whole fill of the drawing read 60 mm wide. Without
// the context the fill ran to its end whatever the cancel (`uncancellable_s`, the whole fill
// less the wait, at its longest).
void cancel_during_fill(benchmark::State& state, const std::string& text) {
    auto outline = tl::formats::read_svg_outline_at_width(text, 60);
    if (!outline) {
        state.SkipWithError("the drawing was refused");
        return;
    }
    tl::solid::Polygons polygons;
    for (const auto& ring : outline->contours) {
        tl::solid::SimplePolygon p;
        for (const auto& [x, y] : ring) p.push_back({x, y});
        polygons.push_back(std::move(p));
    }
    const auto fill = outline->fill == tl::formats::svg::FillRule::evenodd ? tl::solid::FillRule::EvenOdd
                                                                           : tl::solid::FillRule::NonZero;
    double whole = 0, longest = 0;
    for (auto _ : state) {
        whole = seconds_of([&] { benchmark::DoNotOptimize(tl::solid::CrossSection(polygons, fill).num_vert()); });
        for (const double part : {0.1, 1.0 / 3, 2.0 / 3}) {
            const tl::solid::ExecutionContext context;
            std::chrono::steady_clock::time_point cancelled, ended;
            std::thread fill_thread([&] {
                benchmark::DoNotOptimize(tl::solid::CrossSection(polygons, fill, context).num_vert());
                ended = std::chrono::steady_clock::now();
            });
            std::this_thread::sleep_for(std::chrono::duration<double>(whole * part));
            cancelled = std::chrono::steady_clock::now();
            context.cancel();
            fill_thread.join();
            longest = std::max(longest, std::max(0.0, std::chrono::duration<double>(ended - cancelled).count()));
        }
    }
    state.counters["whole_fill_s"] = whole;
    state.counters["cancel_to_end_max_s"] = longest;
    state.counters["uncancellable_s"] = whole * 0.9;
}

void BM_CancelFillOverlappingTriangles5000(benchmark::State& state) {
    static const std::string text = triangles(false);
    cancel_during_fill(state, text);
}
void BM_CancelFillOverlappingTrianglesBothWays5000(benchmark::State& state) {
    static const std::string text = triangles(false, true);
    cancel_during_fill(state, text);
}
void BM_CancelFillSpreadTriangles5000(benchmark::State& state) {
    static const std::string text = triangles(true);
    cancel_during_fill(state, text);
}

// 400 triangles 50 mm across turned about one centre, every other one winding the other way:
// their fill is a region of about a million corners. Extruded to its recipe's size, the outline
// is either that region scaled (`scale_s`, the region swept again) or its rings moved, scaled
// and filled once more (`refill_s`, as the kernel does), beside the first fill (`fill_s`).
std::string turned_both_ways(int count) {
    const double r = 50 / std::sqrt(3.0), pi = 3.141592653589793;
    std::string d;
    for (int i = 0; i < count; ++i) {
        const double a = i * (2 * pi / 3) / count, turn = i % 2 ? -1 : 1;
        for (int k = 0; k < 3; ++k)
            d += fmt::format("{}{:.6f} {:.6f}", k ? "L" : "M", 50 + r * std::cos(a + turn * k * 2 * pi / 3),
                             50 + r * std::sin(a + turn * k * 2 * pi / 3));
        d += "Z";
    }
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100"><path d=")" + d +
           R"("/></svg>)";
}

void BM_ScaleFilledTurnedTriangles400(benchmark::State& state) {
    static const std::string text = turned_both_ways(400);
    auto outline = tl::formats::read_svg_outline_at_width(text, 60);
    if (!outline) {
        state.SkipWithError("the drawing was refused");
        return;
    }
    tl::solid::Polygons polygons;
    for (const auto& ring : outline->contours) {
        tl::solid::SimplePolygon p;
        for (const auto& [x, y] : ring) p.push_back({x, y});
        polygons.push_back(std::move(p));
    }
    tl::solid::Polygons scaled = polygons;
    for (auto& ring : scaled)
        for (auto& p : ring) p = {p.x * 1.0000001, p.y * 1.0000001};
    double fill = 0, scale = 0, refill = 0;
    std::size_t points = 0, refilled_points = 0;
    for (auto _ : state) {
        std::optional<tl::solid::CrossSection> region;
        fill += seconds_of([&] { region.emplace(polygons, tl::solid::FillRule::NonZero); });
        scale += seconds_of([&] { points = region->scale({1.0000001, 1.0000001}).num_vert(); });
        refill += seconds_of(
            [&] { refilled_points = tl::solid::CrossSection(scaled, tl::solid::FillRule::NonZero).num_vert(); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["fill_s"] = fill / n;
    state.counters["scale_s"] = scale / n;
    state.counters["refill_s"] = refill / n;
    state.counters["region_points"] = double(points);
    state.counters["refilled_points"] = double(refilled_points);
}

BENCHMARK(BM_StrokeHeavy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PathHeavy20MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_HundredThousandPoints)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OverlappingTriangles5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OverlappingTrianglesBothWays5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SpreadTriangles5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StrokedZigzag5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StrokedZigzag50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MarkerMid10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CancelFillOverlappingTriangles5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CancelFillOverlappingTrianglesBothWays5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CancelFillSpreadTriangles5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ScaleFilledTurnedTriangles400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

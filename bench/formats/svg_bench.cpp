// read_svg_outline beside librsvg rendering the same drawing to a 1024-pixel-wide image, both
// in the same iteration of the same run: a stroke-heavy drawing (60 stroked curves, some dashed,
// with round caps and joins: 73,000 outline points), a 20 MB path-heavy drawing (which the reader refuses at its 100,000-point limit,
// after parsing all of it, while librsvg draws every path), and a polygon of exactly 100,000
// points. Counters: seconds per side and ours / librsvg.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "tl-formats/svg.hpp"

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

BENCHMARK(BM_StrokeHeavy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PathHeavy20MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_HundredThousandPoints)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

// Our triangulator on a corpus of polygons, with the anchor triangulator's command line and
// output, so that bench/solid/compare-triangulate can run the two on the same cases:
//
//     triangulate-cases --corpus > CASES
//     triangulate-cases [--runs R] [--no-triangles] < CASES
//
// The corpus: the bands of rounded rims (two consecutive layers of an outline, the inner one
// reversed, as the edges build them) for every outline kind, the glyph outlines of the six
// fonts, caps with many holes, and large circles. A case is a line `case NAME RINGS` and then
// one line `N x1 y1 ... xN yN` per ring. Each output line is `NAME TRIANGLES SECONDS i j k ...`,
// SECONDS the median of R timed calls of `triangulate_polygons` (nothing else is timed).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tl-kernel/edges.hpp"
#include "tl-kernel/shapes.hpp"
#include "tl-kernel/text.hpp"
#include "tl-solid/triangulate.hpp"

namespace {

using namespace tl;
using solid::CrossSection;
using solid::Polygons;

void write_case(const std::string& name, const Polygons& rings) {
    std::printf("case %s %zu\n", name.c_str(), rings.size());
    for (const auto& ring : rings) {
        std::printf("%zu", ring.size());
        for (const auto& p : ring) std::printf(" %.17g %.17g", p.x, p.y);
        std::printf("\n");
    }
}

Polygons polygons_of(const std::vector<kernel::Points>& rings, bool reversed) {
    Polygons out;
    for (const auto& ring : rings) {
        solid::SimplePolygon polygon;
        for (const auto& [x, y] : ring) polygon.push_back({x, y});
        if (reversed) std::reverse(polygon.begin(), polygon.end());
        out.push_back(std::move(polygon));
    }
    return out;
}

// The bands of a 2 mm fillet's seven layers, as the edges hand them to the triangulator.
void write_bands(const std::string& name, const CrossSection& section) {
    std::vector<std::vector<kernel::Points>> layers;
    for (int i = 0; i <= 6; ++i) {
        const double inset = 2 * (1 - std::cos(i * (std::numbers::pi / 2) / 6));
        const CrossSection shrunk =
            i == 0 ? section
                   : section.offset(-inset, solid::JoinType::Round, 2.0,
                                    kernel::offset_segments(inset));
        layers.push_back(kernel::clean_rings(shrunk.to_polygons()));
    }
    for (std::size_t j = 0; j + 1 < layers.size(); ++j) {
        Polygons rings = polygons_of(layers[j], false);
        const Polygons inner = polygons_of(layers[j + 1], true);
        rings.insert(rings.end(), inner.begin(), inner.end());
        write_case("band-" + name + "-" + std::to_string(j), rings);
    }
}

solid::SimplePolygon circle(double r, int n, solid::Vec2 c, bool clockwise) {
    solid::SimplePolygon out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n * (clockwise ? -1 : 1);
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

int write_corpus() {
    const int n = kernel::offset_segments(3);
    const CrossSection box =
        kernel::outline_cross_section(kernel::rectangle_points(30, 20))
            .offset(-3, solid::JoinType::Round, 2.0, n)
            .offset(3, solid::JoinType::Round, 2.0, n);
    write_bands("cylinder-8", CrossSection::circle(10, 8));
    write_bands("cylinder-48", CrossSection::circle(10, 48));
    write_bands("cylinder-96", CrossSection::circle(10, 96));
    write_bands("polygon", kernel::outline_cross_section(kernel::regular_polygon_points(6, 9)));
    write_bands("cornered-box", box);
    write_bands("tube", CrossSection::circle(10, 96) - CrossSection::circle(6, 96));
    write_bands("star", kernel::outline_cross_section(kernel::star_points(12, 12, 7)));
    for (const char* font : {"sans", "serif", "mono", "rounded", "stencil", "script"}) {
        auto text = kernel::text_outline("Quillmere 08&@B", 10, kernel::TextAlign::Left, font);
        if (!text) {
            std::fprintf(stderr, "triangulate-cases: %s\n", text.error().c_str());
            return 1;
        }
        write_case(std::string("glyphs-") + font, text->to_polygons());
        write_bands(std::string("glyph-") + font,
                    *kernel::text_outline("g", 30, kernel::TextAlign::Left, font));
    }
    for (const int holes : {5, 20}) {
        Polygons plate{{{-50, -50}, {50, -50}, {50, 50}, {-50, 50}}};
        const double step = 95.0 / (holes - 1);
        for (int i = 0; i < holes; ++i)
            for (int j = 0; j < holes; ++j)
                plate.push_back(circle(1.5, 48, {-47.5 + step * i, -47.5 + step * j}, true));
        write_case("cap-holes-" + std::to_string(holes * holes), plate);
    }
    write_case("circle-1000", {circle(10, 1000, {}, false)});
    write_case("circle-100000", {circle(10, 100000, {}, false)});
    return 0;
}

int run_cases(int runs, bool triangles) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream head(line);
        std::string word, name;
        std::size_t count = 0;
        if (!(head >> word >> name >> count) || word != "case") continue;
        Polygons rings(count);
        for (auto& ring : rings) {
            std::size_t n = 0;
            std::cin >> n;
            ring.resize(n);
            for (auto& p : ring) std::cin >> p.x >> p.y;
        }
        std::getline(std::cin, line);
        std::vector<double> seconds;
        std::vector<solid::Triangle> result;
        for (int r = 0; r < runs; ++r) {
            const auto start = std::chrono::steady_clock::now();
            auto t = solid::triangulate_polygons(rings, -1);
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (!t) {
                std::fprintf(stderr, "triangulate-cases: %s: %s\n", name.c_str(), t.error().c_str());
                return 1;
            }
            result = std::move(*t);
        }
        std::sort(seconds.begin(), seconds.end());
        std::printf("%s %zu %.9g", name.c_str(), result.size(), seconds[seconds.size() / 2]);
        if (triangles)
            for (const auto& t : result) std::printf(" %u %u %u", t[0], t[1], t[2]);
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool triangles = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--corpus") return write_corpus();
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--no-triangles") {
            triangles = false;
        } else {
            std::fprintf(stderr,
                         "usage: triangulate-cases --corpus | [--runs R] [--no-triangles] < CASES\n");
            return 2;
        }
    }
    return run_cases(runs, triangles);
}

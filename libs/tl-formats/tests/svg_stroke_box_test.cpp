// Real drawings whose strokes reach their edges (bed textures and icons of PrusaSlicer, the
// icon themes, an Inkscape tutorial with markers; copied into data/stroked), read at their own
// size: the outline's width and height against the box of what resvg paints of the same
// drawing, strokes included, to 0.015 mm. The figures were measured once on resvg's rendering
// by tests/formats/stroke_boxes.mjs (data/stroked/README.md says how).
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "tl-formats/svg.hpp"
#include "tools.hpp"

namespace tl::formats {
namespace {

struct StrokedDrawing {
    const char* file;
    double width, height;  // resvg's painted box, mm
};
void PrintTo(const StrokedDrawing& d, std::ostream* os) { *os << d.file; }

// node --expose-gc tests/formats/stroke_boxes.mjs libs/tl-formats/tests/data/stroked/*.svg
constexpr StrokedDrawing resvg_boxes[] = {
    // Lines of 0.26 mm from edge to edge with butt ends: the ends are the edges, 150 mm.
    {"150_texture.svg", 150.0006, 150.0006},
    {"A350_texture.svg", 320.0023, 350.0005},
    {"cross_focus.svg", 3.9687, 3.9687},
    {"eye_open.svg", 3.7041, 2.6463},
    {"gvim.svg", 99.1164, 99.1169},
    {"making_markers.svg", 163.7766, 244.0444},
    {"mk3.svg", 187.8772, 157.8764},
    {"preferences-system-parental-controls-symbolic.svg", 4.1061, 4.2375},
    {"rr-vminion.svg", 79.9044, 79.9044},
    {"seam.svg", 30.4301, 30.4286},
    {"tick_mark.svg", 3.6118, 3.5557},
    {"toolbar_arrow.svg", 31.7038, 69.3254},
    {"undo.svg", 3.2792, 3.9692},
};

class StrokedDrawings : public ::testing::TestWithParam<StrokedDrawing> {};

TEST_P(StrokedDrawings, AreReadAtTheirOwnSizeWithTheirStrokes) {
    const auto path = std::filesystem::path(QM_SOURCE_DIR) / "libs/tl-formats/tests/data/stroked" / GetParam().file;
    const auto bytes = testing::read_file(path);
    ASSERT_FALSE(bytes.empty()) << path;
    auto outline = read_svg_outline(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(outline.has_value()) << outline.error();
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const auto& ring : outline->contours)
        for (const auto& p : ring) {
            x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
            y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
        }
    EXPECT_NEAR(x1 - x0, GetParam().width, 0.015);
    EXPECT_NEAR(y1 - y0, GetParam().height, 0.015);
}

INSTANTIATE_TEST_SUITE_P(Resvg, StrokedDrawings, ::testing::ValuesIn(resvg_boxes), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.file; *c && *c != '.'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

}  // namespace
}  // namespace tl::formats

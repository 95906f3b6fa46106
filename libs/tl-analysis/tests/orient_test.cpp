// The orientation search: candidates, their figures and angles, the order and its ties.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shapes.hpp"
#include "tl-analysis/orient.hpp"

namespace tl::analysis {
namespace {

using testing::box;
using testing::document;

// A convex solid from its corners and triangles, each wound to face away from the centre.
model::Mesh convex(std::vector<std::array<float, 3>> corners, std::vector<model::Triangle> triangles) {
    // The mean of the corners lies inside any convex solid, which makes it a reference point for
    // telling outward from inward. A solid with hollows could be wound wrongly by this method.
    std::array<double, 3> c{};
    for (const auto& p : corners) for (int k = 0; k < 3; ++k) c[k] += p[k] / corners.size();
    for (auto& t : triangles) {
        const auto& a = corners[t[0]];
        const auto& b = corners[t[1]];
        const auto& d = corners[t[2]];
        const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        // The cross product of two edges; its direction follows the order of the corners.
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        // A negative dot product with the vector from the centre to the face means the normal
        // points inward. Swapping the last two corners turns it round, so callers may list
        // triangles in either order.
        const double out = n[0] * (a[0] - c[0]) + n[1] * (a[1] - c[1]) + n[2] * (a[2] - c[2]);
        if (out < 0) std::swap(t[1], t[2]);
    }
    model::Mesh m;
    // Moved only after the loop, which still reads the corners by reference.
    m.vertices = std::move(corners);
    m.triangles = std::move(triangles);
    return m;
}

// A wedge 20 long and 10 deep whose sloped face rises 30° over the length.
model::Mesh wedge() {
    // The height is 20 · tan 30°, about 11.547, with the angle converted to radians first.
    const float l = 20, w = 10, h = static_cast<float>(20 * std::tan(30 * std::acos(-1.0) / 180));
    return convex({{0, 0, 0}, {l, 0, 0}, {l, 0, h}, {0, w, 0}, {l, w, 0}, {l, w, h}},
                  {{0, 1, 2}, {3, 4, 5}, {0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}, {0, 2, 5}, {0, 5, 3}});
}

TEST(Orientations, CubeHasTheSixAxesWithTheirAnglesAndKeepsThemInOrder) {
    const auto list = search_orientations(document({{box({0, 0, 0}, {10, 10, 10})}}),
                                          0, PrintSettings::defaults());
    ASSERT_EQ(list.size(), 6u);
    // Pairs of down direction and rotation in degrees. Turning +x to face the bed takes 90° about
    // y, and +y takes -90° about x. All six scores tie, so this is also the order in which the
    // candidates are produced.
    const std::vector<std::pair<std::array<double, 3>, std::array<double, 3>>> want{
        {{0, 0, -1}, {0, 0, 0}},  {{0, 0, 1}, {180, 0, 0}}, {{1, 0, 0}, {0, 90, 0}},
        {{-1, 0, 0}, {0, -90, 0}}, {{0, 1, 0}, {-90, 0, 0}}, {{0, -1, 0}, {90, 0, 0}}};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].down, want[i].first);
        EXPECT_EQ(list[i].rotate, want[i].second);
        EXPECT_EQ(list[i].score, list[0].score);
        EXPECT_EQ(list[i].bedContactArea, 100);
        EXPECT_EQ(list[i].overhangArea, 0);
        EXPECT_EQ(list[i].height, 10);
    }
    // The total surface is 600 and the height 10, which gives about -0.0425. Lower scores sort
    // first.
    EXPECT_DOUBLE_EQ(list[0].score, (-50 + 0.1 * 10 * std::sqrt(600.0)) / 600);
}

TEST(Orientations, WedgeOffersItsSlopeAndLyingOnItTouchesMost) {
    const auto list = search_orientations(document({{wedge()}}), 0, PrintSettings::defaults());
    // Six axis directions plus the normal of the slope; the wedge's other faces already look along
    // axes.
    ASSERT_EQ(list.size(), 7u);
    const auto best = list.front();
    // The outward normal of a 30° slope is (-sin 30°, 0, cos 30°).
    EXPECT_NEAR(best.down[0], -0.5, 1e-6);
    EXPECT_NEAR(best.down[2], 0.866025, 1e-6);
    for (const auto& o : list) EXPECT_LE(o.bedContactArea, best.bedContactArea);
    // The slope is 20 / cos 30° long and 10 deep, about 230.9, against 200 for the flat base. The
    // tolerance allows for the float height of the wedge.
    EXPECT_NEAR(best.bedContactArea, 10 * 20 / std::cos(30 * std::acos(-1.0) / 180), 1e-3);
}

TEST(Orientations, AnglesOfALeaningDirection) {
    const auto mesh = AnalysisMesh::build(document({{box({0, 0, 0}, {10, 10, 10})}}), 0);
    ASSERT_TRUE(mesh);
    const auto o = evaluate_orientation(*mesh, PrintSettings::defaults(), {}, 0.7, 1, {0.6, 0, -0.8});
    // atan(0.6 / 0.8) is 36.8699°, so the angle is rounded, while the direction comes back as
    // given.
    EXPECT_EQ(o.rotate, (std::array<double, 3>{0, 36.87, 0}));
    // Needed separately because -0.0 compares equal to 0.
    EXPECT_FALSE(std::signbit(o.rotate[0]));
    EXPECT_EQ(o.down, (std::array<double, 3>{0.6, 0, -0.8}));
}

TEST(Orientations, ScoresEqualToNineDecimalsKeepTheirOrder) {
    std::vector<Orientation> list(4);
    list[0].score = 0.3;
    list[1].score = 0.1000000004;
    list[2].score = 0.1000000001;  // the same as the one before at 9 decimals
    list[3].score = 0.0999;
    // Height serves as a tag for the original position, so the order can be read back after
    // sorting.
    for (std::size_t i = 0; i < list.size(); ++i) list[i].height = static_cast<double>(i);
    sort_orientations(list);
    std::vector<double> order;
    for (const auto& o : list) order.push_back(o.height);
    // Entries 1 and 2 both round to 0.100000000 and keep their order, although the raw score of
    // entry 2 is smaller.
    EXPECT_EQ(order, (std::vector<double>{3, 1, 2, 0}));
}

TEST(Orientations, FailedSettingsCheckFindsNothing) {
    auto s = PrintSettings::defaults();
    // The angle must stay below 90°, so the settings fail their check; the search answers with an
    // empty list rather than an error.
    s.overhangAngle = 90;
    EXPECT_TRUE(search_orientations(document({{box({0, 0, 0}, {10, 10, 10})}}), 0, s).empty());
}

TEST(Orientations, JsonKeysInOrderAndNullForNonFinite) {
    Orientation o;
    o.rotate = {180, 0, 0};
    o.down = {0, 0, 1};
    o.overhangArea = 1.5;
    // JSON has no way to write infinity, so the score must come out as null.
    o.score = std::numeric_limits<double>::infinity();
    EXPECT_EQ(to_json_orientations({o}),
              R"([{"rotate":[180.0,0.0,0.0],"down":[0.0,0.0,1.0],"overhangArea":1.5,)"
              R"("bedContactArea":0.0,"height":0.0,"score":null}])");
    EXPECT_EQ(to_json_orientations({}), "[]");
}

}  // namespace
}  // namespace tl::analysis

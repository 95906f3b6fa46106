/*
 * Checks the STL reader and writer against files built in memory. Two small builders turn a list
 * of triangles into binary or ASCII bytes, and a table of named cases pairs such bytes with either
 * the counts of a read mesh or the exact sentence of a refusal. Separate tests cover what the
 * table can't hold: the order of welding and the size and triangle limits, which need inputs of
 * many megabytes. The writer is checked byte by byte, by reading its output back, and by running
 * admesh on a written file.
 */
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "invariants.hpp"
#include "tools.hpp"
#include "tl-formats/stl.hpp"

namespace tl::formats {
namespace {

using testing::bytes_of;
using tl::model::Mesh;
using Tri = std::array<float, 9>;

// A tetrahedron's four faces, wound outwards.
const std::vector<Tri> tetra = {
    Tri{0, 0, 0, 0, 1, 0, 1, 0, 0}, Tri{0, 0, 0, 1, 0, 0, 0, 0, 1},
    Tri{0, 0, 0, 0, 0, 1, 0, 1, 0}, Tri{1, 0, 0, 0, 1, 0, 0, 0, 1},
};

// Lays out 80 header bytes, a four-byte count and 50 bytes per triangle. Normals and the two
// closing bytes of each record stay zero. A given `count` replaces the true one, so a case can
// make the count disagree with the length.
std::vector<std::uint8_t> binary(const std::vector<Tri>& tris, std::string_view header = "", std::size_t extra = 0,
                                 std::optional<std::uint32_t> count = std::nullopt) {
    std::vector<std::uint8_t> out(84 + 50 * tris.size() + extra, 0);
    // Cut at 80 bytes so that a long header can't run into the count.
    std::memcpy(out.data(), header.data(), std::min<std::size_t>(header.size(), 80));
    const std::uint32_t n = count.value_or(static_cast<std::uint32_t>(tris.size()));
    std::memcpy(out.data() + 80, &n, 4);
    // The 12 skips the normal; 36 bytes are the nine floats of the three corners.
    for (std::size_t i = 0; i < tris.size(); ++i) std::memcpy(out.data() + 84 + 50 * i + 12, tris[i].data(), 36);
    return out;
}

// std::to_string prints six decimals, which is exact for the 0 and 1 coordinates used here but
// would round finer ones.
std::string ascii(const std::vector<Tri>& tris, std::string_view lead = "solid t\n") {
    std::string s(lead);
    for (const Tri& t : tris) {
        s += " facet normal 0 0 0\n  outer loop\n";
        for (int c = 0; c < 3; ++c) s += "   vertex " + std::to_string(t[3 * c]) + " " + std::to_string(t[3 * c + 1]) + " " + std::to_string(t[3 * c + 2]) + "\n";
        s += "  endloop\n endfacet\n";
    }
    return s + "endsolid t\n";
}

// One input with its expected outcome. With a non-empty `error` the two counts are not looked at.
struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty: read, giving `triangles` and `vertices`
    std::size_t triangles = 0;
    std::size_t vertices = 0;
};
// GoogleTest prints a parameter through this, so a failure shows the case's name instead of its
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The sentences are compared whole, so a change of wording in the reader has to be made here too.
const std::string too_many = "This STL has more than 4000000 triangles; Quillmere accepts up to 4000000.";
const std::string not_stl = "This isn't a readable STL file (neither binary nor ASCII STL).";
const std::string no_solid = "The STL has no solid to work with.";
const std::string bad_coordinates = "The STL contains coordinates that aren't valid numbers.";

std::vector<Case> cases() {
    std::vector<Case> v;
    v.push_back({"binary_tetrahedron", binary(tetra), "", 4, 4});
    // 84 bytes with a count of 0 is an exact fit, so the file counts as binary and fails for
    // having no triangles, not for its format.
    v.push_back({"binary_count_zero_is_binary", binary({}), no_solid});
    // The length, 84 + 50 * 4 = 284, fits the count, and that outweighs a header that begins like
    // ASCII.
    v.push_back({"binary_exact_length_with_solid_header", binary(tetra, "solid looks like text"), "", 4, 4});
    v.push_back({"binary_trailing_bytes_ignored", binary(tetra, "made by x", 7), "", 4, 4});
    // Trailing bytes are tolerated only with a count above zero: the same 7 bytes passed after
    // four triangles.
    v.push_back({"binary_trailing_bytes_count_zero", binary({}, "made by x", 7), not_stl});
    // The count is over the limit, but 84 bytes can't hold that many records, so the format is
    // refused before the limit is considered.
    v.push_back({"binary_count_disagrees_with_length", binary({}, "", 0, 4'000'001u), not_stl});
    auto with_degenerate = tetra;
    // The first two corners coincide. The vertex count stays 4, so (1, 1, 1), used by this
    // triangle alone, must not reach the list.
    with_degenerate.push_back(Tri{0, 0, 0, 0, 0, 0, 1, 1, 1});
    v.push_back({"binary_degenerate_dropped", binary(with_degenerate), "", 4, 4});
    auto three_left = tetra;
    // The third corner repeats the first, leaving three triangles, too few for a solid.
    three_left[3] = Tri{0, 0, 0, 1, 0, 0, 0, 0, 0};
    v.push_back({"binary_degenerate_leaves_three", binary(three_left), no_solid});
    auto negative_zero = tetra;
    negative_zero[1][0] = -0.0f;
    v.push_back({"binary_negative_zero_welds", binary(negative_zero), "", 4, 4});
    auto nan = tetra;
    nan[2][4] = std::numeric_limits<float>::quiet_NaN();
    v.push_back({"binary_nan", binary(nan), bad_coordinates});
    auto big = tetra;
    big[0][8] = 1'000'001.0f;
    v.push_back({"binary_coordinate_too_big", binary(big), bad_coordinates});
    auto edge = tetra;
    // The limit itself is allowed. The moved corner no longer welds with (1, 0, 0), which makes a
    // fifth vertex.
    edge[3][0] = 1'000'000.0f;
    v.push_back({"binary_coordinate_at_limit", binary(edge), "", 4, 5});

    v.push_back({"ascii_tetrahedron", bytes_of(ascii(tetra)), "", 4, 4});
    v.push_back({"ascii_capitals_after_blank_lines", bytes_of(ascii(tetra, "\r\n \t\n  SOLID x\r\n")), "", 4, 4});
    // Only vertex lines, without facets or loops: each three in a row make a triangle.
    v.push_back({"ascii_crlf", bytes_of("solid\r\n" + [] {
                     std::string s;
                     for (const Tri& t : tetra)
                         for (int c = 0; c < 3; ++c)
                             s += "VERTEX " + std::to_string(t[3 * c]) + " " + std::to_string(t[3 * c + 1]) + " " + std::to_string(t[3 * c + 2]) + "\r\n";
                     return s;
                 }()),
                 "", 4, 4});
    {
        std::string s = ascii(tetra);
        // A thirteenth vertex starts a triangle that never fills; (5, 5, 5) must not appear among
        // the four vertices.
        s.insert(s.find("endsolid"), "vertex 5 5 5\n");
        v.push_back({"ascii_thirteen_vertices_drop_last", bytes_of(s), "", 4, 4});
    }
    // The 9 after the first three coordinates is ignored.
    v.push_back({"ascii_four_numbers", bytes_of("solid\nvertex 0 0 0 9\nvertex 0 1 0\nvertex 1 0 0\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\n"
                                                "vertex 0 0 0\nvertex 0 0 1\nvertex 0 1 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 0 0 1\n"),
                 "", 4, 4});
    v.push_back({"ascii_two_numbers", bytes_of("solid\n  vertex 0 0  \nvertex 1 1 1\n"), "Unreadable STL vertex: `vertex 0 0`"});
    v.push_back({"ascii_word_for_number", bytes_of("solid\n\tvertex 0 x 0\r\n"), "Unreadable STL vertex: `vertex 0 x 0`"});
    // The numbers parse as (1, 0.5, -20), so the refusal is for the single triangle, not for the
    // syntax.
    v.push_back({"ascii_plus_sign_and_exponent", bytes_of("solid\nvertex +1e0 .5 -2.E1\nvertex 1 1 1\nvertex 0 0 0\n"), no_solid});
    // strtod would accept this form and the nan(1) below, so a reader built on it alone would fail
    // both cases.
    v.push_back({"ascii_hex_refused", bytes_of("solid\nvertex 0x1 0 0\n"), "Unreadable STL vertex: `vertex 0x1 0 0`"});
    v.push_back({"ascii_nan_with_payload_refused", bytes_of("solid\nvertex nan(1) 0 0\n"), "Unreadable STL vertex: `vertex nan(1) 0 0`"});
    v.push_back({"ascii_keyword_with_digit_ignored", bytes_of(ascii(tetra) + "vertex1 x\n"), "", 4, 4});
    // Past the largest float, about 3.4e38: well-formed as a number, so the complaint is about the
    // value and not the line.
    v.push_back({"ascii_beyond_f32", bytes_of("solid\nvertex 1e39 0 0\nvertex 1 1 1\nvertex 0 0 0\n"), bad_coordinates});
    v.push_back({"ascii_nan_word", bytes_of("solid\nvertex NaN 0 0\nvertex 1 1 1\nvertex 0 0 0\n"), bad_coordinates});
    v.push_back({"ascii_infinity_word", bytes_of("solid\nvertex -Infinity 0 0\nvertex 1 1 1\nvertex 0 0 0\n"), bad_coordinates});
    // 1e-60 becomes 0 and welds with the origin, so the extra triangle adds only (2, 0, 0) and (0,
    // 2, 0): 4 + 2 = 6 vertices.
    v.push_back({"ascii_underflow_is_zero", bytes_of(ascii(tetra, "solid\nvertex 1e-60 0 0\nvertex 2 0 0\nvertex 0 2 0\n")), "", 5, 6});
    // The no-break and ideographic spaces split the first line into 0, 1, 0; otherwise it would be
    // an unreadable vertex.
    v.push_back({"ascii_unicode_space_separates", bytes_of("solid\nvertex\u00A00\u30001 0\nvertex 1 1 1\nvertex 0 0 0\n"), no_solid});
    v.push_back({"ascii_invalid_utf8_falls_through", bytes_of("solid \xff\nvertex 0 0 0\n"), not_stl});
    v.push_back({"empty", {}, not_stl});
    v.push_back({"text_not_solid", bytes_of("hello"), not_stl});
    return v;
}

class StlRead : public ::testing::TestWithParam<Case> {};

TEST_P(StlRead, GivesMeshOrSentence) {
    const Case& c = GetParam();
    const auto result = read_stl(c.bytes);
    if (!c.error.empty()) {
        ASSERT_FALSE(result.has_value()) << result->triangles.size() << " triangles";
        EXPECT_EQ(result.error(), c.error);
        return;
    }
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->triangles.size(), c.triangles);
    EXPECT_EQ(result->vertices.size(), c.vertices);
    EXPECT_TRUE(testing::holds_reader_invariants(testing::stl_model(*result)));
}

// GoogleTest allows only letters, digits and underscores in these names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, StlRead, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(StlRead, WeldsInOrderOfFirstUseKeepingFirstValue) {
    auto tris = tetra;
    tris[2][0] = -0.0f;  // the origin read again as -0
    // Goes in front so that its -0 is the first origin seen. Its corners take indices 0 to 2, and
    // the tetrahedron's first face then becomes 0, 3, 4.
    tris.insert(tris.begin(), Tri{-0.0f, 0, 0, 5, 0, 0, 0, 5, 0});
    const auto mesh = read_stl(binary(tris));
    ASSERT_TRUE(mesh.has_value()) << mesh.error();
    ASSERT_EQ(mesh->vertices.size(), 6u);
    EXPECT_TRUE(std::signbit(mesh->vertices[0][0]));
    EXPECT_EQ(mesh->triangles[0], (tl::model::Triangle{0, 1, 2}));
    EXPECT_EQ(mesh->triangles[1], (tl::model::Triangle{0, 3, 4}));
}

TEST(StlRead, SizeAndBinaryCountLimits) {
    testing::ZeroPages pages(max_stl_bytes + 1);
    // Exactly the limit passes the size check (then is neither form); one byte more is refused.
    EXPECT_EQ(read_stl(pages.span(max_stl_bytes)).error(), not_stl);
    EXPECT_EQ(read_stl(pages.span(max_stl_bytes + 1)).error(), "This STL is larger than 400 MB.");
    // The exact length of 4,000,001 records, and that length with trailing bytes: refused by the
    // count before anything is read.
    const std::uint32_t n = 4'000'001;
    // Has to follow the two size checks, which rely on a count of zero.
    std::memcpy(pages.data() + 80, &n, 4);
    EXPECT_EQ(read_stl(pages.span(84 + 50 * std::size_t{n})).error(), too_many);
    EXPECT_EQ(read_stl(pages.span(85 + 50 * std::size_t{n})).error(), too_many);
}

// The text is about 156 MB, below the size limit, so the triangle count is what refuses it.
TEST(StlRead, AsciiTriangleLimit) {
    std::string s = "solid\n";
    s.reserve(4'000'001 * 3 * 8 + 16);
    // Degenerate triangles count towards the limit too.
    for (std::size_t i = 0; i < 4'000'001; ++i) s += "vertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\n";
    EXPECT_EQ(read_stl(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())).error(), too_many);
}

// Copies the bytes because offsets such as 134 aren't aligned for a float.
float f32_at(const std::vector<std::uint8_t>& b, std::size_t offset) {
    float v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

TEST(StlWrite, HeaderNormalsAndLayout) {
    Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 3, 3}};
    // A sound triangle, one with a repeated corner and one with an index out of range. All three
    // are written, with records at 84, 134 and 184.
    m.triangles = {{0, 1, 2}, {0, 0, 3}, {0, 1, 9}};
    const auto b = write_stl(m);
    ASSERT_EQ(b.size(), 84u + 50u * 3);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 12), "Quillmere mm");
    EXPECT_TRUE(std::all_of(b.begin() + 12, b.begin() + 80, [](auto x) { return x == 0; }));
    EXPECT_EQ(b[80], 3);
    EXPECT_EQ(f32_at(b, 84), 0.0f);
    EXPECT_EQ(f32_at(b, 88), 0.0f);
    EXPECT_EQ(f32_at(b, 92), 1.0f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f32_at(b, 134 + 4 * k), 0.0f) << "degenerate normal";
    // The index 9 is outside the list: the corner (0, 0, 0), and the normal of what is written.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f32_at(b, 184 + 12 + 24 + 4 * k), 0.0f);
    // The two bytes that close the first record: 84 + 12 + 36 = 132.
    EXPECT_EQ(b[132], 0);
    EXPECT_EQ(b[133], 0);
}

TEST(StlWrite, NormalIsRoundedFromDouble) {
    Mesh m;
    m.vertices = {{0.1f, 0.2f, 0.3f}, {1.7f, -0.4f, 2.2f}, {-3.1f, 0.9f, 0.05f}};
    m.triangles = {{0, 1, 2}};
    const auto b = write_stl(m);
    // Widened before subtracting, so the edges aren't rounded to float.
    const double ux = double(m.vertices[1][0]) - m.vertices[0][0], uy = double(m.vertices[1][1]) - m.vertices[0][1],
                 uz = double(m.vertices[1][2]) - m.vertices[0][2];
    const double vx = double(m.vertices[2][0]) - m.vertices[0][0], vy = double(m.vertices[2][1]) - m.vertices[0][1],
                 vz = double(m.vertices[2][2]) - m.vertices[0][2];
    const double n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    // The comparison below is exact, and another order of adding could change the last bit.
    const double len = std::sqrt(n[2] * n[2] + (n[1] * n[1] + n[0] * n[0]));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f32_at(b, 84 + 4 * k), static_cast<float>(n[k] / len));
}

TEST(StlWrite, ReadsBackAsTheSameMesh) {
    Mesh m;
    // An octahedron with awkward coordinates.
    m.vertices = {{1.1f, 0, 0}, {-1.1f, 0, 0}, {0, 2.25f, 0}, {0, -2.25f, 0}, {0, 0, 3.3e-3f}, {0, 0, -7e5f}};
    m.triangles = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    const auto back = read_stl(write_stl(m));
    ASSERT_TRUE(back.has_value()) << back.error();
    ASSERT_EQ(back->triangles.size(), m.triangles.size());
    // Compares corner positions, not indices: the reader numbers vertices by first use, so vertex
    // 2 here comes back as 1.
    for (std::size_t i = 0; i < m.triangles.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(back->vertices[back->triangles[i][k]], m.vertices[m.triangles[i][k]]) << i << " " << k;
    EXPECT_EQ(back->vertices.size(), m.vertices.size());
    // Equal meshes give equal bytes.
    EXPECT_EQ(write_stl(m), write_stl(*back));
}

TEST(StlWrite, AdmeshAcceptsWhatIsWritten) {
    ASSERT_TRUE(testing::have("admesh")) << "scripts/setup installs admesh";
    Mesh m;
    m.vertices = {{1.1f, 0, 0}, {-1.1f, 0, 0}, {0, 2.25f, 0}, {0, -2.25f, 0}, {0, 0, 3.3e-3f}, {0, 0, -7e5f}, {5, 5, 5}};
    // The octahedron's eight faces plus one degenerate, the only user of (5, 5, 5).
    m.triangles = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}, {6, 6, 0}};
    testing::Scratch dir;
    testing::write_file(dir / "written.stl", write_stl(m));
    std::string out;
    ASSERT_EQ(testing::run(dir.dir(), "admesh written.stl", &out), 0) << out;
    // It reads all nine facets, finds the one degenerate and the octahedron closed.
    EXPECT_NE(out.find("File type          : Binary STL file"), std::string::npos) << out;
    // These searches depend on the exact spacing of admesh's report.
    EXPECT_NE(out.find("Number of facets                 :     9"), std::string::npos) << out;
    EXPECT_NE(out.find("Degenerate facets     :     1"), std::string::npos) << out;
    EXPECT_NE(out.find("Total disconnected facets        :     0"), std::string::npos) << out;
}

}  // namespace
}  // namespace tl::formats

/*
 * Feeds short OBJ texts, built as strings, to read_obj and compares the resulting model, its notes
 * or its error sentence with exact expected values. Material libraries come from a map of name to
 * text through a loader, so no test touches the disk. Nearly every case goes through one helper
 * that also runs the shared invariant checks on a successful result. A table covers syntax and
 * refusals, and separate tests cover colours, grouping, notes and size limits.
 */
#include <cmath>
#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "invariants.hpp"
#include "tl-formats/obj.hpp"

namespace tl::formats {
namespace {

using testing::bytes_of;
using Libraries = std::map<std::string, std::string, std::less<>>;

// The returned loader keeps a reference to the map, so the map must outlive it. A name that isn't
// in the map gives nullopt, which is how a test plays a missing library.
MtlLoader loader_of(const Libraries& libs) {
    return [&libs](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        auto it = libs.find(name);
        if (it == libs.end()) return std::nullopt;
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    };
}

// The default map is a temporary that lives until the caller's full expression ends, long enough
// for the loader, which is used only inside this call.
std::expected<ImportedModel, std::string> read(std::string_view text, const Libraries& libs = {}) {
    auto result = read_obj(bytes_of(text), loader_of(libs));
    if (result) {
        // A broken invariant marks the test as failed but still returns the result, so the
        // caller's own checks run as well. Here testing:: is the tl::formats::testing namespace;
        // GoogleTest's own needs the leading colons.
        EXPECT_TRUE(testing::holds_reader_invariants(*result)) << text;
    }
    return result;
}

// A tetrahedron 10 units across: four vertex lines and four faces, after `head`.
std::string tetra(std::string_view head = "", std::string_view faces_prefix = "") {
    // The faces use indices 1 to 4, so the head must not add vertices of its own. Lines in the
    // head also move the line numbers an error would name.
    return fmt::format("{}v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\n{}f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n", head, faces_prefix);
}

std::size_t triangles(const ImportedModel& m) {
    std::size_t n = 0;
    for (const auto& o : m.objects)
        for (const auto& p : o.parts) n += p.mesh.triangles.size();
    return n;
}

// The triangle count is compared only when the error is empty, so refused cases leave it at 0. The
// name becomes part of the test's name and must be unique, with only letters, digits and
// underscores.
struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: read, giving `triangles`
    std::size_t triangles = 0;
};
// GoogleTest finds this by argument-dependent lookup and shows the case name instead of the
// struct's contents.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string missing_vertex = "This OBJ has a face that refers to a missing vertex.";
const std::string no_solid = "This OBJ has no solid to work with.";

// Some rows turn on small differences. An index of 12000001 parses and is reported as a missing
// vertex, while one with twenty digits can't be parsed and makes the face unreadable. An error in
// a continued face names the line where the face starts, not the one with the bad word. In
// square_closed_repeat the closing corner is dropped, leaving 4 corners and 2 triangles, which
// with the second square makes 4. Three sound triangles are refused as no solid, where four pass.
std::vector<Case> cases() {
    return {
        {"tetrahedron", tetra(), "", 4},
        {"slashes_ignored", "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1/2/3 3/4/5 2//9\nf 1 2 4\nf 1 4 3\nf 2 3 4\n", "", 4},
        {"negative_indices", "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf -4 -2 -3\nf 1 2 4\nf 1 4 3\nf 2 3 4\n", "", 4},
        {"index_zero", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", missing_vertex},
        {"index_beyond_at_end", tetra() + "v 1 1 1\nf 1 2 9\n", missing_vertex},
        {"negative_before_first", "v 0 0 0\nf -2 1 1\n", missing_vertex},
        {"index_not_integer", "v 0 0 0\nf 1 2.0 3\n", "This OBJ has an unreadable face on line 2."},
        {"index_empty_before_slash", "v 0 0 0\nf 1 /2 3\n", "This OBJ has an unreadable face on line 2."},
        {"index_overflow", "v 0 0 0\nf 1 2 99999999999999999999\n", "This OBJ has an unreadable face on line 2."},
        {"index_over_vertex_limit", "v 0 0 0\nf 1 2 12000001\n", missing_vertex},
        {"index_plus_minus", "v 0 0 0\nf +-1 1 1\n", "This OBJ has an unreadable face on line 2."},
        {"index_plus_sign", "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf +1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n", "", 4},
        {"two_corner_faces_only", "v 0 0 0\nv 1 0 0\nf 1 2\nf 2 1\n", "This OBJ has no faces, so there is no solid to import."},
        {"two_corner_face_skipped", tetra("", "f 1 2\n"), "", 4},
        {"vertex_two_numbers", "v 0 0\n", "This OBJ has an unreadable vertex on line 1."},
        {"vertex_comment_word", "\n\nv 0 0 #1\n", "This OBJ has an unreadable vertex on line 3."},
        {"vertex_nan", "v nan 0 0\n", "This OBJ has coordinates that aren't valid numbers."},
        {"vertex_too_far", "v 1000001 0 0\n", "This OBJ has coordinates that aren't valid numbers."},
        {"vertex_beyond_f32", "v 1e39 0 0\n", "This OBJ has coordinates that aren't valid numbers."},
        {"continuation", "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 \\\n 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n", "", 4},
        {"continuation_error_names_first_line", "v 0 0 0\nf 1 \\\n  \\\nx\n", "This OBJ has an unreadable face on line 2."},
        {"continuation_at_end", "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 2 4\nf 1 4 3\nf 1 3 2\nf 2 3 \\\n4 \\", "", 4},
        {"crlf_and_bom", "\xEF\xBB\xBFv 0 0 0\r\nv 10 0 0\r\nv 0 10 0\r\nv 0 0 10\r\nf 1 3 2\r\nf 1 2 4\r\nf 1 4 3\r\nf 2 3 4", "", 4},
        {"comment_after_corners", "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2 #4 x\nf 1 2 4\nf 1 4 3\nf 2 3 4\n", "", 4},
        {"keyword_prefix_ignored", tetra("vx 1 2\nfoo 1 2 3\nF 1 2 3\n"), "", 4},
        {"three_triangles", "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\n", no_solid},
        {"degenerate_only", "v 0 0 0\nv 0 0 0\nv 1 1 1\nf 1 2 3\nf 1 2 3\nf 2 1 3\nf 1 1 3\nf 1 2 3\n", no_solid},
        {"square_closed_repeat", "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nf 1 2 3 4 1\nf 1 2 3 4\n", "", 4},
        {"fo_keyword", "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nfo 1 3 2\nfo 1 2 4\nf 1 4 3\nf 2 3 4\n", "", 4},
    };
}

class ObjRead : public ::testing::TestWithParam<Case> {};

TEST_P(ObjRead, GivesModelOrSentence) {
    const Case& c = GetParam();
    const auto result = read(c.text);
    if (!c.error.empty()) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
        // A refused text has no model, so the checks below would have nothing to read.
        return;
    }
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(triangles(*result), c.triangles);
}

// The prefix names this suite Cases/ObjRead. The plain TEST(ObjRead, ...) cases below therefore
// form a separate suite, and the two don't clash over having different fixture classes.
INSTANTIATE_TEST_SUITE_P(Cases, ObjRead, ::testing::ValuesIn(cases()), [](const auto& info) { return info.param.name; });

// A negative index counts back from the vertices read before its face. With three read, -3 is 3 -
// 3 = 0; with four read, -4 is 0, -1 is 3 and -3 is 1. Resolving them after the whole file would
// turn the first face into 1, 2, 3.
TEST(ObjRead, NegativeIndexCountsVerticesReadSoFar) {
    const auto m = read("v 0 0 0\nv 10 0 0\nv 0 10 0\nf -3 -2 -1\nv 0 0 10\nf -4 -1 -3\nf -4 -2 -1\nf -3 -2 -1\n");
    ASSERT_TRUE(m.has_value()) << m.error();
    const auto& mesh = m->objects[0].parts[0].mesh;
    EXPECT_EQ(mesh.triangles[0], (tl::model::Triangle{0, 1, 2}));
    EXPECT_EQ(mesh.triangles[1], (tl::model::Triangle{0, 3, 1}));
}

// Only the first comment decides. Blank lines and indentation before it and a version after the
// name don't matter, and two different names give the same value. In the third text the known name
// comes in the second comment, so the maker stays unknown.
TEST(ObjRead, MadeByOwnFirstComment) {
    EXPECT_EQ(read(tetra("\n  # Quillmere 1.2\n"))->made_by, MadeBy::quillmere);
    EXPECT_EQ(read(tetra("# Tinkerloom\n"))->made_by, MadeBy::quillmere);
    EXPECT_EQ(read(tetra("# made elsewhere\n# Quillmere\n"))->made_by, MadeBy::unknown);
    EXPECT_EQ(read(tetra())->made_by, MadeBy::unknown);
}

// Each text is a tetrahedron s wide on every axis. Sizes 1 and 2000 get a note while 2 and 1000
// get none, so 1 is still too small and 1000 is still accepted.
TEST(ObjRead, UnitNotes) {
    auto scaled = [](double s) {
        return fmt::format("v 0 0 0\nv {} 0 0\nv 0 {} 0\nv 0 0 {}\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n", s, s, s);
    };
    const std::string small = "The model is only 0.05 mm across. OBJ files don't record units and Quillmere reads them as "
                              "millimeters, so it was probably made in meters (scale it up 1000×) or inches (25.4×).";
    EXPECT_EQ(read(scaled(0.05))->notes, std::vector<std::string>{small});
    // Twenty-one characters reach just past the number, which pins its form: 1, not 1.0.
    EXPECT_EQ(read(scaled(1.0))->notes[0].substr(0, 21), "The model is only 1 m");
    EXPECT_EQ(read(scaled(2000))->notes,
              std::vector<std::string>{"The model is 2000 mm across. OBJ files don't record units and Quillmere reads them "
                                       "as millimeters; scale it down to fit a print bed."});
    EXPECT_TRUE(read(scaled(2))->notes.empty());
    EXPECT_TRUE(read(scaled(1000))->notes.empty());
    // Which notes are about units, and which find the model too small, by position.
    const std::vector<std::size_t> first{0}, none{};
    // These lists hold positions in notes, not texts. A model that is too large has a unit note
    // but no small note.
    EXPECT_EQ(read(scaled(0.05))->unit_notes, first);
    EXPECT_EQ(read(scaled(0.05))->small_notes, first);
    EXPECT_EQ(read(scaled(2000))->unit_notes, first);
    EXPECT_EQ(read(scaled(2000))->small_notes, none);
    EXPECT_EQ(read(scaled(2))->unit_notes, none);
}

// The unsupported line comes before the vertices and doesn't stop the read. At 10 units across the
// tetrahedron gets no size note, so this note stands alone.
TEST(ObjRead, CurvesNoteComesLast) {
    const auto m = read(tetra("curv 0 1 2\n"));
    EXPECT_EQ(m->notes, std::vector<std::string>{"Curves and free-form surfaces in the file aren't imported."});
}

TEST(ObjRead, VertexColours) {
    // Four numbers: a w weight, no colour. x y z 1 0 0: red.
    auto m = read("v 0 0 0 1\nv 10 0 0 1 0 0\nv 0 10 0 1 0 0\nv 0 0 10 1 0 0\nf 2 3 4\nf 2 4 3\nf 2 3 4\nf 2 4 3\n");
    ASSERT_TRUE(m.has_value()) << m.error();
    // Vertex 1 has no colour and no face uses it, so red is the only entry. The faces repeat to
    // reach the four triangles a solid needs.
    ASSERT_EQ(m->palette.size(), 1u);
    EXPECT_EQ(m->palette[0].color, "#FF0000");
    EXPECT_EQ(m->palette[0].name, "Color 1");
    EXPECT_EQ(m->palette[0].id, "color-1");
    EXPECT_EQ(m->objects[0].parts[0].filament, 0);
    // 0 to 255 values as soon as one exceeds 1.
    m = read("v 0 0 0 255 0 0\nv 10 0 0 1 0 0\nv 0 10 0 0 0 128\nv 0 0 10 0 0 128\nf 1 2 3\nf 1 2 4\nf 3 4 1\nf 3 4 2\n");
    ASSERT_TRUE(m.has_value()) << m.error();
    // The 255 on the first vertex sets the scale for the whole file, so the 1 on the second means
    // 1/255 and gives #010000 instead of full red.
    ASSERT_EQ(m->palette.size(), 3u);
    EXPECT_EQ(m->palette[0].color, "#FF0000");
    EXPECT_EQ(m->palette[1].color, "#010000");
    EXPECT_EQ(m->palette[2].color, "#000080");
}

// Vertex colours that are the same everywhere say nothing about the surface, and the materials
// win. Once one vertex differs, the vertex colours win and neither material reaches the palette.
TEST(ObjRead, VertexColoursAgainstMaterials) {
    const Libraries libs{{"m.mtl", "newmtl a\nKd 0 1 0\nnewmtl b\nKd 0 0 1\n"}};
    const std::string same = "mtllib m.mtl\nv 0 0 0 1 0 0\nv 10 0 0 1 0 0\nv 0 10 0 1 0 0\nv 0 0 10 1 0 0\n"
                             "usemtl a\nf 1 3 2\nf 1 2 4\nusemtl b\nf 1 4 3\nf 2 3 4\n";
    auto m = read(same, libs);
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->palette.size(), 2u);
    EXPECT_EQ(m->palette[0].name, "a");
    EXPECT_EQ(m->palette[1].color, "#0000FF");
    std::string two = same;
    // The replaced line is 14 characters long and occurs once; only the last vertex turns from red
    // to yellow.
    two.replace(two.find("v 0 0 10 1 0 0"), 14, "v 0 0 10 1 1 0");
    m = read(two, libs);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->palette.size(), 2u);
    EXPECT_EQ(m->palette[0].color, "#FF0000");
    EXPECT_EQ(m->palette[1].color, "#FFFF00");
}

// The red triangles have areas 3 + 3 = 6, the blue ones 2 + 2 = 4 and the last one 2.5. Red is the
// largest and becomes the part's filament, index 1 because blue is defined first. Its triangles
// stay unpainted and the blue ones get 0. The material without Kd adds no palette entry, and its
// triangle stays unpainted too.
TEST(ObjRead, MaterialsAndPaint) {
    // Red covers 60% of the part's area, blue 40%.
    const std::string text = "mtllib c.mtl\nv 0 0 0\nv 6 0 0\nv 6 1 0\nv 0 1 0\nv 10 0 0\nv 10 1 0\nv 0 0 5\n"
                             "usemtl red\nf 1 2 3\nf 1 3 4\nusemtl blue\nf 2 5 6\nf 2 6 3\nusemtl none\nf 1 4 7\n";
    const Libraries libs{{"c.mtl", "# c\nnewmtl blue\nKd 0 0 1\nnewmtl red\nKd 1 0 0\nKd 1 0 0 extra\nnewmtl none\n"}};
    const auto m = read(text, libs);
    ASSERT_TRUE(m.has_value()) << m.error();
    ASSERT_EQ(m->palette.size(), 2u);
    // Defined materials in definition order.
    EXPECT_EQ(m->palette[0].name, "blue");
    EXPECT_EQ(m->palette[1].name, "red");
    const auto& part = m->objects[0].parts[0];
    EXPECT_EQ(part.filament, 1);
    ASSERT_TRUE(part.paint.has_value());
    EXPECT_EQ(*part.paint, (std::vector<std::uint16_t>{unpainted, unpainted, 0, 0, unpainted}));
}

TEST(ObjRead, PlaceholdersAndMissingLibraryNotes) {
    const std::string body = "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nusemtl x\nf 1 3 2\nf 1 2 4\nusemtl y\nf 1 4 3\nf 2 3 4\n";
    auto m = read(body);
    ASSERT_TRUE(m.has_value());
    // Undefined materials take placeholder colours in the order they are first used.
    EXPECT_EQ(m->palette[0].color, "#D28F61");
    EXPECT_EQ(m->palette[1].color, "#2E6FD8");
    EXPECT_EQ(m->notes[0], "Some materials aren't in the file's material library, so they show in placeholder colors.");
    m = read("mtllib a.mtl b.mtl\n" + body, {{"b.mtl", "newmtl y\nKd 1 1 1\n"}});
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->notes[0], "The material file `a.mtl` wasn't found, so the model's materials show in placeholder colors.");
    // The defined y moves ahead of the undefined x, although x is used first, and x still gets the
    // first placeholder colour.
    EXPECT_EQ(m->palette[0].color, "#FFFFFF");
    EXPECT_EQ(m->palette[1].color, "#D28F61");
    m = read("mtllib a.mtl\nmtllib c.mtl\nmtllib a.mtl\n" + body);
    // A library asked for twice is named once, in the order of first mention.
    EXPECT_EQ(m->notes[0], "The material files `a.mtl`, `c.mtl` weren't found, so the model's materials show in placeholder colors.");
    // An oversized library counts as not found.
    Libraries big{{"big.mtl", std::string(max_mtl_bytes + 1, ' ')}};
    m = read("mtllib big.mtl\n" + body, big);
    EXPECT_EQ(m->notes[0], "The material file `big.mtl` wasn't found, so the model's materials show in placeholder colors.");
}

// The library is stored under the whole text after mtllib, so a name with a space must be looked
// up as one name too. A single Kd value fills all three channels: 0.5 × 255 = 127.5 rounds to 128,
// or 80 in hex. The second definition of m is ignored.
TEST(ObjRead, FirstDefinitionWinsAndTextures) {
    const std::string body = "mtllib a.mtl b.mtl\nv 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nusemtl m\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
    const auto m = read(body, {{"a.mtl b.mtl", "newmtl m\nKd 0.5\nmap_Kd t.png\nnewmtl m\nKd 1 0 0\n"}});
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->palette[0].color, "#808080");
    EXPECT_EQ(m->notes, std::vector<std::string>{"Textures aren't imported; textured surfaces keep their base color."});
}

// Materials numbered 1..n with well separated colours: one face each, equal areas.
std::string many_colours(int n, Libraries& libs) {
    std::string mtl, obj = "mtllib p.mtl\n";
    for (int i = 0; i < n; ++i) {
        // The multipliers are odd, so no channel repeats a value within 256 steps and the colours
        // stay distinct for any n used here.
        const int r = (i * 37) % 256, g = (i * 91 + 40) % 256, b = (i * 151 + 80) % 256;
        mtl += fmt::format("newmtl c{}\nKd {} {} {}\n", i, r / 255.0, g / 255.0, b / 255.0);
        // The negative indices pick the three vertices just written. Each triangle has area 10 ×
        // 10 / 2 = 50, so no colour outweighs another.
        obj += fmt::format("v {} 0 0\nv {} 10 0\nv {} 0 10\nusemtl c{}\nf -3 -2 -1\n", i * 20, i * 20, i * 20, i);
    }
    libs["p.mtl"] = mtl;
    return obj;
}

TEST(ObjRead, PaletteMergesDownTo32) {
    Libraries libs;
    // The map is filled while the arguments are evaluated. The second argument only binds a
    // reference, so read sees the filled map whichever argument is evaluated first.
    auto m = read(many_colours(40, libs), libs);
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(m->palette.size(), 32u);
    EXPECT_NE(std::find(m->notes.begin(), m->notes.end(), "The file has more than 32 colors; similar colors were merged."),
              m->notes.end());
    Libraries libs33;
    // 33 is the smallest count that needs a merge; 20 colours below come through whole and without
    // a note.
    m = read(many_colours(33, libs33), libs33);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->palette.size(), 32u);
    EXPECT_EQ(m->notes.at(0), "The file has more than 32 colors; similar colors were merged.");
    Libraries libs20;
    m = read(many_colours(20, libs20), libs20);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->palette.size(), 20u);
    EXPECT_TRUE(m->notes.empty());
}

TEST(ObjRead, ManyVertexColoursAreQuantisedFirst) {
    // 400 distinct vertex colours, one triangle each: more than 256 entries, so they are
    // grouped by their high bits before the pairwise merge.
    std::string text;
    for (int i = 0; i < 400; ++i) {
        // The integer division makes i / 20 the row and i % 20 the column of a 20 by 20 grid, so
        // each red and green pair occurs once. A step is 255 / 19, about 13 levels, so the colours
        // stay distinct as bytes.
        const double r = (i % 20) / 19.0, g = (i / 20) / 19.0, b = (i % 7) / 6.0;
        text += fmt::format("v {0} 0 0 {1} {2} {3}\nv {0} 1 0 {1} {2} {3}\nv {0} 0 1 {1} {2} {3}\nf -3 -2 -1\n", i * 2, r, g, b);
    }
    const auto m = read(text);
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(m->palette.size(), 32u);
    EXPECT_EQ(m->notes.at(0), "The file has more than 32 colors; similar colors were merged.");
    // Every triangle keeps a colour: the part's own or its paint.
    const auto& part = m->objects[0].parts[0];
    ASSERT_TRUE(part.filament.has_value());
    ASSERT_TRUE(part.paint.has_value());
}

// The reds are 255 and 252 (0.99 × 255 = 252.45), close enough to merge although the palette has
// room, and no note is given. Material b covers three of the four faces, so its name and colour
// survive.
TEST(ObjRead, CloseColoursMergeToLargerArea) {
    const Libraries libs{{"m.mtl", "newmtl a\nKd 1 0 0\nnewmtl b\nKd 0.99 0 0\n"}};
    auto m = read("mtllib m.mtl\nv 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nusemtl a\nf 1 3 2\nusemtl b\nf 1 2 4\nf 1 4 3\nf 2 3 4\n", libs);
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->palette.size(), 1u);
    EXPECT_EQ(m->palette[0].name, "b");
    EXPECT_EQ(m->palette[0].color, "#FC0000");
    EXPECT_TRUE(m->notes.empty());
    // Each material now covers 50 + 50. Material b is used first, so a winning shows that
    // definition order breaks the tie. The repeated face 1 2 4 keeps the areas equal; face 2 3 4
    // is larger.
    m = read("mtllib m.mtl\nv 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nusemtl b\nf 1 3 2\nf 1 2 4\nusemtl a\nf 1 4 3\nf 1 2 4\n", libs);
    EXPECT_EQ(m->palette[0].name, "a");  // defined first, equal areas
}

TEST(ObjRead, GroupsSharingVerticesJoin) {
    const std::string two_groups = "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\ng first\nf 1 3 2\nf 1 2 4\ng second\nf 1 4 3\nf 2 3 4\n";
    auto m = read(two_groups);
    ASSERT_EQ(m->objects.size(), 1u);
    ASSERT_EQ(m->objects[0].parts.size(), 1u);
    EXPECT_EQ(m->objects[0].parts[0].name, "first");
    EXPECT_EQ(m->objects[0].parts[0].mesh.vertices.size(), 4u);
    // Shared vertices don't join parts across objects, even with the same group name. Each object
    // has only two triangles, so the minimum of four applies to the file as a whole. Runs of
    // spaces in a name shrink to one and the ends are trimmed.
    m = read("v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\no A\ng first\nf 1 3 2\nf 1 2 4\no  B  b \ng first\nf 1 4 3\nf 2 3 4\n");
    ASSERT_EQ(m->objects.size(), 2u);
    EXPECT_EQ(m->objects[1].name, "B b");
    EXPECT_EQ(m->objects[1].parts[0].name, "first");
}

// Vertices 1 and 2 coincide, so the first object's only face has no area and the object is
// dropped. The unnamed object after it is still numbered as the second.
TEST(ObjRead, EmptyObjectsDisappearKeepingNumbers) {
    const auto m = read("v 0 0 0\nv 0 0 0\nv 1 1 1\nf 1 2 3\no\nv 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\n"
                        "f -4 -2 -3\nf -4 -3 -1\nf -4 -1 -2\nf -3 -2 -1\n");
    ASSERT_TRUE(m.has_value()) << m.error();
    ASSERT_EQ(m->objects.size(), 1u);
    EXPECT_EQ(m->objects[0].name, "Object 2");
}

TEST(ObjRead, PartsCollapseAboveTenThousandGroups) {
    std::string text = "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\n";
    for (int i = 0; i < 10'001; ++i) {
        // An object starts at 0, 4000 and 8000, which gives the three objects. Each group has its
        // own vertices, so only the limit on groups can bring them together.
        if (i % 4000 == 0) text += fmt::format("o obj{}\n", i);
        text += fmt::format("v {0} 0 0\nv {0} 1 0\nv {0} 0 1\ng g{1}\nf -3 -2 -1\n", 20 + i * 2, i);
    }
    auto m = read(text);
    ASSERT_TRUE(m.has_value()) << m.error();
    ASSERT_EQ(m->objects.size(), 3u);
    EXPECT_EQ(m->objects[0].parts.size(), 1u);
    // The collapsed part takes its object's name, as no single group name fits.
    EXPECT_EQ(m->objects[0].parts[0].name, "obj0");
    EXPECT_EQ(m->notes.at(0), "The file has more than 10000 groups, so each object imports as one part.");
}

// One object past the limit puts everything into one object with one part, and the count below
// shows that no triangle is lost.
TEST(ObjRead, PartsCollapseAboveTenThousandObjects) {
    std::string text;
    for (int i = 0; i < 10'001; ++i) text += fmt::format("o o{1}\nv {0} 0 0\nv {0} 1 0\nv {0} 0 1\nf -3 -2 -1\n", i * 2, i);
    auto m = read(text);
    ASSERT_TRUE(m.has_value()) << m.error();
    ASSERT_EQ(m->objects.size(), 1u);
    ASSERT_EQ(m->objects[0].parts.size(), 1u);
    EXPECT_EQ(m->objects[0].parts[0].mesh.triangles.size(), 10'001u);
    EXPECT_EQ(m->notes.at(0), "The file has more than 10000 objects, so it imports as one part.");
}

TEST(ObjRead, Limits) {
    // One byte over the limit. read_obj is called directly because the read helper would first
    // copy the whole input into a vector.
    testing::ZeroPages pages(max_obj_bytes + 1);
    EXPECT_EQ(read_obj(pages.span(max_obj_bytes + 1), {}).error(), "This OBJ is larger than 400 MB.");
    // One face line of 4,000,003 corners passes the limit while it is read.
    std::string face = "v 0 0 0\nf";
    face.reserve(4'000'004 * 2 + 16);
    // A face of n corners makes n - 2 triangles, so 4,000,003 corners already give 4,000,001.
    // Every corner is the same vertex, yet the answer is the limit and not a missing solid,
    // because the count is checked before flat triangles are dropped.
    for (int i = 0; i < 4'000'004; ++i) face += " 1";
    EXPECT_EQ(read(face).error(), "This OBJ has more than 4000000 triangles; Quillmere accepts up to 4000000.");
}

}  // namespace
}  // namespace tl::formats

// 3MF model parts to objects and parts: units, transforms, components and their limits, build
// items, part meshes, notes, and the part-level limits, on small packages written here.
#include <string>

#include <gtest/gtest.h>

#include "invariants.hpp"
#include "threemf/internal.hpp"
#include "threemf_fixture.hpp"
#include "tl-formats/threemf.hpp"

namespace tl::formats {
namespace {

using namespace testing;
using tl::model::Vertex;

// Wraps the reader for tests that expect success. A failed read is recorded as a non-fatal failure
// and comes back as an empty model, so a test goes on running after it; that is why several
// callers assert on the number of objects before they index into them.
ImportedModel read(const std::vector<std::uint8_t>& bytes) {
    auto result = read_3mf(bytes);
    EXPECT_TRUE(result.has_value()) << result.error();
    if (!result) return {};
    // Every successful read that goes through this helper also has the general invariants checked,
    // so a test need only state what is special to its own package.
    EXPECT_TRUE(holds_reader_invariants(*result));
    return std::move(*result);
}

// The counterpart of read() for files that must be refused. If the reader accepts the file, the
// result is an empty string, so the caller's comparison with the expected sentence fails as well.
std::string error_of(const std::vector<std::uint8_t>& bytes) {
    auto result = read_3mf(bytes);
    EXPECT_FALSE(result.has_value());
    return result ? std::string() : result.error();
}

// The first vertex has three different coordinates, (1, 2, 3), so a swapped axis or a transform
// applied to the wrong column shows in that vertex alone. Several tests below compute their
// expected positions from it.
const std::string one_triangle = R"(<mesh><vertices><vertex x="1" y="2" z="3"/><vertex x="2" y="2" z="3"/>)"
                                 R"(<vertex x="1" y="3" z="3"/></vertices><triangles><triangle v1="0" v2="1" v3="2"/>)"
                                 R"(</triangles></mesh>)";

TEST(Units, InchesScaleAndSaySo) {
    // The baseline: a millimeter file gives neither notes nor unit notes, so the entries expected
    // further down come from the changed unit alone.
    const auto m = read(package(model(object(1, one_triangle), item(1)), {}));
    EXPECT_TRUE(m.notes.empty());
    EXPECT_TRUE(m.unit_notes.empty());
    auto inch = model(object(1, one_triangle), item(1));
    // "millimeter" is ten characters long, which is the length replaced here. The model text has
    // to contain that word: otherwise find() gives npos and replace() throws.
    inch.replace(inch.find("millimeter"), 10, "inch");
    const auto in = read(package(inch));
    ASSERT_EQ(in.objects.size(), 1u);
    // The comparison is exact. The expected values are multiplied in double and narrowed to float
    // once, so a reader that narrowed before scaling could differ in the last bit.
    EXPECT_EQ(in.objects[0].parts[0].mesh.vertices[0], (Vertex{float(25.4), float(2 * 25.4), float(3 * 25.4)}));
    EXPECT_EQ(in.notes, std::vector<std::string>{"Converted from inches to millimeters."});
    EXPECT_EQ(in.unit_notes, std::vector<std::size_t>{0});

    // A unit outside the table reads as millimeters and says so.
    for (const std::string unit : {"lightyear", "Inch"}) {
        auto odd = model(object(1, one_triangle), item(1));
        // "Inch" is in the list because unit names are matched with their case: with a capital
        // letter it counts as unknown, although "inch" is converted.
        odd.replace(odd.find("millimeter"), 10, unit);
        const auto read_odd = read(package(odd));
        ASSERT_EQ(read_odd.objects.size(), 1u);
        // For an unknown unit the coordinates come through unscaled; the note is the only trace of
        // the doubt.
        EXPECT_EQ(read_odd.objects[0].parts[0].mesh.vertices[0], (Vertex{1, 2, 3}));
        EXPECT_EQ(read_odd.notes, std::vector<std::string>{"This 3MF gives its unit as \u201c" + unit +
                                                           "\u201d, which Quillmere doesn't know, so it was read in millimeters."});
        EXPECT_EQ(read_odd.unit_notes, std::vector<std::size_t>{0});
    }
}

struct TransformCase {
    std::string name;
    std::string transform;
    Vertex first;           // where (1, 2, 3) lands
    // The corner indices expected for the only triangle: {0, 1, 2} when its order is kept, {0, 2,
    // 1} when the transform mirrors and the winding has to be turned back.
    tl::model::Triangle corners;
    bool ignored = false;   // the transform is left out, with a note
};
void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }
class Transforms : public ::testing::TestWithParam<TransformCase> {};
// The transform sits on the build item, and the mesh has one triangle, so vertex 0 shows the
// position and triangle 0 shows the winding.
TEST_P(Transforms, PlaceTheMesh) {
    const auto m = read(package(model(object(1, one_triangle), item(1, "transform=\"" + GetParam().transform + "\""))));
    ASSERT_EQ(m.objects.size(), 1u);
    const auto& mesh = m.objects[0].parts[0].mesh;
    EXPECT_EQ(mesh.vertices[0], GetParam().first);
    EXPECT_EQ(mesh.triangles[0], GetParam().corners);
    const std::vector<std::string> note{"This 3MF places a part with a transform that isn't twelve valid numbers; "
                                        "Quillmere ignored that transform, so the part may sit in the wrong place or size."};
    // The whole list is compared, so a transform that is accepted must not leave a note of any
    // kind.
    EXPECT_EQ(m.notes, GetParam().ignored ? note : std::vector<std::string>{});
}
// Fewer or more than twelve numbers, or a value that isn't finite, make the reader drop the
// transform, and (1, 2, 3) stays put. Text after the twelfth number is tolerated where a
// thirteenth number is not: "5 5 5 up" still moves the vertex to (6, 7, 8). In the shear row x' =
// 1 + 2 * 3 = 7.
INSTANTIATE_TEST_SUITE_P(
    Table, Transforms,
    ::testing::Values(TransformCase{"eleven_numbers", "1 0 0 0 1 0 0 0 1 5 5", {1, 2, 3}, {0, 1, 2}, true},
                      TransformCase{"word_among_twelve", "1 0 0 0 1 0 0 x 1 5 5 5", {1, 2, 3}, {0, 1, 2}, true},
                      TransformCase{"thirteen_numbers", "1 0 0 0 1 0 0 0 1 5 5 5 5", {1, 2, 3}, {0, 1, 2}, true},
                      TransformCase{"twelve_then_word", "1 0 0 0 1 0 0 0 1 5 5 5 up", {6, 7, 8}, {0, 1, 2}},
                      TransformCase{"infinite_number", "1 0 0 0 1 0 0 0 1 5 5 inf", {1, 2, 3}, {0, 1, 2}, true},
                      TransformCase{"not_a_number", "1 0 0 0 NaN 0 0 0 1 5 5 5", {1, 2, 3}, {0, 1, 2}, true},
                      // m00 m01 m02 ... : x' = -x, winding flips.
                      TransformCase{"mirror_x", "-1 0 0 0 1 0 0 0 1 0 0 0", {-1, 2, 3}, {0, 2, 1}},
                      // x' = y, y' = x: a swap of axes has a negative determinant too.
                      TransformCase{"swap_axes", "0 1 0 1 0 0 0 0 1 0 0 0", {2, 1, 3}, {0, 2, 1}},
                      // Rows are columns in the attribute: x' = x + 2 z.
                      TransformCase{"shear_transposed", "1 0 0 0 1 0 2 0 1 0 0 0", {7, 2, 3}, {0, 1, 2}}),
    [](const auto& info) { return info.param.name; });

// Of three triangles one survives. The first repeats corner 0. The second uses corners 0 and 3,
// which are different vertices at one position, since -0 equals 0. Only {2, 5, 1} has three
// distinct positions.
TEST(PartMeshes, DropDegenerateTrianglesAndUnusedVertices) {
    const std::string mesh =
        R"(<mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/>)"
        R"(<vertex x="-0" y="0" z="0"/><vertex x="9" y="9" z="9"/><vertex x="0" y="0" z="1"/></vertices><triangles>)"
        R"(<triangle v1="0" v2="0" v3="1"/><triangle v1="0" v2="1" v3="3"/><triangle v1="2" v2="5" v3="1"/>)"
        R"(</triangles></mesh>)";
    const auto m = read(package(model(object(1, mesh), item(1))));
    const auto& part = m.objects[0].parts[0].mesh;
    ASSERT_EQ(part.triangles.size(), 1u);
    // Vertices that no kept triangle uses are gone: 4 was unreferenced from the start, 0 and 3
    // belonged only to dropped triangles. The others keep their file order, so old 1, 2 and 5
    // become new 0, 1 and 2.
    EXPECT_EQ(part.vertices, (std::vector<Vertex>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    // Old corners {2, 5, 1} under that renumbering. The corner order is kept as written and not
    // rotated to start at the lowest index.
    EXPECT_EQ(part.triangles[0], (tl::model::Triangle{1, 2, 0}));
}

// Seven build items, of which four are imported. The three skipped are the one for object 9, the
// one with printable " 0 " and the one whose object is of type support.
TEST(BuildItems, PrintableTypesInstancesAndNames) {
    // Item 9 refers to an object that isn't in the file, yet the read succeeds and the item is
    // merely counted as not printable. Spaces around the "0" don't matter, and "no" isn't a
    // recognised way to say false, so that item is imported.
    const std::string xml = model(object(1, strip_mesh(1)) + object(2, strip_mesh(2), R"(name="  ")") +
                                      object(3, strip_mesh(3), R"(type="support")") + object(4, strip_mesh(4), R"(name="Four")"),
                                  item(9, R"(printable="false")") + item(1, R"(printable=" 0 ")") + item(1, R"(printable="no")") +
                                      item(2) + item(3) + item(4) + item(4, R"(printable="true")"));
    const auto m = read(package(xml));
    ASSERT_EQ(m.objects.size(), 4u);
    EXPECT_EQ(m.objects[0].name, "Object 1");
    // A name made only of spaces counts as no name and gets the fallback.
    EXPECT_EQ(m.objects[1].name, "Object 2");
    EXPECT_EQ(m.objects[2].name, "Four");
    // Two items of one object give two objects, and both carry its name.
    EXPECT_EQ(m.objects[3].name, "Four");
    EXPECT_EQ(m.notes, std::vector<std::string>{"Skipped 3 objects the file marks as not printable."});
    EXPECT_EQ(m.made_by, MadeBy::unknown);
    EXPECT_TRUE(m.palette.empty());
    // With no slicer settings and no colours in the package, plate, filament and paint must be
    // absent rather than set to some default such as 0.
    for (const auto& o : m.objects) {
        EXPECT_FALSE(o.plate);
        EXPECT_FALSE(o.parts[0].filament);
        EXPECT_FALSE(o.parts[0].paint);
    }
}

TEST(Components, MakeTheObjectAndComposeInOrder) {
    // Object 3 places 2 moved by x + 10, which places 1 scaled by 2 in x; 3 also has its own mesh,
    // which is not used. Object 4 is of type other and is skipped with a note.
    const std::string xml = model(
        object(1, one_triangle, R"(name="leaf")") + object(4, strip_mesh(1), R"(type="other")") +
            object(2, R"(<components><component objectid="1" transform="2 0 0 0 1 0 0 0 1 0 0 0"/></components>)") +
            object(3, strip_mesh(7) + R"(<components><component objectid="2" transform="1 0 0 0 1 0 0 0 1 10 0 0"/>)"
                                      R"(<component objectid="4"/></components>)"),
        item(3));
    const auto m = read(package(xml));
    ASSERT_EQ(m.objects.size(), 1u);
    // A single part: neither the seven triangles of object 3's own mesh nor object 4 adds another.
    ASSERT_EQ(m.objects[0].parts.size(), 1u);
    EXPECT_EQ(m.objects[0].parts[0].name, "Object 1") << "a component takes its own object's name only as a fallback";
    // The inner transform is applied first: x = 1 is scaled to 2, then moved to 12. Composed the
    // other way round it would be (1 + 10) * 2 = 22.
    EXPECT_EQ(m.objects[0].parts[0].mesh.vertices[0], (Vertex{12, 2, 3}));
    EXPECT_EQ(m.notes, std::vector<std::string>{"Skipped 1 component that isn't a printable part."});
}

// Builds a line of objects in which 1 holds the mesh and each later one places the object before
// it; the item places the last. However long the chain, it yields one part, so only the depth
// varies.
std::string chain(std::size_t depth) {
    std::string resources = object(1, strip_mesh(1));
    for (std::size_t i = 2; i <= depth; ++i) {
        resources += object(static_cast<std::uint32_t>(i),
                            fmt::format(R"(<components><component objectid="{}"/></components>)", i - 1));
    }
    return model(resources, item(static_cast<std::uint32_t>(depth)));
}

// Every object places the one below it twice: 2^depth visits from a file of a few lines.
std::string doubling(std::size_t depth) {
    // With n objects the item reaches the mesh 2^(n-1) times, so 13 objects give 4096 parts.
    std::string resources = object(1, strip_mesh(1));
    for (std::size_t i = 2; i <= depth; ++i) {
        resources += object(static_cast<std::uint32_t>(i),
                            fmt::format(R"(<components><component objectid="{0}"/><component objectid="{0}"/></components>)", i - 1));
    }
    return model(resources, item(static_cast<std::uint32_t>(depth)));
}

struct NestingCase {
    std::string name;
    std::string xml;
    std::optional<std::size_t> parts;  // none: the nesting sentence
};
void PrintTo(const NestingCase& c, std::ostream* os) { *os << c.name; }
class Nesting : public ::testing::TestWithParam<NestingCase> {};
// Depth, cycles and the number of visits are all refused with the same sentence, so a row without
// a part count needs no text of its own.
TEST_P(Nesting, IsBounded) {
    const auto result = read_3mf(package(GetParam().xml));
    if (GetParam().parts) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->objects[0].parts.size(), *GetParam().parts);
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "This 3MF's objects are nested too deeply.");
    }
}
// doubling(17) is as deep as chain(17), which is accepted, so depth cannot be what refuses it: the
// 2^16 = 65536 paths to the mesh are. The cycle has no end of its own, so without a bound the walk
// through its components would not stop.
INSTANTIATE_TEST_SUITE_P(
    Table, Nesting,
    ::testing::Values(
        // The item's object is at depth 1 under its own component, so a chain of 17 objects is 16 deep.
        NestingCase{"depth_16", chain(17), 1}, NestingCase{"depth_17", chain(18), std::nullopt},
        NestingCase{"cycle",
                    model(object(1, R"(<components><component objectid="2"/></components>)") +
                              object(2, R"(<components><component objectid="1"/></components>)"),
                          item(1)),
                    std::nullopt},
        NestingCase{"doubling_within_visits", doubling(13), 4096},
        NestingCase{"doubling_past_visits", doubling(17), std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(ModelParts, StackOrderDecidesColourOrder) {
    // main: object 1 has components into c.model then b.model; the item points into a.model.
    // The stack takes a.model first (pushed last), then b.model, then c.model.
    const auto part = [](const std::string& colour) {
        // All three parts use the same ids, object 1 and colour group 5, with different colours.
        // The test passes only if ids are looked up within their own model part.
        return model(fmt::format(R"(<colorgroup id="5"><color color="{}"/></colorgroup>)", colour) +
                         object(1, strip_mesh(1), R"(pid="5" pindex="0")"),
                     "");
    };
    const std::string main = model(object(1, R"(<components><component objectid="1" path="/3D/c.model"/>)"
                                             R"(<component objectid="1" path="/3D/b.model"/></components>)") +
                                       object(2, R"(<components><component objectid="1" path="/3D/a.model"/></components>)"),
                                   item(1) + item(2));
    const auto bytes = zip({{"_rels/.rels", rels}, {"3D/3dmodel.model", main}, {"3D/a.model", part("#AA0000")},
                            {"3D/b.model", part("#00BB00")}, {"3D/c.model", part("#0000CC")}});
    // Reading the model parts directly shows the order in which colours are collected, before any
    // placing has taken place.
    const auto parts = threemf::read_3mf_model_parts(bytes);
    ASSERT_TRUE(parts.has_value()) << parts.error();
    std::vector<std::string> collected;
    for (const auto& c : parts->colours) collected.push_back(tl::model::color_hex(c.rgb));
    EXPECT_EQ(collected, (std::vector<std::string>{"#AA0000", "#00BB00", "#0000CC"}));
    // The palette itself follows the placed parts.
    const auto m = read(bytes);
    // Item 1 places c.model and then b.model, item 2 places a.model. The palette is therefore CC,
    // BB, AA, the reverse of the collected order, and the filament indices below run 0, 1, 2 in
    // placing order.
    ASSERT_EQ(m.palette.size(), 3u);
    EXPECT_EQ(m.palette[0].color, "#0000CC");
    EXPECT_EQ(m.palette[2].color, "#AA0000");
    ASSERT_EQ(m.objects.size(), 2u);
    EXPECT_EQ(m.objects[0].parts[0].filament, 0);
    EXPECT_EQ(m.objects[0].parts[1].filament, 1);
    EXPECT_EQ(m.objects[1].parts[0].filament, 2);
}

TEST(ModelParts, ReadOnceHoweverOftenReferred) {
    std::string components;
    for (int i = 0; i < 50; ++i) components += R"(<component objectid="1" path="/3D/shared.model"/>)";
    std::string items;
    // The items name the same part without the leading slash, with a backslash and in different
    // case. All of these spellings must lead to one entry, or the part would be read twice.
    for (int i = 0; i < 50; ++i) items += R"(<item objectid="1" path="3d\SHARED.model"/>)";
    const auto bytes = zip({{"3D/3dmodel.model", model(object(2, "<components>" + components + "</components>"), items + item(2))},
                            {"3D/shared.model", model(object(1, strip_mesh(1)), "")}});
    auto parts = threemf::read_3mf_model_parts(bytes);
    ASSERT_TRUE(parts.has_value()) << parts.error();
    // The main model and the shared one. Although 100 references point at it, the shared mesh adds
    // its one triangle to the read counter once.
    EXPECT_EQ(parts->parts.size(), 2u);
    EXPECT_EQ(parts->counters.triangles_read, 1u);
    const auto m = read(bytes);
    // Fifty items place the shared object directly, and the last item places object 2 with its
    // fifty components.
    EXPECT_EQ(m.objects.size(), 51u);
    EXPECT_EQ(m.objects.back().parts.size(), 50u);
}

// The duplicates differ in a way that can be counted: the first object 1 has one triangle and the
// second has three, and the two groups with id 5 hold different colours.
TEST(ModelParts, FirstObjectAndGroupWithAnIdWin) {
    const std::string xml = model(R"(<colorgroup id="5"><color color="#112233"/></colorgroup>)"
                                  R"(<colorgroup id="5"><color color="#445566"/></colorgroup>)" +
                                      object(1, strip_mesh(1), R"(pid="5" pindex="0")") + object(1, strip_mesh(3)),
                                  item(1));
    const auto m = read(package(xml));
    EXPECT_EQ(m.objects[0].parts[0].mesh.triangles.size(), 1u);
    ASSERT_EQ(m.palette.size(), 1u);
    EXPECT_EQ(m.palette[0].color, "#112233");
}

// ---- the running limits, from counters near their ends -----------------------------------------------

TEST(Limits, VerticesAndTrianglesRead) {
    const auto bytes = zip({{"3D/3dmodel.model", model(object(1, strip_mesh(1)), item(1))}});
    // Starts the counters close to their limits so that a mesh of one triangle and three vertices
    // is enough to cross them. Package, counters and colours are fresh on each call, so the runs
    // don't affect each other.
    const auto run = [&](std::uint64_t vertices, std::uint64_t triangles) {
        auto package = threemf::open_package(bytes);
        threemf::Counters counters;
        counters.vertices_read = vertices;
        counters.triangles_read = triangles;
        std::vector<threemf::CollectedColour> colours;
        auto part = threemf::read_model_part(*package, *package->find("3D/3dmodel.model"), "3d/3dmodel.model", counters,
                                             colours);
        return part ? std::string() : part.error();
    };
    const std::string sentence = "This 3MF has more than 4000000 triangles; Quillmere accepts up to 4000000.";
    EXPECT_EQ(run(12'000'000 - 3, 0), "");  // the 12,000,000th vertex is accepted
    // 11,999,998 + 3 = 12,000,001, one vertex too many.
    EXPECT_EQ(run(12'000'000 - 2, 0), "This 3MF has more than 12000000 vertices; Quillmere accepts up to 12000000.");
    // Here the last triangle allowed is read: 3,999,999 + 1 = 4,000,000. The next line starts at
    // the limit, so the first triangle is refused.
    EXPECT_EQ(run(0, 4'000'000 - 1), "");
    EXPECT_EQ(run(0, 4'000'000), sentence);
}

// The same counter is used by both builds. The first brings it from 3,999,998 to exactly 4,000,000
// and is accepted; the second asks for the single triangle of range 0 to 0 and fails. The two
// triangles are identical, and both are counted.
TEST(Limits, TrianglesPlaced) {
    threemf::ReadMesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.triangles = {{0, 1, 2}, {0, 1, 2}};
    threemf::Counters counters;
    counters.triangles_placed = 4'000'000 - 2;
    EXPECT_TRUE(threemf::build_part_mesh(mesh, std::nullopt, {}, counters).has_value());
    EXPECT_FALSE(threemf::build_part_mesh(mesh, std::pair{0u, 0u}, {}, counters).has_value());
}

// A mesh placed many times is prepared once; every placing must give the part the one-off
// build gives: dropped triangles, winding, vertex order, paint, colours and failures alike.
TEST(PreparedMeshes, PlaceAsTheOneOffBuildDoes) {
    // Paint and colours run parallel to the triangles, one entry for each. Their values differ
    // from triangle to triangle, so an entry that is left with the wrong triangle after a drop
    // shows up in the comparison.
    threemf::ReadMesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {5, 5, 5}, {2, 2, 1e-9f}, {2, 2, 0}};
    // Kept, kept, repeated corner, two corners at one position (1 and 4), unused vertex 5 stays
    // unreferenced, and one whose corners 6 and 7 meet only once shifted far enough to round.
    mesh.triangles = {{0, 1, 2}, {1, 3, 2}, {0, 0, 2}, {1, 4, 2}, {6, 7, 3}};
    mesh.paint = std::vector<std::uint16_t>{1, 0, 3, 4, 5};
    mesh.colours = std::vector<std::uint32_t>{threemf::no_id, 2, 3, 4, 5};
    mesh.object_colour = 7;
    // Sets the x scale and the last column, which holds the translation. The remaining entries
    // rely on a default Transform being the identity. An sx of -1 makes the determinant negative
    // and so tests the winding.
    const auto shifted = [](double x, double y, double z, double sx = 1) {
        threemf::Transform t;
        t.m[0] = {sx, 0, 0, x};
        t.m[1][3] = y;
        t.m[2][3] = z;
        return t;
    };
    // In the rounding case z = 1e-9 + 1000 can't be told from 1000 in a float, so vertices 6 and
    // 7, which differ only in z, land on one position.
    const struct {
        std::string name;
        threemf::Transform transform;
    } cases[] = {
        {"identity", {}},
        {"moved", shifted(10, 20, 30)},
        {"mirrored", shifted(0, 0, 0, -1)},
        {"rounding_meets_corners", shifted(0, 0, 1000)},
        {"out_of_range", shifted(2e6, 0, 0)},
    };
    // Prepared once, before the loop, and used for every case: placing must leave it unchanged, or
    // a later case would differ from its one-off build.
    const auto prepared = threemf::prepare_mesh(mesh);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Separate counters, both from zero, so that the number of triangles each way counts can
        // be compared, for refused placings too.
        threemf::Counters once, repeated;
        const auto expected = threemf::build_part_mesh(mesh, std::nullopt, c.transform, once);
        const auto got = threemf::place_prepared_mesh(mesh, prepared, c.transform, repeated);
        // This has to be an ASSERT: the lines below read the value or the error of both results,
        // which is valid only if they agree on which one they hold.
        ASSERT_EQ(got.has_value(), expected.has_value());
        EXPECT_EQ(repeated.triangles_placed, once.triangles_placed);
        if (!expected) {
            EXPECT_EQ(got.error(), expected.error());
            continue;
        }
        EXPECT_EQ(got->mesh, expected->mesh);
        EXPECT_EQ(got->paint, expected->paint);
        EXPECT_EQ(got->colours, expected->colours);
        EXPECT_EQ(got->object_colour, expected->object_colour);
    }
    // The rounding case really does drop the last triangle, so the compaction path is covered.
    threemf::Counters counters;
    // Five triangles less {0, 0, 2} and less {1, 4, 2}, whose corners 1 and 4 are both at (1, 0,
    // 0), leaves three. The shift by 1000 on the next line costs {6, 7, 3} as well.
    EXPECT_EQ(threemf::place_prepared_mesh(mesh, prepared, {}, counters)->mesh.triangles.size(), 3u);
    EXPECT_EQ(threemf::place_prepared_mesh(mesh, prepared, shifted(0, 0, 1000), counters)->mesh.triangles.size(), 2u);
}

struct RangeCase {
    std::string name;
    // First and last triangle, both included: {1, 2} takes two triangles.
    std::pair<std::uint32_t, std::uint32_t> range;
    std::size_t triangles;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }
class Ranges : public ::testing::TestWithParam<RangeCase> {};
// The four triangles share no vertices, so a part with n triangles must have exactly 3n; any more
// would be vertices left over from outside the range.
TEST_P(Ranges, CutAtTheMeshEnd) {
    threemf::ReadMesh mesh;
    for (std::uint32_t i = 0; i < 4; ++i) {
        mesh.vertices.insert(mesh.vertices.end(), {{float(i), 0, 0}, {float(i), 1, 0}, {float(i), 0, 1}});
        mesh.triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    threemf::Counters counters;
    const auto part = threemf::build_part_mesh(mesh, GetParam().range, {}, counters);
    // A range that selects nothing is not an error. It gives a part with an empty mesh.
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(part->mesh.triangles.size(), GetParam().triangles);
    EXPECT_EQ(part->mesh.vertices.size(), 3 * GetParam().triangles);
    // Only the triangles inside the range count towards the placing limit, not the whole mesh.
    EXPECT_EQ(counters.triangles_placed, GetParam().triangles);
}
// The mesh has triangles 0 to 3, so {2, 99} is cut to 2 and 3. The widest range ends at the
// largest 32-bit value, where last + 1 would wrap to 0 and select nothing unless the end is cut
// first or widened. A reversed range is empty.
INSTANTIATE_TEST_SUITE_P(Table, Ranges,
                         ::testing::Values(RangeCase{"inside", {1, 2}, 2}, RangeCase{"last_beyond_end", {2, 99}, 2},
                                           RangeCase{"start_beyond_end", {7, 9}, 0}, RangeCase{"widest", {0, 0xFFFFFFFFu}, 4},
                                           RangeCase{"reversed", {3, 1}, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(Limits, TenThousandParts) {
    // One object of n components, each a one-triangle mesh.
    const auto file = [](std::size_t n) {
        std::string components;
        for (std::size_t i = 0; i < n; ++i) components += R"(<component objectid="1"/>)";
        return package(model(object(1, strip_mesh(1)) + object(2, "<components>" + components + "</components>"), item(2)));
    };
    const auto ok = read(file(10'000));
    EXPECT_EQ(ok.objects[0].parts.size(), 10'000u);
    // One part over the limit. The sentence must be the one about parts, so this many components
    // side by side must not run into the nesting limit first.
    EXPECT_EQ(error_of(file(10'001)), "This 3MF has too many parts to import.");
}

struct SkipCase {
    std::string name;
    // By position: two counts of objects that aren't printable, which are added together in one
    // note, then modifiers, support enforcers or blockers, and components.
    std::array<std::uint64_t, 5> counts;
    std::vector<std::string> notes;
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }
class SkippedNotes : public ::testing::TestWithParam<SkipCase> {};
TEST_P(SkippedNotes, Read) { EXPECT_EQ(threemf::skipped_items_notes(GetParam().counts), GetParam().notes); }
// Zero counts leave no text. Modifiers and supports share one sentence, and its verb follows their
// sum: 2 + 1 gives "change", a single one "changes". In the "all" row the first two counts, 1 and
// 1, give "2 objects".
INSTANTIATE_TEST_SUITE_P(
    Table, SkippedNotes,
    ::testing::Values(
        SkipCase{"none", {0, 0, 0, 0, 0}, {}},
        SkipCase{"mixed",
                 {1, 0, 2, 1, 0},
                 {"Skipped 1 object the file marks as not printable.",
                  "Skipped 2 modifiers and 1 support enforcer or blocker, which only change slicer settings."}},
        SkipCase{"one_support", {0, 0, 0, 1, 0}, {"Skipped 1 support enforcer or blocker, which only changes slicer settings."}},
        SkipCase{"all",
                 {1, 1, 1, 0, 3},
                 {"Skipped 2 objects the file marks as not printable.", "Skipped 1 modifier, which only changes slicer settings.",
                  "Skipped 3 components that aren't printable parts."}},
        SkipCase{"supports", {0, 0, 0, 2, 0}, {"Skipped 2 support enforcers and blockers, which only change slicer settings."}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tl::formats

namespace tl::formats {
namespace {

TEST(Names, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // A lone 0xFF byte can't occur in UTF-8. It must not make the file unreadable, and it becomes
    // one U+FFFD.
    const auto m = read(testing::package(testing::model(testing::object(1, testing::strip_mesh(1), "name=\"a\xff\""),
                                                        testing::item(1))));
    EXPECT_EQ(m.objects[0].name, "a\ufffd");
    EXPECT_EQ(m.objects[0].parts[0].name, "a\ufffd");
}

}  // namespace
}  // namespace tl::formats

namespace tl::formats {
namespace {

TEST(PartMeshes, AMeshPlacedAgainAfterAnotherUseIsWhole) {
    // The last placing of a mesh takes its lists over; every earlier one must see them whole.
    const std::string xml = testing::model(
        testing::object(1, testing::strip_mesh(3)) +
            testing::object(2, R"(<components><component objectid="1"/><component objectid="1"/></components>)"),
        testing::item(2) + testing::item(1, R"(transform="1 0 0 0 1 0 0 0 1 0 0 5")") + testing::item(1));
    // Four placings of one mesh: two components, then a moved item, then a plain one. A list taken
    // over too early would leave a later part short or empty.
    const auto m = read(testing::package(xml));
    ASSERT_EQ(m.objects.size(), 3u);
    const auto& first = m.objects[0].parts[0].mesh;
    // Checked against a number first, since the equality checks below would also pass if all the
    // meshes were empty.
    EXPECT_EQ(first.triangles.size(), 3u);
    EXPECT_EQ(m.objects[0].parts[1].mesh, first);
    EXPECT_EQ(m.objects[2].parts[0].mesh, first);
    // The expected mesh for the moved item is the first one with 5 added to every z; the triangles
    // must be the same because a pure move doesn't turn the winding.
    auto moved = first;
    for (auto& v : moved.vertices) v[2] += 5;
    EXPECT_EQ(m.objects[1].parts[0].mesh, moved);
}

}  // namespace
}  // namespace tl::formats

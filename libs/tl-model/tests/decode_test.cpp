/*
 * Feeds hand-built bytes to ModelDoc::decode and expects either success or one exact message.
 * Tables of DecodeCase go through run(), which builds the bytes, decodes them and names the case
 * that fails. The tests move inwards through the format: size and magic, header length, declared
 * counts, then the arrays behind the header; the single-mesh form "TL01" has its own table. Where
 * an input breaks one rule and keeps the others, the message shows which check answered. Two tests
 * look at the decoded contents instead of the message.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.hpp"

namespace tl::model {
namespace {

using testing::Bytes;
using testing::ByteWriter;
using testing::cube;
using testing::encoded;
using testing::fan;
using testing::full_form;
using testing::literal;
using testing::simple_header;
using testing::single_mesh_form;

const std::string unrecognized = "Unrecognized model data.";
const std::string damaged = "The model header is damaged.";
const std::string regions = "The model has no geometry or too many regions.";
const std::string counts = "The model has more than 500000 triangles or 1500000 vertices.";
const std::string incomplete = "The model data is incomplete.";
const std::string trailing = "The model data has unexpected trailing bytes.";

struct DecodeCase {
    std::string name;
    // A function rather than the bytes themselves, so that the inputs of some 27 MB exist only
    // while their own case runs.
    std::function<Bytes()> bytes;
    std::string expected;  // empty: decodes
};

void run(const std::vector<DecodeCase>& cases) {
    for (const auto& c : cases) {
        const Bytes bytes = c.bytes();
        const auto result = ModelDoc::decode(bytes);
        EXPECT_TRUE(testing::outcome_is(result, c.expected)) << c.name;
    }
}

// A one-region cube document with the header text given and the cube's arrays behind it.
Bytes cube_with_header(std::string_view header) {
    // The cube has 12 triangles, so its list holds 12 entries of 0xFFFF, meaning no feature. An
    // even count needs no padding after the list.
    return full_form(header).mesh(cube()).list16(std::vector<std::uint16_t>(12, 0xFFFF)).bytes;
}

// These counts must match cube(), since the reader finds the end of each array from them.
const std::string cube_region =
    R"({"object":0,"filament":0,"vertices":8,"triangles":12,"paint":false})";

// The size test comes before the magic: 27,056,781 zero bytes are too large, while one byte fewer
// gets as far as being unrecognized. The full form needs 8 bytes, magic and header length, before
// it is recognized at all, so "TL02" with three more bytes is refused like a wrong magic.
TEST(Decode, SizeAndMagic) {
    run({
        {"27,056,780 bytes pass the size test", [] { return Bytes(27'056'780, 0); }, unrecognized},
        {"27,056,781 bytes", [] { return Bytes(27'056'781, 0); }, "The model is too large."},
        {"a valid document padded past the limit",
         [] {
             Bytes b = encoded(ModelDoc::from_mesh(cube()));
             // The added zeros would otherwise be trailing bytes; the size message shows that the
             // limit is tested before the contents are read.
             b.resize(27'056'781);
             return b;
         },
         "The model is too large."},
        {"empty", [] { return Bytes{}; }, unrecognized},
        {"three bytes", [] { return literal("TL0"); }, unrecognized},
        {"TL02 alone", [] { return literal("TL02"); }, unrecognized},
        {"TL02 and three bytes", [] { return literal("TL02\x01\0\0"); }, unrecognized},
        {"fourth byte 3", [] { return literal("TL03\0\0\0\0\0\0\0\0\0\0\0\0"); }, unrecognized},
        {"fourth byte 0", [] { return literal("TL00\0\0\0\0\0\0\0\0\0\0\0\0"); }, unrecognized},
        {"first byte differs", [] { return literal("XL02\0\0\0\0"); }, unrecognized},
        {"lower case", [] { return literal("tl02\0\0\0\0"); }, unrecognized},
        {"TL01 alone", [] { return literal("TL01"); }, "Unrecognized model mesh."},
        {"TL01 with 11 bytes", [] { return literal("TL01\4\0\0\0\4\0\0"); },
         "Unrecognized model mesh."},
    });
}

// H is the 32-bit header length behind the magic. It must stay within 1,048,576 and within the
// data, and the two limits are tested apart from each other.
TEST(Decode, HeaderLength) {
    run({
        {"H past the end", [] { return ByteWriter().raw("TL02").u32(5).raw("{}").bytes; }, damaged},
        {"H = 1,048,577 with that many bytes behind it",
         [] {
             Bytes b = ByteWriter().raw("TL02").u32(1'048'577).bytes;
             // Enough bytes follow for H to fit, so only the limit on H itself can refuse this
             // input.
             b.resize(8 + 1'048'577 + 400, ' ');
             return b;
         },
         damaged},
        {"H = 0xFFFFFFFF", [] { return ByteWriter().raw("TL02").u32(0xFFFFFFFF).bytes; }, damaged},
        {"H = 1,048,576 is read",
         [] {
             std::string header = simple_header(cube_region);
             // Spaces after the closing brace are valid JSON white space, so the header reaches
             // the limit without changing its meaning.
             header.resize(1'048'576, ' ');
             return cube_with_header(header);
         },
         ""},
        {"8 + H equal to the length but the padding missing",
         [] {
             // H = 253 is not a multiple of 4, so the arrays would start beyond the end.
             std::string header = simple_header(cube_region);
             // The header ends at 8 + 253 = 261 and the arrays start at the next multiple of 4,
             // 264. A reader that subtracted 264 from the length 261 without a check would wrap
             // around.
             header.resize(253, ' ');
             return ByteWriter().raw("TL02").u32(253).raw(header).bytes;
         },
         incomplete},
    });
}

// Counts are judged from the header alone, before the array bytes are looked at. That is why
// inputs with no arrays still get the message about regions or totals, and only acceptable counts
// lead on to "incomplete".
TEST(Decode, DeclaredCounts) {
    // Repeats one region entry n times, separated by commas. An entry may be a JSON array in place
    // of an object, with its values in the order object, filament, vertices, triangles, paint.
    auto regions_of = [](std::size_t n, std::string_view one) {
        std::string list;
        for (std::size_t i = 0; i < n; ++i) {
            if (i) list += ',';
            list += one;
        }
        return simple_header(list);
    };
    run({
        {"no regions", [&] { return full_form(regions_of(0, "")).bytes; }, regions},
        {"1025 regions, no arrays", [&] { return full_form(regions_of(1025, "[0,0,4,4]")).bytes; },
         regions},
        {"1024 regions, no arrays", [&] { return full_form(regions_of(1024, "[0,0,4,4]")).bytes; },
         incomplete},
        {"triangles adding up to 500,001 with no data behind them",
         [&] {
             // No single region is over the limit; 250,000 + 250,001 = 500,001 is, so the limit
             // holds for the sum over the regions.
             return full_form(simple_header("[0,0,4,250000],[0,0,4,250001],[0,0,0,0,true]")).bytes;
         },
         counts},
        {"vertices adding up to 1,500,001",
         [&] { return full_form(simple_header("[0,0,1500000,4],[0,0,1,4]")).bytes; }, counts},
        {"counts that would overflow 32 bits",
         [&] { return full_form(simple_header("[0,0,4294967295,4],[0,0,4294967295,4]")).bytes; },
         counts},
        {"counts at the limits with data far too short",
         [&] { return full_form(simple_header("[0,0,1500000,500000,true]")).bytes; }, incomplete},
    });
}

// The arrays must fill the data exactly: one byte too few is incomplete and one too many is
// trailing. Each region has its vertices, triangles, feature list and, if declared, paint list,
// and each list is padded to a multiple of 4 bytes.
TEST(Decode, Arrays) {
    // The rich document has a region of 5 triangles: its lists carry 2 padding bytes each.
    const Bytes rich = encoded(testing::rich_document());
    run({
        {"the rich document", [&] { return rich; }, ""},
        {"one byte short", [&] { return Bytes(rich.begin(), rich.end() - 1); }, incomplete},
        {"one byte more",
         [&] {
             Bytes b = rich;
             b.push_back(0);
             return b;
         },
         trailing},
        {"four bytes more",
         [&] {
             Bytes b = rich;
             b.insert(b.end(), 4, 0);
             return b;
         },
         trailing},
        {"no arrays", [&] { return full_form(simple_header(cube_region)).bytes; }, incomplete},
        {"non-zero padding bytes are accepted",
         [] {
             std::string header = simple_header(
                 R"({"object":0,"filament":0,"vertices":4,"triangles":5,"paint":true})");
             while (header.size() % 4 != 1) header += ' ';  // three bytes of header padding
             ByteWriter w;
             // The header length leaves a remainder of 1, so pad4 adds three bytes. These and the
             // list padding below hold non-zero values, which the reader has to skip without
             // testing.
             w.raw("TL02").u32(static_cast<std::uint32_t>(header.size())).raw(header).pad4(0xAB);
             w.mesh(fan(5)).list16({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0xCD);
             w.list16({0, 0, 0, 0, 0xFFFF}, 0xEF);
             return w.bytes;
         },
         ""},
        {"even triangle counts have no list padding",
         [] {
             return full_form(
                        simple_header(
                            R"({"object":0,"filament":0,"vertices":4,"triangles":4,"paint":true})"))
                 .mesh(fan(4))
                 .list16({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})
                 .list16({0, 0, 0, 0})
                 .bytes;
         },
         ""},
        {"odd triangle counts need their padding",
         [] {
             Bytes b =
                 full_form(
                     simple_header(
                         R"({"object":0,"filament":0,"vertices":4,"triangles":5,"paint":false})"))
                     .mesh(fan(5))
                     .list16({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})
                     .bytes;
             // Five entries take 10 bytes and 2 bytes of padding. Dropping just those two leaves
             // the entries whole, and the input is still refused.
             b.pop_back();
             b.pop_back();
             return b;
         },
         incomplete},
        {"a check's message is passed on unchanged",
         [] {
             // The layout is complete, so decoding gets as far as the model checks, where the
             // entry 7 refers to no listed feature.
             return full_form(simple_header(cube_region))
                 .mesh(cube())
                 .list16(std::vector<std::uint16_t>(12, 7))
                 .bytes;
         },
         "A region has invalid feature references."},
        {"paint is read only when the header says so",
         [] {
             // Without "paint" the paint-shaped bytes behind the lists are trailing bytes.
             return full_form(
                        simple_header(R"({"object":0,"filament":0,"vertices":4,"triangles":4})"))
                 .mesh(fan(4))
                 .list16({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})
                 .list16({0, 0, 0, 0})
                 .bytes;
         },
         trailing},
    });
}

// The two regions differ in paint and in triangle count, so a wrong step over the first one's
// lists would misplace the second. Region 0 takes 48 + 60 bytes of mesh and 12 for each padded
// list, which puts region 1 132 bytes after the arrays begin.
TEST(Decode, PaintIsReadWhereTheHeaderSays) {
    const Bytes b =
        full_form(
            simple_header(R"({"object":0,"filament":0,"vertices":4,"triangles":5,"paint":true},)"
                          R"({"object":0,"filament":0,"vertices":4,"triangles":4})"))
            .mesh(fan(5))
            .list16({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})
            .list16({0, 0xFFFF, 0, 0xFFFF, 0})
            .mesh(fan(4))
            .list16({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})
            .bytes;
    const auto doc = ModelDoc::decode(b);
    // Stops the test here on failure, because the lines below dereference the result.
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->regions.size(), 2u);
    EXPECT_EQ(doc->regions[0].mesh, fan(5));
    EXPECT_EQ(doc->regions[0].paint, (std::vector<std::uint16_t>{0, 0xFFFF, 0, 0xFFFF, 0}));
    EXPECT_EQ(doc->regions[1].paint, std::nullopt);
    EXPECT_EQ(doc->regions[1].feature_refs, std::vector<std::uint16_t>(4, 0xFFFF));
}

// This form is "TL01", two 32-bit counts and the mesh arrays, with no header and no lists. The
// length must match the counts exactly, so extra or absent bytes are reported as invalid counts,
// not as trailing or incomplete data.
TEST(Decode, SingleMeshForm) {
    const std::string mesh_counts = "Invalid mesh counts.";
    // Applies one change to a valid cube and encodes it, so that only the changed value can cause
    // the refusal.
    auto with = [](std::function<void(Mesh&)> change) {
        Mesh m = cube();
        change(m);
        return single_mesh_form(m);
    };
    run({
        {"a cube", [&] { return single_mesh_form(cube()); }, ""},
        {"4 vertices and 4 triangles", [&] { return single_mesh_form(fan(4)); }, ""},
        {"3 vertices",
         [&] { return ByteWriter().raw("TL01").u32(3).u32(4).raw(std::string(84, '\0')).bytes; },
         mesh_counts},
        {"3 triangles", [&] { return single_mesh_form(fan(3)); }, mesh_counts},
        {"1,500,001 vertices", [&] { return ByteWriter().raw("TL01").u32(1'500'001).u32(4).bytes; },
         mesh_counts},
        {"500,001 triangles", [&] { return ByteWriter().raw("TL01").u32(4).u32(500'001).bytes; },
         mesh_counts},
        {"counts whose length overflows 32 bits",
         [&] { return ByteWriter().raw("TL01").u32(0xFFFFFFFF).u32(0xFFFFFFFF).bytes; },
         mesh_counts},
        {"one byte more",
         [&] {
             Bytes b = single_mesh_form(cube());
             b.push_back(0);
             return b;
         },
         mesh_counts},
        {"one byte less",
         [&] {
             Bytes b = single_mesh_form(cube());
             b.pop_back();
             return b;
         },
         mesh_counts},
        {"a coordinate of 20001", [&] { return with([](Mesh& m) { m.vertices[5][1] = 20001; }); },
         "The mesh has an invalid coordinate."},
        {"a repeated corner", [&] { return with([](Mesh& m) {
                                        // The corners 4, 5, 4 are all in range; the triangle is
                                        // refused because it uses one of them twice.
                                        m.triangles[2] = {4, 5, 4};
                                    }); },
         "The mesh has an invalid triangle."},
    });
}

TEST(Decode, SingleMeshFormIsExactlyFromMesh) {
    Mesh m = cube(4.0f, {-1.5f, 0.25f, 7.0f});
    // Negative zero, a tiny value and the largest allowed coordinate would reveal rounding or a
    // lost sign.
    m.vertices[2] = {-0.0f, 1e-30f, 20000.0f};
    const auto doc = ModelDoc::decode(single_mesh_form(m));
    ASSERT_TRUE(doc) << doc.error();
    // Compares bits because == treats -0.0 and 0.0 as equal.
    EXPECT_TRUE(testing::same_bits(*doc, ModelDoc::from_mesh(m)));
    EXPECT_TRUE(doc->validate());
}

}  // namespace
}  // namespace tl::model

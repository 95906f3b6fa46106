/*
 * Checks ModelDoc::encode from two sides: against bytes written out by hand, and by decoding its
 * output and comparing the document bit for bit. The byte tests fix the header text, the region
 * order and the padding. Other tests cover what encode adjusts, such as list lengths, and what it
 * refuses because the reader could not take it back. The round trips end with 200 random valid
 * documents from a fixed seed and with the largest region count.
 */
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "fixtures.hpp"

namespace tl::model {
namespace {

using testing::Bytes;
using testing::ByteWriter;
using testing::cube;
using testing::encoded;
using testing::fan;
using testing::region;
using testing::rich_document;
using testing::same_bits;

std::string header_of(const Bytes& b) {
    // The length is little-endian: bytes 00 01 00 00 give 256. The last byte is widened before the
    // shift, since a value of 128 or more shifted by 24 would not fit in an int. The data must
    // hold at least 8 + h bytes.
    const std::uint32_t h = b[4] | b[5] << 8 | b[6] << 16 | std::uint32_t{b[7]} << 24;
    return std::string(b.begin() + 8, b.begin() + 8 + h);
}

TEST(Encode, WritesTheFullFormByteForByte) {
    ModelDoc doc = ModelDoc::from_mesh(fan(5));
    doc.regions[0].feature_refs = {0, 0xFFFF, 0, 0xFFFF, 0};
    doc.regions[0].paint = std::vector<std::uint16_t>{0, 0, 0xFFFF, 0, 0xFFFF};
    doc.features = {"f"};
    // The default filament has no material, so the key is left out rather than written as null.
    const std::string header =
        R"({"palette":[{"id":"main","name":"Main","color":"#D28F61"}],"objects":[{"name":"Model"}],)"
        R"("features":["f"],"regions":[{"object":0,"filament":0,"vertices":4,"triangles":5,"paint":true}]})";
    ByteWriter expected;
    expected.raw("TL02").u32(static_cast<std::uint32_t>(header.size())).raw(header).pad4();
    expected.mesh(fan(5)).list16({0, 0xFFFF, 0, 0xFFFF, 0}).list16({0, 0, 0xFFFF, 0, 0xFFFF});
    EXPECT_EQ(encoded(doc), expected.bytes);
}

TEST(Encode, WritesRegionsInOrderWithoutPaintWhenAbsent) {
    ModelDoc doc;
    // An empty material is still a material: the second filament writes "material":"", unlike one
    // with nullopt.
    doc.palette = {Filament{"a", "A", "#000000", "PETG"}, Filament{"b", "B", "#FFFFFF", ""}};
    doc.objects = {ObjectInfo{"x"}, ObjectInfo{""}};
    // The regions name their objects in descending order, which would expose an encoder that
    // sorted them.
    doc.regions = {region(1, 0, cube()), region(0, 1, fan(4))};
    const std::string header =
        R"({"palette":[{"id":"a","name":"A","color":"#000000","material":"PETG"},)"
        R"({"id":"b","name":"B","color":"#FFFFFF","material":""}],"objects":[{"name":"x"},{"name":""}],)"
        R"("features":[],"regions":[{"object":1,"filament":0,"vertices":8,"triangles":12,"paint":false},)"
        R"({"object":0,"filament":1,"vertices":4,"triangles":4,"paint":false}]})";
    ByteWriter expected;
    expected.raw("TL02").u32(static_cast<std::uint32_t>(header.size())).raw(header).pad4();
    expected.mesh(cube()).list16(std::vector<std::uint16_t>(12, 0xFFFF));
    expected.mesh(fan(4)).list16(std::vector<std::uint16_t>(4, 0xFFFF));
    EXPECT_EQ(encoded(doc), expected.bytes);
}

TEST(Encode, EscapesTextsAsTheHeaderRequires) {
    ModelDoc doc = ModelDoc::from_mesh(fan(4));
    // The length 22 counts UTF-8 bytes, with ä taking two and ✓ three.
    doc.objects[0].name = std::string("q\"b\\ \b\t\n\f\r \x01\x1f\x7f ä✓ /", 22);
    const std::string header = header_of(encoded(doc));
    // Quotes, backslashes and control characters below 0x20 are escaped; 0x7F, the slash and the
    // non-ASCII text go out as they are. The literal is in two parts because a raw string cannot
    // hold the \x escapes.
    EXPECT_NE(header.find(R"("objects":[{"name":"q\"b\\ \b\t\n\f\r \u0001\u001f)"
                          "\x7f \xC3\xA4\xE2\x9C\x93 /\"}]"),
              std::string::npos)
        << header;
}

TEST(Encode, WritesOneListEntryPerTriangle) {
    struct Case {
        std::string name;
        std::vector<std::uint16_t> refs;
        std::optional<std::vector<std::uint16_t>> paint;
        std::vector<std::uint16_t> refs_written;
        std::optional<std::vector<std::uint16_t>> paint_written;
    };
    // The document has 5 triangles. Short lists are filled with 0xFFFF and long ones cut, so the
    // entries 1 and 2 beyond the fifth, which name no feature, do no harm.
    const Case cases[] = {
        {"short lists are filled",
         {0},
         std::vector<std::uint16_t>{},
         {0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
         std::vector<std::uint16_t>(5, 0xFFFF)},
        {"long lists are cut",
         {0, 0, 0, 0, 0, 1, 2},
         std::vector<std::uint16_t>{1, 1, 1, 1, 1, 1},
         {0, 0, 0, 0, 0},
         std::vector<std::uint16_t>{1, 1, 1, 1, 1}},
        {"no paint stays no paint",
         {},
         std::nullopt,
         std::vector<std::uint16_t>(5, 0xFFFF),
         std::nullopt},
    };
    for (const auto& c : cases) {
        ModelDoc doc = ModelDoc::from_mesh(fan(5));
        // Gives paint index 1 a filament to refer to; otherwise decode would refuse the document.
        doc.palette.push_back(Filament{"b", "B", "#000000", std::nullopt});
        doc.features = {"f"};
        doc.regions[0].feature_refs = c.refs;
        doc.regions[0].paint = c.paint;
        const auto back = ModelDoc::decode(encoded(doc));
        ASSERT_TRUE(back) << c.name << ": " << back.error();
        EXPECT_EQ(back->regions[0].feature_refs, c.refs_written) << c.name;
        EXPECT_EQ(back->regions[0].paint, c.paint_written) << c.name;
    }
}

TEST(Encode, RefusesAHeaderTheReaderWouldRefuse) {
    ModelDoc doc = ModelDoc::from_mesh(cube());
    doc.features = {"", "x"};
    doc.regions[0].feature_refs.assign(12, 1);
    const std::size_t base = header_of(encoded(doc)).size();
    // Grow the second feature id until the header is exactly at the limit.
    doc.features[1].assign(1 + 1'048'576 - base, 'x');
    const auto at_limit = doc.encode();
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(header_of(*at_limit).size(), 1'048'576u);
    const auto back = ModelDoc::decode(*at_limit);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(same_bits(*back, doc));

    doc.features[1] += 'x';
    const auto over = doc.encode();
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "The model header is too large to save.");
}

TEST(Encode, RefusesTextThatIsNotUtf8) {
    // In order: a byte UTF-8 never uses, a lead byte with nothing after it, an encoded surrogate
    // and an overlong slash.
    for (std::string bad : {"\xFF", "ab\xC3", "\xED\xA0\x80", "\xC0\xAF"}) {
        ModelDoc doc = ModelDoc::from_mesh(cube());
        doc.objects[0].name = bad;
        const auto out = doc.encode();
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(),
                  "The model has a name or id that is not valid text and cannot be saved.");
    }
}

TEST(RoundTrip, KeepsFloatsBitForBit) {
    Mesh m = cube();
    const float values[] = {
        -0.0f,
        std::bit_cast<float>(std::uint32_t{1}),           // smallest subnormal
        std::bit_cast<float>(std::uint32_t{0x807FFFFF}),  // largest negative subnormal
        20000.0f,
        -20000.0f,
        std::nextafter(20000.0f, 0.0f),
        0.1f,
        1.0f / 3.0f,
        -1.17549435e-38f};
    // Nine values go to eight vertices. The ninth returns to vertex 0 but on axis 2, so it leaves
    // the -0.0 on axis 0 in place.
    for (std::size_t i = 0; i < std::size(values); ++i) m.vertices[i % 8][i % 3] = values[i];
    const ModelDoc doc = ModelDoc::from_mesh(m);
    const auto back = ModelDoc::decode(encoded(doc));
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(same_bits(*back, doc));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->regions[0].mesh.vertices[0][0]), 0x80000000u);
}

TEST(RoundTrip, KeepsTheRichDocument) {
    const ModelDoc doc = rich_document();
    ASSERT_TRUE(doc.validate());
    const auto back = ModelDoc::decode(encoded(doc));
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(same_bits(*back, doc));
    // Encoding the decoded document gives the same bytes again, so loading and saving does not
    // alter a file.
    EXPECT_EQ(encoded(*back), encoded(doc));
}

// Valid documents of every shape the format allows, drawn from a fixed seed.
ModelDoc random_document(std::mt19937& rng) {
    // Draws from 0 to n - 1. n must not be 0, because n - 1 would wrap to the largest value.
    auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    auto text = [&] {
        static const std::string_view pieces[] = {"a", "Z", " ", "\"", "\\", "\n", "\x01", "\x7f",
                                                  "ä", "✓", "𝄞", "/",  "{",  "}",  ",",    ":"};
        std::string s;
        for (std::size_t n = below(6); n > 0; --n) s += pieces[below(std::size(pieces))];
        return s;
    };
    auto coordinate = [&] {
        for (;;) {
            // Random bits reach subnormals and both zeros, which a uniform range would hardly ever
            // hit. NaN fails the comparison and infinity exceeds the limit, so both are drawn
            // again.
            const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
            if (std::fabs(f) <= 20000.0f) return f;
        }
    };
    ModelDoc doc;
    for (std::size_t n = 1 + below(32); n > 0; --n) {
        const Rgb c{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                    static_cast<std::uint8_t>(rng())};
        // The id starts with the filament's index and no text piece contains a digit, so ids stay
        // unique whatever text follows.
        doc.palette.push_back(
            Filament{std::to_string(doc.palette.size()) + text(), text(), color_hex(c),
                     below(2) ? std::optional<std::string>(text()) : std::nullopt});
    }
    for (std::size_t n = 1 + below(64); n > 0; --n) doc.objects.push_back(ObjectInfo{text()});
    for (std::size_t n = below(20); n > 0; --n) doc.features.push_back(text());
    for (std::size_t n = 1 + below(12); n > 0; --n) {
        Mesh m;
        for (std::size_t v = 3 + below(30); v > 0; --v) {
            m.vertices.push_back({coordinate(), coordinate(), coordinate()});
        }
        const auto nv = static_cast<std::uint32_t>(m.vertices.size());
        for (std::size_t t = 4 + below(40); t > 0; --t) {
            const std::uint32_t a = rng() % nv;
            // The step from a is between 1 and nv - 1, so b never equals a. With nv = 3, a = 2 and
            // a draw of 1, b is (2 + 1 + 1) % 3 = 1. The search for c ends because there are at
            // least three vertices.
            const std::uint32_t b = (a + 1 + rng() % (nv - 1)) % nv;
            std::uint32_t c = rng() % nv;
            while (c == a || c == b) c = (c + 1) % nv;
            m.triangles.push_back({a, b, c});
        }
        ModelRegion r = region(static_cast<std::uint16_t>(below(doc.objects.size())),
                               static_cast<std::uint16_t>(below(doc.palette.size())), std::move(m));
        for (auto& ref : r.feature_refs) {
            // The test for an empty list comes first, since below(0) is not allowed.
            if (!doc.features.empty() && below(2))
                ref = static_cast<std::uint16_t>(below(doc.features.size()));
        }
        if (below(2)) {
            r.paint.emplace();
            for (std::size_t t = 0; t < r.mesh.triangles.size(); ++t) {
                // Two draws in three name a filament; the rest leave the triangle unpainted.
                r.paint->push_back(below(3) ? static_cast<std::uint16_t>(below(doc.palette.size()))
                                            : no_index);
            }
        }
        doc.regions.push_back(std::move(r));
    }
    return doc;
}

TEST(RoundTrip, KeepsEveryValidDocument) {
    std::mt19937 rng(20240611);
    for (int i = 0; i < 200; ++i) {
        const ModelDoc doc = random_document(rng);
        // Checked first, so that a mistake in the generator is not taken for one in encode or
        // decode.
        ASSERT_TRUE(doc.validate()) << i << ": " << doc.validate().error();
        const auto back = ModelDoc::decode(encoded(doc));
        ASSERT_TRUE(back) << i << ": " << back.error();
        EXPECT_TRUE(same_bits(*back, doc)) << i;
    }
}

TEST(RoundTrip, KeepsTheLargestRegionCount) {
    ModelDoc doc = ModelDoc::from_mesh(fan(5));
    doc.regions.resize(1024, doc.regions[0]);
    // Only the last region has paint, so its list is found only if the 1023 regions before it,
    // each with a padded list, are stepped over correctly.
    doc.regions[1023].paint = std::vector<std::uint16_t>(5, 0);
    const auto back = ModelDoc::decode(encoded(doc));
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(same_bits(*back, doc));
}

}  // namespace
}  // namespace tl::model

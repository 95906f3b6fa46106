// The OBJ, 3MF and GLB writers: golden texts of every uncompressed part on a small model of two
// objects, three colours, paint and a negative zero, the entries' headers, and the edge cases.
#include <gtest/gtest.h>
#include "test-support/missing.hpp"
#include <zip.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tl-base/json.hpp"
#include "tl-formats/glb.hpp"
#include "tl-formats/obj.hpp"
#include "tl-formats/obj_write.hpp"
#include "tl-formats/threemf_write.hpp"
#include "writer_fixtures.hpp"

namespace tl::formats {
namespace {

using testing::two_objects;
using testing::writer_region;

// Binary mode keeps line ends as stored, so texts compare byte for byte. A golden file that can't
// be opened fails the test with its name and gives an empty text; the check is an EXPECT because
// ASSERT can't be used in a function that returns a value.
std::string golden(const std::string& name) {
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/libs/tl-formats/tests/data/writers/" + name,
                     std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes a flat file name from a flavour and an entry: brackets are dropped and slashes become
// underscores. So "vendor" with "[Content_Types].xml" gives "vendor-Content_Types.xml", and with
// "3D/3dmodel.model" gives "vendor-3D_3dmodel.model".
std::string golden_name(std::string flavour, std::string entry) {
    std::string name = flavour + "-";
    for (char c : entry)
        if (c != '[' && c != ']') name += c == '/' ? '_' : c;
    return name;
}

// A GLB opens with a 12-byte header, followed by the first chunk's length at byte 12, its type at
// 16 and its data at 20. The text returned includes the chunk's padding. The length is stored
// little-endian and copied as it stands, so this counts on a little-endian host; memcpy avoids an
// unaligned read.
std::string glb_json(const std::vector<std::uint8_t>& glb) {
    std::uint32_t length;
    std::memcpy(&length, glb.data() + 12, 4);
    return std::string(reinterpret_cast<const char*>(glb.data()) + 20, length);
}

// An entry's headers as libzip reads them from the central directory.
struct EntryHeader {
    std::string name;
    std::uint16_t method;
    time_t mtime;
    // Permission bits alone, without the file type.
    std::uint32_t mode;
};

// Reads through libzip rather than our ZipReader, so the headers are judged by an independent
// implementation. An archive that can't be opened is reported as a test failure and gives an empty
// list.
std::vector<EntryHeader> headers(const std::vector<std::uint8_t>& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads straight from bytes, which must stay
    // alive until the archive is closed.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // ZIP_CHECKCONS makes libzip compare the local headers with the central directory and refuse
    // the archive if they disagree. On success the archive takes over the source; on failure it
    // stays ours, hence the zip_source_free below.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    std::vector<EntryHeader> out;
    if (!archive) {
        ADD_FAILURE() << zip_error_strerror(&error);
        zip_source_free(source);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        zip_uint8_t system;
        zip_uint32_t attributes;
        zip_file_get_external_attributes(archive, i, 0, &system, &attributes);
        // The Unix mode sits in the upper 16 bits of the external attributes, and 0777 keeps its
        // nine permission bits. The name is copied into a string here because stat.name points
        // into memory that zip_close frees.
        out.push_back({stat.name, stat.comp_method, stat.mtime, (attributes >> 16) & 0777});
    }
    zip_close(archive);
    return out;
}

// The material library's name holds a space, so the golden OBJ also pins how such a name is
// written.
TEST(ObjWriter, WritesTheGoldenTexts) {
    const auto texts = write_obj(two_objects(), "two parts.mtl");
    EXPECT_EQ(texts.obj, golden("two_objects.obj"));
    EXPECT_EQ(texts.mtl, golden("two_objects.mtl"));
}

TEST(ObjWriter, NamesMaterialsGroupsAndObjects) {
    tl::model::ModelDoc model;
    // The first two names both come down to PLA_Basic, so the second must get the suffix _2. The
    // third is nothing but white space and falls back to material_3, from its place in the
    // palette.
    model.palette = {{"a", " PLA Basic ", "#D28F61", std::nullopt},
                     {"b", "PLA Basic", "#333333", std::nullopt},
                     {" ", "\t", "#808080", std::nullopt}};
    // A blank object name is replaced by "Object 1"; a tab inside a name becomes a space.
    model.objects = {{"  "}, {"Tab\there"}};
    auto first = writer_region(0, 0, testing::tetrahedron(0, 1));
    // One entry for each of the four triangles. With three palette entries, 9 is out of range.
    first.paint = std::vector<std::uint16_t>{1, 1, tl::model::no_index, 9};
    model.regions.push_back(first);
    // Same object and filament as the first region, so both ask for the same group name.
    model.regions.push_back(writer_region(0, 0, testing::tetrahedron(0, 2)));
    // Filament 7 lies beyond the palette of three.
    model.regions.push_back(writer_region(1, 7, testing::tetrahedron(0, 3)));
    // The control character turns into a space and the trailing space goes, which leaves "lib
    // .mtl".
    const auto texts = write_obj(model, "lib\x01.mtl ");
    const std::string& obj = texts.obj;
    EXPECT_NE(obj.find("mtllib lib .mtl\n"), std::string::npos);
    EXPECT_NE(obj.find("o Object 1\ng PLA_Basic\n"), std::string::npos);
    // Paint 1, 1, none, out of range: the colour changes three times; the last, out of range,
    // shows the first material.
    EXPECT_NE(obj.find("usemtl PLA_Basic_2\nf 1 3 2\nf 1 2 4\nusemtl PLA_Basic\nf 1 4 3\n"
                       "usemtl PLA_Basic\nf 2 3 4\n"),
              std::string::npos);
    // The second region of the object: the base of its group name taken, faces after 4 vertices.
    EXPECT_NE(obj.find("g PLA_Basic_2\nv 0 -0 0\n"), std::string::npos);
    // OBJ indices start at one and run on through the file, so the first face, 1 3 2 in the first
    // region, is 5 7 6 here.
    EXPECT_NE(obj.find("usemtl PLA_Basic\nf 5 7 6\n"), std::string::npos);
    // Names start afresh in every object; an out-of-range filament takes the first material.
    EXPECT_NE(obj.find("o Tab here\ng PLA_Basic\n"), std::string::npos);
    // Colours are written as fractions of 255 with six significant digits: 0x80 is 128, and 128 /
    // 255 gives 0.501961.
    EXPECT_NE(texts.mtl.find("\nnewmtl material_3\nKa 0 0 0\nKd 0.501961 0.501961 0.501961\n"),
              std::string::npos);
    // 0xD2, 0x8F and 0x61 are 210, 143 and 97, which over 255 give these three values.
    EXPECT_NE(texts.mtl.find("newmtl PLA_Basic\nKa 0 0 0\nKd 0.823529 0.560784 0.380392\n"),
              std::string::npos);
    // 0x33 is 51, and 51 / 255 is exactly 0.2, written without trailing zeros.
    EXPECT_NE(texts.mtl.find("Kd 0.2 0.2 0.2\n"), std::string::npos);
}

// Writer and reader have to agree: names, object order and colours must survive the trip,
// including a name with '&', '<' and '>', which OBJ needs no escapes for.
TEST(ObjWriter, ReadsBackThroughOurReader) {
    const auto model = two_objects();
    const auto texts = write_obj(model, "two_objects.mtl");
    // Hands over the MTL text from memory whatever name is asked for, so no file is touched. It
    // holds texts by reference, which must outlive the read_obj call.
    const MtlLoader loader = [&](std::string_view) -> std::optional<std::vector<std::uint8_t>> {
        return std::vector<std::uint8_t>(texts.mtl.begin(), texts.mtl.end());
    };
    auto read = read_obj(std::span(reinterpret_cast<const std::uint8_t*>(texts.obj.data()),
                                   texts.obj.size()),
                         loader);
    ASSERT_TRUE(read) << read.error();
    // The reader must recognise our own output from the text alone.
    EXPECT_EQ(read->made_by, MadeBy::quillmere);
    // ASSERT, because the next lines index into the objects.
    ASSERT_EQ(read->objects.size(), 2u);
    EXPECT_EQ(read->objects[0].name, "Body");
    EXPECT_EQ(read->objects[1].name, "Lid & <Cap>");
    std::vector<std::string> colours;
    for (const auto& f : read->palette) colours.push_back(f.color);
    // Compared as a list, so the order of the palette counts as well as its colours.
    EXPECT_EQ(colours, (std::vector<std::string>{"#FF0000", "#00FF00", "#0000FF"}));
}

// One row of the package test: the name selects the golden files and labels the test, standard is
// passed on to write_3mf, and entries lists the expected parts in package order.
struct Flavour {
    const char* name;
    bool standard;
    std::vector<std::string> entries;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in Flavour's namespace.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Flavour& f, std::ostream* os) { *os << f.name; }

class ThreeMfPackage : public ::testing::TestWithParam<Flavour> {};

// Checks the same package twice: its contents through our ZipReader, then its entry headers
// through libzip.
TEST_P(ThreeMfPackage, WritesTheGoldenPartsWithFixedHeaders) {
    const auto& flavour = GetParam();
    // Just the first four bytes of a PNG signature. The thumbnail has to come back unchanged, so
    // it need not be a real image.
    const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G'};
    // The title holds '&', '<' and a tab, so the golden parts also show how it is escaped.
    auto bytes = write_3mf(two_objects(), "Desk & <lamp>\t", std::span<const std::uint8_t>(png),
                           flavour.standard);
    ASSERT_TRUE(bytes) << bytes.error();
    auto zip = ZipReader::open(*bytes);
    ASSERT_TRUE(zip);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < zip->entry_count(); ++i) {
        names.push_back(zip->name(i).value());
        if (names.back().ends_with(".png"))
            EXPECT_EQ(testing::entry_text(*zip, i), std::string(png.begin(), png.end()));
        else
            EXPECT_EQ(testing::entry_text(*zip, i), golden(golden_name(flavour.name, names.back())))
                << names.back();
    }
    // The whole sequence is compared: a part that is missing, written twice or out of place fails
    // here.
    EXPECT_EQ(names, flavour.entries);
    for (const auto& header : headers(*bytes)) {
        // PNG data is compressed already, so it is stored; the text parts are deflated.
        EXPECT_EQ(header.method, header.name.ends_with(".png") ? ZIP_CM_STORE : ZIP_CM_DEFLATE)
            << header.name;
        EXPECT_EQ(header.mode, 0644u) << header.name;
        // A zip entry's DOS date carries no time zone and libzip reads it as local time, so
        // localtime gives back the stored date in whatever zone the test runs. The result is
        // copied because localtime returns a shared static buffer.
        struct tm when = *localtime(&header.mtime);
        EXPECT_EQ(when.tm_year + 1900, 1980) << header.name;
        // Day 0 of 1980 is the first of January, the earliest date the DOS format can hold.
        EXPECT_EQ(when.tm_yday, 0) << header.name;
    }
    // Equal models give equal packages.
    auto again = write_3mf(two_objects(), "Desk & <lamp>\t", std::span<const std::uint8_t>(png),
                           flavour.standard);
    // Compared byte for byte, so nothing that changes between calls, such as the clock or a random
    // id, may enter the package.
    EXPECT_EQ(*again, *bytes);
}

// The standard flavour has the same parts less Metadata/model_settings.config. The lambda's result
// becomes part of the test's name, so a flavour's name may hold nothing but letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Flavours, ThreeMfPackage,
    ::testing::Values(Flavour{"vendor", false,
                              {"[Content_Types].xml", "_rels/.rels", "3D/3dmodel.model",
                               "Metadata/model_settings.config", "Metadata/tinkerloom.json",
                               "Metadata/thumbnail.png"}},
                      Flavour{"standard", true,
                              {"[Content_Types].xml", "_rels/.rels", "3D/3dmodel.model",
                               "Metadata/tinkerloom.json", "Metadata/thumbnail.png"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The smallest model, in both flavours: what is left out when there is no thumbnail, and how the
// object ids are handed out.
TEST(ThreeMfWriter, OneRegionIdsAndNoThumbnail) {
    auto model = tl::model::ModelDoc::from_mesh(testing::tetrahedron(0, 1));
    for (bool standard : {false, true}) {
        auto bytes = write_3mf(model, "T", std::nullopt, standard);
        ASSERT_TRUE(bytes) << bytes.error();
        auto zip = ZipReader::open(*bytes).value();
        // Entries 0, 1 and 2 are the content types, the relationships and the model part, in the
        // order the package test pins.
        const std::string types = testing::entry_text(zip, 0);
        const std::string rels = testing::entry_text(zip, 1);
        const std::string part = testing::entry_text(zip, 2);
        // Without a thumbnail neither a PNG content type nor a second relationship may be left
        // behind, since it would refer to a part that isn't in the package.
        EXPECT_EQ(types.find("png"), std::string::npos);
        EXPECT_EQ(rels.find("rel1"), std::string::npos);
        // The vendor package has six parts with a thumbnail and five without; the standard one has
        // one fewer.
        EXPECT_EQ(zip.entry_count(), standard ? 4u : 5u);
        // The content type for config files must appear exactly when the package holds one, in the
        // vendor flavour.
        EXPECT_EQ(types.find("config") == std::string::npos, standard);
        // Ids start one higher in the standard flavour: mesh 2 and component object 3, against 1
        // and 2 in the vendor flavour.
        const std::string mesh = standard ? "2" : "1", component = standard ? "3" : "2";
        EXPECT_NE(part.find("  <object id=\"" + mesh + "\" type=\"model\" name=\"Main\""),
                  std::string::npos);
        EXPECT_NE(part.find("    <component objectid=\"" + mesh + "\""), std::string::npos);
        // The build item refers to the component object, which in turn refers to the mesh.
        EXPECT_NE(part.find("  <item objectid=\"" + component + "\""), std::string::npos);
    }
}

// A default-constructed model does not validate, and write_3mf must hand on the very error that
// validate() gives.
TEST(ThreeMfWriter, RefusesAnInvalidModel) {
    tl::model::ModelDoc model;
    auto bytes = write_3mf(model, "T", std::nullopt, false);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), model.validate().error());
}

TEST(ThreeMfParts, PaintCodesEscapesAndGroups) {
    // The rows sit where the code changes shape. 1 and 2 are one digit, four times the number.
    // From 3 to 17 it is the hex digit of n - 3 before "C": 17 gives E, so "EC". From 18 to 32 it
    // is the digit of n - 18 before "FC": 18 gives "0FC" and 32 gives "EFC".
    const std::vector<std::pair<std::uint32_t, std::string>> codes = {
        {0, ""}, {1, "4"}, {2, "8"}, {3, "0C"}, {4, "1C"}, {17, "EC"}, {18, "0FC"}, {32, "EFC"}};
    for (const auto& [n, code] : codes) EXPECT_EQ(paint_color_code(n), code) << n;
    // Tab, line feed and carriage return become numeric references, because a parser turns raw
    // ones in an attribute into spaces. U+0001, U+FFFE and U+FFFF are not allowed in XML 1.0 and
    // are dropped; U+FFFD, right beside them, is allowed and stays.
    EXPECT_EQ(xml_escape("a&b<c>\"d'\te\nf\r\x01g\xEF\xBF\xBEh\xEF\xBF\xBFi\xEF\xBF\xBD"),
              "a&amp;b&lt;c&gt;&quot;d&apos;&#9;e&#10;f&#13;gh" "i\xEF\xBF\xBD");
    EXPECT_EQ(xml_escape("plain é"), "plain é");

    tl::model::ModelDoc model;
    model.palette = {tl::model::Filament::main()};
    // The middle object gets no region, to show that it forms no group and that later groups still
    // keep their object's own index.
    model.objects = {{"A"}, {"Empty"}, {"B"}};
    for (std::uint16_t object : {0, 0, 2, 2})
        model.regions.push_back(writer_region(object, 0, testing::tetrahedron(0, 1)));
    // Ids count up from 1: an object's regions take theirs first, then the group takes the next.
    // Regions 0 and 1 get 1 and 2 and their group 3; regions 2 and 3 get 4 and 5 and their group
    // 6.
    const auto groups = group_regions_by_object(model, 1);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], (ObjectGroup{{{0, 1}, {1, 2}}, 0, 3}));
    EXPECT_EQ(groups[1], (ObjectGroup{{{2, 4}, {3, 5}}, 2, 6}));
}

TEST(ThreeMfParts, BambuModelPartCarriesUuidsAndPaint) {
    auto model = two_objects();
    // One entry per triangle: the region's own filament, index 2, index 1, and no paint.
    model.regions[0].paint = std::vector<std::uint16_t>{0, 2, 1, tl::model::no_index};
    ZipWriter zip;
    // The part is written into the entry that is open, so this must come first.
    ASSERT_TRUE(zip.start_entry("3D/Objects/object_1.model"));
    // Indexed by palette entry, so entry 2 is extruder 18, the first number whose paint code has
    // three digits.
    const std::vector<std::uint32_t> extruders{1, 2, 18};
    // Pairs of region index and the object id to write for it.
    const std::vector<std::pair<std::size_t, std::uint32_t>> regions{{0, 7}, {1, 8}};
    ASSERT_TRUE(write_bambu_model_part(zip, model, regions, 0, extruders));
    auto bytes = std::move(zip).finish();
    auto read = ZipReader::open(*bytes).value();
    const std::string part = testing::entry_text(read, 0);
    EXPECT_TRUE(part.starts_with(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" xml:lang=\"en-US\" "
        "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\" "
        "xmlns:BambuStudio=\"http://schemas.bambulab.com/package/2021\" "
        "xmlns:p=\"http://schemas.microsoft.com/3dmanufacturing/production/2015/06\" "
        "requiredextensions=\"p\">\n <metadata name=\"BambuStudio:3mfVersion\">1</metadata>\n "
        "<resources>\n  <object id=\"7\" p:UUID=\"00010000-81cb-4c03-9d28-80fed5dfa1dc\" "
        "type=\"model\" name=\"Red\">\n"));
    // The last digits of the UUID's first group count the regions: 00010000 for the first,
    // 00010001 for the second.
    EXPECT_NE(part.find("<object id=\"8\" p:UUID=\"00010001-81cb-4c03-9d28-80fed5dfa1dc\""),
              std::string::npos);
    // Own filament and none: no paint; index 2 is extruder 18; index 1 extruder 2.
    EXPECT_NE(part.find("<triangle v1=\"0\" v2=\"2\" v3=\"1\"/>\n"), std::string::npos);
    EXPECT_NE(part.find("v3=\"3\" paint_color=\"0FC\"/>"), std::string::npos);
    EXPECT_NE(part.find("v3=\"2\" paint_color=\"8\"/>"), std::string::npos);
    // The build element is empty: this part defines objects but places none.
    EXPECT_TRUE(part.ends_with(" </resources>\n <build/>\n</model>\n"));
}

TEST(GlbWriter, WritesTheGoldenJsonAndLayout) {
    const auto glb = write_glb(two_objects());
    const std::string json = glb_json(glb);
    std::string expected = golden("two_objects.gltf.json");
    EXPECT_EQ(json, expected);
    // GLB chunks must be a multiple of four bytes long; the JSON is padded with spaces to get
    // there.
    EXPECT_EQ(json.size() % 4, 0u);
    std::uint32_t total, bin;
    std::memcpy(&total, glb.data() + 8, 4);
    std::memcpy(&bin, glb.data() + 20 + json.size(), 4);
    EXPECT_EQ(total, glb.size());
    // 28 is the 12-byte file header plus two chunk headers of 8 bytes each. The binary chunk's
    // length thus sits at 20 + json.size(), its type at 24 and its data at 28.
    EXPECT_EQ(total, 28 + json.size() + bin);
    // memcmp over four bytes, because the type ends in a zero byte that a string comparison would
    // not see.
    EXPECT_EQ(std::memcmp(glb.data() + 24 + json.size(), "BIN\0", 4), 0);
    // The Blue primitive has 3 u16 indices: two zero bytes follow them.
    EXPECT_EQ(glb[28 + json.size() + 626], 0);
    // Three indices of two bytes fill bytes 620 to 625 of the chunk, and the padding brings it to
    // 628, a multiple of four.
    EXPECT_EQ(glb[28 + json.size() + 627], 0);
}

tl::json::Value glb_document(const tl::model::ModelDoc& model) {
    return tl::json::parse(glb_json(write_glb(model))).value();
}

TEST(GlbWriter, SplitsNormalsAboveFortyDegrees) {
    tl::model::Mesh cube;
    // Bits 0, 1 and 2 of i give x, y and z, so vertex 5 is (1, 0, 1).
    for (int i = 0; i < 8; ++i) cube.vertices.push_back({float(i & 1), float((i >> 1) & 1), float(i >> 2)});
    // Two triangles per face, all wound so that their normals point outwards.
    cube.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    auto doc = glb_document(tl::model::ModelDoc::from_mesh(cube));
    // Three faces at right angles meet at each corner, and each needs its own normal: 8 × 3 = 24
    // vertices. The two triangles of a face lie flat and share theirs.
    EXPECT_EQ(doc.find("accessors")->as_array()[0].find("count")->as_uint(), 24u);

    // Two triangles hinged along x: 30 degrees apart they share normals (4 vertices), 50 apart
    // they do not (6).
    for (const auto& [degrees, vertices] : {std::pair{30.0, 4u}, std::pair{50.0, 6u}}) {
        const double r = degrees * 3.14159265358979323846 / 180.0;
        tl::model::Mesh hinge;
        // The fourth vertex swings about the x axis: at r = 0 both triangles lie in one plane, and
        // otherwise their normals are exactly r apart.
        hinge.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                          {0.5f, float(-std::cos(r)), float(std::sin(r))}};
        // The shared edge runs 0 to 1 in one triangle and 1 to 0 in the other, which keeps the
        // winding consistent. Above the limit both its ends are doubled: 4 + 2 = 6.
        hinge.triangles = {{0, 1, 2}, {1, 0, 3}};
        auto hinged = glb_document(tl::model::ModelDoc::from_mesh(hinge));
        EXPECT_EQ(hinged.find("accessors")->as_array()[0].find("count")->as_uint(), vertices)
            << degrees;
    }
}

TEST(GlbWriter, SwitchesToWideIndicesAbove65535Vertices) {
    // 5123 and 5125 are the glTF component types for 16-bit and 32-bit unsigned indices. With
    // 65536 vertices the highest index would be 65535, which still fits 16 bits but which glTF
    // reserves for primitive restart, so the switch comes there.
    for (const auto& [count, type] : {std::pair{65535u, 5123u}, std::pair{65536u, 5125u}}) {
        // A flat strip keeps one vertex per input vertex.
        tl::model::Mesh strip;
        for (std::uint32_t i = 0; i < count; ++i)
            strip.vertices.push_back({float(i / 2), float(i % 2), 0});
        // Every second triangle swaps its last two corners so that all face the same way;
        // otherwise neighbours would have opposite normals and the vertices would be split.
        // Writing i + 2 < count avoids a subtraction on an unsigned value.
        for (std::uint32_t i = 0; i + 2 < count; ++i)
            strip.triangles.push_back(i % 2 ? tl::model::Triangle{i, i + 2, i + 1}
                                            : tl::model::Triangle{i, i + 1, i + 2});
        auto doc = glb_document(tl::model::ModelDoc::from_mesh(strip));
        const auto& accessors = doc.find("accessors")->as_array();
        EXPECT_EQ(accessors[0].find("count")->as_uint(), count);
        EXPECT_EQ(accessors[2].find("componentType")->as_uint(), type);
    }
}

TEST(GlbWriter, EmptyModelHasNoMeshesAndColoursAreLinear) {
    tl::model::ModelDoc empty;
    empty.objects = {{"Nothing"}};
    const auto glb = write_glb(empty);
    // The node turns the model by -90 degrees about x, from z up to glTF's y up, and scales
    // millimetres to metres. The three spaces at the end are the chunk's padding.
    EXPECT_EQ(glb_json(glb),
              R"({"asset":{"version":"2.0","generator":"Quillmere"},"scene":0,"scenes":[{"nodes":[0]}],)"
              R"("nodes":[{"name":"Model","rotation":[-0.7071067811865476,0.0,0.0,0.7071067811865476],)"
              R"("scale":[0.001,0.001,0.001]}]}   )");
    // The 12-byte header and one chunk header make 20, so no binary chunk follows the JSON.
    EXPECT_EQ(glb.size(), 20 + glb_json(glb).size());

    auto model = tl::model::ModelDoc::from_mesh(testing::tetrahedron(0, 1));
    // glTF wants linear colour factors: 128 / 255 = 0.50196 in sRGB is 0.215861 in linear light.
    model.palette[0].color = "#808080";
    auto doc = glb_document(model);
    EXPECT_EQ(tl::json::write(*doc.find("materials")->as_array()[0].find("pbrMetallicRoughness")->find("baseColorFactor")),
              "[0.215861,0.215861,0.215861,1.0]");
    // A colour that can't be parsed falls back to a default, here the linear form of #D28F61.
    model.palette[0].color = "nonsense";
    doc = glb_document(model);
    EXPECT_EQ(tl::json::write(*doc.find("materials")->as_array()[0].find("pbrMetallicRoughness")->find("baseColorFactor")),
              "[0.64448,0.274677,0.119538,1.0]");
}

}  // namespace
}  // namespace tl::formats

// ---- round trips through our 3MF reader, and lib3mf on the standard flavour ----------------

#include "tl-formats/threemf.hpp"
#include "tools.hpp"

namespace tl::formats {
namespace {

// Per object, the colour of each triangle in order, as a reader sees it.
std::vector<std::vector<std::string>> colours_read(const ImportedModel& model) {
    std::vector<std::vector<std::string>> out;
    for (const auto& object : model.objects) {
        // The list is added even for an object without triangles, so an unexpected empty object
        // shows up as a difference.
        auto& list = out.emplace_back();
        for (const auto& part : object.parts)
            for (std::size_t t = 0; t < part.mesh.triangles.size(); ++t) {
                // A triangle's own paint wins over the part's filament; with neither it is listed
                // as "-". The colour goes in without its '#'.
                std::optional<std::uint16_t> index = part.filament;
                if (part.paint && (*part.paint)[t] != unpainted) index = (*part.paint)[t];
                list.push_back(index ? model.palette[*index].color.substr(1) : "-");
            }
    }
    return out;
}

// The same from the model we wrote: the colour texts as stored, or as upper-case hex.
std::vector<std::vector<std::string>> colours_written(const tl::model::ModelDoc& model,
                                                      bool as_stored = false) {
    std::vector<std::vector<std::string>> out;
    for (std::size_t object = 0; object < model.objects.size(); ++object) {
        std::vector<std::string> list;
        for (const auto& region : model.regions) {
            // Regions are gathered object by object, in model order within each, so they need not
            // be sorted by object.
            if (region.object != object) continue;
            for (std::size_t t = 0; t < region.mesh.triangles.size(); ++t) {
                std::size_t index = region.filament;
                if (region.paint && (*region.paint)[t] != tl::model::no_index)
                    index = (*region.paint)[t];
                list.push_back(as_stored ? model.palette[index].color.substr(1)
                                         : tl::model::color_hex(model.palette[index].rgb()).substr(1));
            }
        }
        // Objects without triangles are left out, since the 3MF writer forms no group for them.
        if (!list.empty()) out.push_back(std::move(list));
    }
    return out;
}

// The palette is compared entry by entry and the colours as stored text, so a reader that rewrote
// a colour's spelling would fail too.
TEST(ThreeMfRoundTrip, BothFlavoursKeepObjectsNamesPaletteAndPaint) {
    const auto model = two_objects();
    for (bool standard : {false, true}) {
        auto bytes = write_3mf(model, "T", std::nullopt, standard);
        ASSERT_TRUE(bytes);
        auto read = read_3mf(*bytes);
        ASSERT_TRUE(read) << read.error();
        ASSERT_EQ(read->objects.size(), 2u) << standard;
        EXPECT_EQ(read->objects[0].name, "Body");
        EXPECT_EQ(read->objects[1].name, "Lid & <Cap>");
        EXPECT_EQ(read->objects[0].parts.size(), 2u);
        // Our own palette part gives the entries back as they were, ids and materials too.
        EXPECT_EQ(read->palette, model.palette) << standard;
        EXPECT_EQ(colours_read(*read), colours_written(model, true)) << standard;
        EXPECT_EQ(read->made_by, MadeBy::quillmere) << standard;
    }
}

TEST(ThreeMfRoundTrip, Lib3mfReadsTheStandardFlavoursColours) {
#ifndef QM_LIB3MF_CHECK
    QM_SKIP_MISSING() << "lib3mf-dev is not installed";
#else
    const auto model = two_objects();
    auto bytes = write_3mf(model, "T", std::nullopt, true);
    ASSERT_TRUE(bytes);
    using namespace testing;
    Scratch scratch;
    write_file(scratch / "standard.3mf", *bytes);
    // Holds what the checker prints, which also becomes the failure message.
    std::string output;
    // The checker runs inside the scratch directory, so the package is named by a relative path;
    // the quotes let the checker's own path hold spaces.
    ASSERT_EQ(run(scratch.dir(), std::string("'") + QM_LIB3MF_CHECK + "' standard.3mf", &output), 0)
        << output;
    std::vector<std::vector<std::string>> theirs;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // A line that starts with "item " opens a new object and each line after it is one
        // triangle's colour. Lines before the first item are ignored.
        if (line.starts_with("item ")) theirs.emplace_back();
        else if (!theirs.empty()) theirs.back().push_back(line);
    }
    // Uses the upper-case hex form instead of the stored text, since the colours come from another
    // library's reading of the file.
    EXPECT_EQ(theirs, colours_written(model));
#endif
}

}  // namespace
}  // namespace tl::formats

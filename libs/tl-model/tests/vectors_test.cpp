// The test vectors in tests/vectors/ hold model bytes with the outcome every reader of the format
// must give them (the page's decoder is held to the same files). index.json lists each file with
// either the expected sentence or a summary of the decoded document; "zeroPaddedTo" asks the
// reader to append zero bytes up to that length first, so a refusal of size needs no large file.
//
// The files are generated from the table below: run this test with QM_WRITE_VECTORS=1 to rewrite
// them after changing the table. Without it the test fails when a file differs from the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "fixtures.hpp"
#include "tl-base/json.hpp"

namespace tl::model {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ByteWriter;
using testing::cube;
using testing::encoded;
using testing::fan;
using testing::full_form;
using testing::literal;
using testing::simple_header;
using testing::single_mesh_form;

// Builds a table of byte strings paired with the outcome of decoding them, and holds the files on
// disk and the decoder to it. The table is turned into an index text, and both are compared with
// the folder, after rewriting it if asked. A second pass starts from the folder alone: it parses
// the index, decodes each listed file and compares either the refusal sentence or a JSON summary.
// The same summary function makes the expected and the actual side. The comparing test is declared
// first, so in the default order a rewrite is finished before the files are decoded.
struct Vector {
    std::string file;
    Bytes bytes;
    std::string error;                 // the sentence of a refusal
    // Decides the kind of entry: when it is set, the index gets a summary and `error` is ignored;
    // when it is empty, the index gets `error`.
    std::optional<ModelDoc> document;  // what a valid vector decodes to
    // Zero means no padding, and the index then leaves the key out.
    std::size_t zero_padded_to = 0;
};

json::Value floats(const Vertex& v) {
    json::Value a = json::Value::array();
    for (float f : v) a.push(f);
    return a;
}

// Entries equal to no_index are written as their plain number, so a reader compares them like any
// other reference.
json::Value list16(const std::vector<std::uint16_t>& list) {
    json::Value a = json::Value::array();
    for (std::uint16_t v : list) a.push(v);
    return a;
}

// What a reader of the vectors compares: every text, count, reference and paint entry, and per
// region the bounds and signed volume (which depend on every vertex and triangle).
json::Value summary(const ModelDoc& doc) {
    // Each list is filled through the reference that add returned before the next member is added
    // to `s`, so no reference has to outlive a later growth of its parent. Keep that order when
    // adding a member. Members are compared as written text, so a new one also changes index.json.
    json::Value s = json::Value::object();
    json::Value& palette = s.add("palette", json::Value::array());
    for (const Filament& f : doc.palette) {
        json::Value& e = palette.push(json::Value::object());
        e.add("id", f.id);
        e.add("name", f.name);
        e.add("color", f.color);
        // The key is written even without a material, with a default value, so an absent material
        // stays distinct from an empty text.
        e.add("material", f.material ? json::Value(*f.material) : json::Value());
    }
    json::Value& objects = s.add("objects", json::Value::array());
    for (const ObjectInfo& o : doc.objects) objects.push(o.name);
    json::Value& features = s.add("features", json::Value::array());
    for (const std::string& f : doc.features) features.push(f);
    json::Value& regions = s.add("regions", json::Value::array());
    for (const ModelRegion& r : doc.regions) {
        json::Value& e = regions.push(json::Value::object());
        e.add("object", r.object);
        e.add("filament", r.filament);
        e.add("vertices", r.mesh.vertices.size());
        e.add("triangles", r.mesh.triangles.size());
        // Bounds are optional, so they are tested before min and max are read; a mesh without them
        // still gets the key.
        const auto b = r.mesh.bounds();
        e.add("bounds",
              b ? json::Value(json::Array{floats(b->min), floats(b->max)}) : json::Value());
        e.add("volume", r.mesh.volume());
        e.add("featureRefs", list16(r.feature_refs));
        e.add("paint", r.paint ? list16(*r.paint) : json::Value());
    }
    return s;
}

// The counts match the mesh that cube_behind appends, 8 vertices and 12 triangles, so a header
// built on this region fits the arrays behind it.
const std::string cube_region =
    R"({"object":0,"filament":0,"vertices":8,"triangles":12,"paint":false})";

// A cube document behind a header text of the caller's.
Bytes cube_behind(std::string_view header) {
    // One reference per triangle of the cube, 12 in all, each no_index. The header text goes in as
    // given, which lets malformed JSON through to the decoder.
    return full_form(header).mesh(cube()).list16(std::vector<std::uint16_t>(12, no_index)).bytes;
}

// The rich document changed by `change` and encoded: how validate's refusals reach a reader.
Bytes rich_with(const std::function<void(ModelDoc&)>& change) {
    // Every call starts from a fresh document, so a refusal comes from the one change made and not
    // from an earlier entry.
    ModelDoc doc = testing::rich_document();
    change(doc);
    return encoded(doc);
}

// Joins n copies with commas between them: n = 3 and "x" give "x,x,x", and n = 0 gives an empty
// text. A trailing comma would make the header a syntax error before its count could be judged.
std::string many(std::size_t n, std::string_view item) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        out += item;
    }
    return out;
}

// The order of the entries is the order in index.json, so moving one changes that file too. File
// names must be unique, since a later entry would overwrite the file of an earlier one.
std::vector<Vector> vectors() {
    std::vector<Vector> v;
    auto valid = [&](std::string file, Bytes bytes, ModelDoc doc) {
        v.push_back({std::move(file), std::move(bytes), "", std::move(doc)});
    };
    auto refused = [&](std::string file, Bytes bytes, std::string error) {
        v.push_back({std::move(file), std::move(bytes), std::move(error), std::nullopt});
    };

    // ---- documents that read ---------------------------------------------------------------
    valid("cube.bin", encoded(ModelDoc::from_mesh(cube())), ModelDoc::from_mesh(cube()));
    valid("rich.bin", encoded(testing::rich_document()), testing::rich_document());
    {
        // The expected document is built from the same moved cube, so the bounds in the summary
        // show whether the offset survived the single-mesh form.
        const Mesh m = cube(20.0f, {-10.0f, -10.0f, 0.0f});
        valid("single-mesh.bin", single_mesh_form(m), ModelDoc::from_mesh(m));
    }
    {
        // Everything a lenient reader accepts: keys out of order, unknown keys at every level,
        // records as arrays, null material, absent features and paint, white space after the
        // value, non-zero padding.
        const std::string header =
            " {\"regions\":[[0,1,4,5,true],{\"triangles\":4,\"vertices\":4,\"future\":{\"a\":[1]},"
            "\"filament\":0,\"object\":1}],\"objects\":[[\"A\"],{\"name\":\"B\",\"colour\":1}],"
            "\"palette\":[{\"name\":\"Main\",\"color\":\"#d28f61\",\"id\":\"main\",\"material\":"
            "null},"
            "[\"b\",\"Blue\",\"#0000FF\"]],\"version\":9}\r\n\t ";
        // The arrays follow the order of the header's regions. The first, [0,1,4,5,true], is
        // object 0, filament 1, 4 vertices, 5 triangles and painted, so a fan of 5 comes with 5
        // references and 5 paint entries. Five 16-bit values take 10 bytes and need 2 of padding,
        // here 0x77 and 0x99.
        ByteWriter w;
        w.raw("TL02").u32(static_cast<std::uint32_t>(header.size())).raw(header).pad4(0x55);
        w.mesh(fan(5)).list16(std::vector<std::uint16_t>(5, no_index), 0x77);
        w.list16({1, no_index, 0, 1, no_index}, 0x99);
        // The second region has no paint key, so no paint list follows its 4 references.
        w.mesh(fan(4)).list16(std::vector<std::uint16_t>(4, no_index));
        ModelDoc doc;
        doc.palette = {Filament{"main", "Main", "#d28f61", std::nullopt},
                       Filament{"b", "Blue", "#0000FF", std::nullopt}};
        doc.objects = {ObjectInfo{"A"}, ObjectInfo{"B"}};
        doc.regions = {testing::region(0, 1, fan(5)), testing::region(1, 0, fan(4))};
        doc.regions[0].paint = std::vector<std::uint16_t>{1, no_index, 0, 1, no_index};
        valid("lenient-header.bin", w.bytes, doc);
    }

    // ---- the form ----------------------------------------------------------------------------
    const std::string unrecognized = "Unrecognized model data.";
    refused("empty.bin", {}, unrecognized);
    // The text after the magic is well formed: the length is 8, and "{}" with six spaces is 8
    // bytes. Only the magic can be the reason for the refusal.
    refused("wrong-magic.bin", literal("TL03\x08\0\0\0{}      "), unrecognized);
    // Seven bytes, one fewer than the magic and the 32-bit header length take together.
    refused("full-form-too-short.bin", literal("TL02\0\0\0"), unrecognized);
    // Pushed directly because `refused` has no parameter for the padded length. The file on disk
    // stays a small valid cube; the reader adds the zeros in memory.
    v.push_back({"too-large.bin", encoded(ModelDoc::from_mesh(cube())), "The model is too large.",
                 std::nullopt, 27'056'781});
    // The length is 2^20 + 1 with only two bytes behind it. A length that is too long and one that
    // runs past the end share one sentence.
    refused("header-too-long.bin", ByteWriter().raw("TL02").u32(1'048'577).raw("{}").bytes,
            "The model header is damaged.");
    // The header claims 40 bytes, but only 14 follow.
    refused("header-past-end.bin", ByteWriter().raw("TL02").u32(40).raw("{\"palette\":[]}").bytes,
            "The model header is damaged.");

    // ---- the header ----------------------------------------------------------------------------
    const std::string damaged = "The model header is damaged: ";
    // Columns count from 1: the closing brace that stands where a value is expected is the 13th
    // character.
    refused("header-syntax.bin", cube_behind("{\"palette\":[}"),
            damaged + "expected value at line 1 column 13");
    refused("header-duplicate.bin",
            cube_behind(simple_header(
                R"({"object":0,"filament":0,"vertices":8,"triangles":12,"object":0})")),
            damaged + "duplicate field `object` at line 1 column 174");
    refused("header-missing.bin", cube_behind(R"({"palette":[],"objects":[]})"),
            damaged + "missing field `regions` at line 1 column 27");
    refused(
        "header-array-length.bin", cube_behind(R"([[],[],[]])"),
        damaged + "invalid length 3, expected struct Header with 4 elements at line 1 column 10");
    // The column is that of the value's last character. Behind the same prefix, the three
    // characters of "0" in quotes end at 126 and the five of 65536 in the next entry end at 128.
    // Changing simple_header's fixed text shifts these columns.
    refused(
        "header-type.bin",
        cube_behind(simple_header(R"({"object":"0","filament":0,"vertices":8,"triangles":12})")),
        damaged + "invalid type: string \"0\", expected u16 at line 1 column 126");
    refused(
        "header-range.bin",
        cube_behind(simple_header(R"({"object":65536,"filament":0,"vertices":8,"triangles":12})")),
        damaged + "invalid value: integer `65536`, expected u16 at line 1 column 128");
    refused("header-trailing.bin", cube_behind(simple_header(cube_region) + " x"),
            damaged + "trailing characters at line 1 column 184");

    // ---- declared counts and the arrays ------------------------------------------------------
    const std::string regions = "The model has no geometry or too many regions.";
    // The count refusals carry a header with no arrays behind it. The sentence expected is about
    // the counts, so the decoder has to judge them before it finds the data too short.
    refused("no-regions.bin", full_form(simple_header("")).bytes, regions);
    refused("too-many-regions.bin", full_form(simple_header(many(1025, "[0,0,4,4]"))).bytes,
            regions);
    // Neither region passes the limit alone, but 250000 + 250001 = 500001 is one over it, so the
    // triangles have to be summed over the regions.
    refused("too-many-triangles.bin",
            full_form(simple_header("[0,0,4,250000],[0,0,4,250001]")).bytes,
            "The model has more than 500000 triangles or 1500000 vertices.");
    refused("too-many-vertices.bin", full_form(simple_header("[0,0,1500001,4]")).bytes,
            "The model has more than 500000 triangles or 1500000 vertices.");
    {
        // Both entries share one buffer: dropping the last byte gives size - 1, and two zeros then
        // give size + 1. The order of these steps matters.
        Bytes b = encoded(testing::rich_document());
        b.pop_back();
        refused("one-byte-short.bin", b, "The model data is incomplete.");
        b.push_back(0);
        b.push_back(0);
        refused("one-byte-more.bin", b, "The model data has unexpected trailing bytes.");
    }

    // ---- the document check ------------------------------------------------------------------
    refused("no-filament.bin", rich_with([](ModelDoc& d) { d.palette.clear(); }),
            "A model needs 1 to 32 filaments.");
    refused("repeated-filament-id.bin", rich_with([](ModelDoc& d) { d.palette[2].id = "main"; }),
            "Every filament needs its own id.");
    // An id of white space alone counts as missing and gets the same sentence as a repeated one.
    refused("blank-filament-id.bin", rich_with([](ModelDoc& d) { d.palette[1].id = " \t"; }),
            "Every filament needs its own id.");
    refused("filament-color.bin", rich_with([](ModelDoc& d) { d.palette[1].color = "#12345G"; }),
            "Filament `red` has an invalid color `#12345G`; use #RRGGBB.");
    refused("no-object.bin", rich_with([](ModelDoc& d) { d.objects.clear(); }),
            "A model needs 1 to 64 objects.");
    // The resize fills the list with empty names; only their number matters here.
    refused("too-many-features.bin", rich_with([](ModelDoc& d) { d.features.resize(4097); }),
            "The model lists too many features.");
    refused("missing-object.bin", rich_with([](ModelDoc& d) { d.regions[2].object = 2; }),
            "A region refers to a missing object or filament.");
    refused("no-solid.bin", encoded(ModelDoc::from_mesh(fan(3))), "A region has no solid.");
    // Tests the negative side of the coordinate range; the single-mesh entry further down tests
    // the positive side with 20001.
    refused("region-coordinate.bin",
            rich_with([](ModelDoc& d) { d.regions[1].mesh.vertices[0][2] = -20001.0f; }),
            "The mesh has an invalid coordinate.");
    refused("region-triangle.bin",
            rich_with([](ModelDoc& d) { d.regions[0].mesh.triangles[11][2] = 8; }),
            "The mesh has an invalid triangle.");
    refused("feature-reference.bin",
            rich_with([](ModelDoc& d) { d.regions[1].feature_refs[0] = 3; }),
            "A region has invalid feature references.");
    refused("paint.bin", rich_with([](ModelDoc& d) { (*d.regions[1].paint)[4] = 3; }),
            "A region has invalid paint.");

    // ---- the single-mesh form ----------------------------------------------------------------
    refused("single-mesh-too-short.bin", literal("TL01\x04\0\0\0\x04\0\0"),
            "Unrecognized model mesh.");
    // The 84 zero bytes are exactly what 3 vertices and 4 triangles need, 3 * 12 + 4 * 12, so the
    // length agrees and the vertex count itself is what gets refused.
    refused("single-mesh-three-vertices.bin",
            ByteWriter().raw("TL01").u32(3).u32(4).raw(std::string(84, '\0')).bytes,
            "Invalid mesh counts.");
    {
        Bytes b = single_mesh_form(fan(4));
        b.push_back(0);
        refused("single-mesh-extra-byte.bin", b, "Invalid mesh counts.");
    }
    {
        Mesh m = fan(4);
        m.vertices[2][0] = 20001.0f;
        refused("single-mesh-coordinate.bin", single_mesh_form(m),
                "The mesh has an invalid coordinate.");
        // Starts again from a good mesh, so the bad coordinate above cannot hide the bad triangle.
        // Index 4 is the first one past the fan's 4 vertices.
        m = fan(4);
        m.triangles[3] = {1, 2, 4};
        refused("single-mesh-triangle.bin", single_mesh_form(m),
                "The mesh has an invalid triangle.");
    }
    return v;
}

json::Value index_of(const std::vector<Vector>& vs) {
    json::Value index = json::Value::object();
    index.add("about",
              "Model document test vectors: each file with the sentence a reader refuses it with, "
              "or a summary of the document it reads as. Append zero bytes up to zeroPaddedTo "
              "before reading, where given.");
    json::Value& list = index.add("vectors", json::Value::array());
    for (const Vector& v : vs) {
        json::Value& e = list.push(json::Value::object());
        e.add("file", v.file);
        // Readers take a missing key as no padding.
        if (v.zero_padded_to) e.add("zeroPaddedTo", v.zero_padded_to);
        if (v.document) {
            e.add("summary", summary(*v.document));
        } else {
            e.add("error", v.error);
        }
    }
    return index;
}

// A rewrite empties this folder, so nothing kept by hand belongs in it.
const fs::path dir = fs::path(QM_SOURCE_DIR) / "libs/tl-model/tests/vectors";

// A file that cannot be opened comes back as no bytes, so a missing index.json shows up as a
// failed comparison.
Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode keeps line ends and zero bytes as they are on every platform. The result of the
// write is not reported here; the test reads the files back afterwards.
void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(Vectors, FilesMatchTheTable) {
    const std::vector<Vector> vs = vectors();
    const std::string index = json::write_pretty(index_of(vs)) + "\n";
    // Only the presence of the variable counts, so setting it to 0 also rewrites the files.
    if (std::getenv("QM_WRITE_VECTORS")) {
        fs::create_directories(dir);
        // Clears files whose entries have left the table; the comparison below walks the table
        // alone and would not notice them.
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) fs::remove(e.path());
        for (const Vector& v : vs) {
            write_file(dir / v.file, std::string_view(reinterpret_cast<const char*>(v.bytes.data()),
                                                      v.bytes.size()));
        }
        write_file(dir / "index.json", index);
    }
    // Runs after a rewrite as well, so what was just written is checked against the table.
    const Bytes on_disk = read_file(dir / "index.json");
    EXPECT_EQ(std::string(on_disk.begin(), on_disk.end()), index)
        << "index.json is out of date: rerun with QM_WRITE_VECTORS=1";
    for (const Vector& v : vs) {
        EXPECT_EQ(read_file(dir / v.file), v.bytes)
            << v.file << " is out of date: rerun with QM_WRITE_VECTORS=1";
    }
}

// Reads only the files and the index, as any other reader of the vectors would. With
// `canonical`, every document that reads is also written again and must come out byte for byte.
void expect_read_as_indexed(const fs::path& folder, bool canonical) {
    const Bytes text = read_file(folder / "index.json");
    const auto index =
        json::parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    // A failed ASSERT returns from this function, so the parsed index is not used unless parsing
    // succeeded.
    ASSERT_TRUE(index) << index.error().with_position();
    const json::Value* list = index->find("vectors");
    ASSERT_TRUE(list && list->is_array());
    // Without this, an empty list would let the loop, and the test, pass with nothing checked.
    ASSERT_FALSE(list->as_array().empty());
    for (const json::Value& entry : list->as_array()) {
        // Every entry needs a "file", and one without an "error" needs a "summary": both are used
        // without a test for absence.
        const std::string& file = entry.find("file")->as_string();
        Bytes bytes = read_file(folder / file);
        // Padding comes before decoding, since the length is part of what is judged. The value is
        // the final length, not the number of zeros to add.
        if (const json::Value* padded = entry.find("zeroPaddedTo"))
            bytes.resize(padded->as_uint(), 0);
        const auto doc = ModelDoc::decode(bytes);
        if (const json::Value* error = entry.find("error")) {
            // Asserted first because the error can be read only when decoding failed; the first
            // file that wrongly reads ends the loop.
            ASSERT_FALSE(doc) << file;
            EXPECT_EQ(doc.error(), error->as_string()) << file;
        } else {
            ASSERT_TRUE(doc) << file << ": " << doc.error();
            // Compares the written text, so the order of members and the form of numbers count as
            // well as the values.
            EXPECT_EQ(json::write_pretty(summary(*doc)), json::write_pretty(*entry.find("summary")))
                << file;
            if (canonical) {
                const auto again = doc->encode();
                ASSERT_TRUE(again) << file;
                EXPECT_EQ(*again, bytes) << file << " is not written back as it was read";
            }
        }
    }
}

// Not canonical, because this folder holds input such as lenient-header.bin, whose unknown keys
// and non-zero padding are accepted on reading but not expected back.
TEST(Vectors, EveryFileReadsAsIndexed) { expect_read_as_indexed(dir, false); }

// The page writes model documents too (the print check sends one object on its own); its
// encoder's output, kept in web/src/model/vectors/, must read here as the page says it does.
TEST(Vectors, DocumentsWrittenByThePageRead) {
    // This folder needs an index.json of the same layout, and QM_WRITE_VECTORS does not rewrite
    // it.
    expect_read_as_indexed(fs::path(QM_SOURCE_DIR) / "web/src/model/vectors", true);
}

}  // namespace
}  // namespace tl::model

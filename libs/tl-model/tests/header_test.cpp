// Reading the JSON header of the full form: lenient about order and unknown keys, strict about
// repeated and missing keys, with the reader's description and where it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fixtures.hpp"

namespace tl::model {
namespace {

using testing::cube;
using testing::full_form;

// Marks, in a case's header text, the place just after the last byte the reader takes in before
// it fails; the marker itself is removed before reading.
constexpr std::string_view mark = "‸";

// These keyed fragments carry no outer braces, so a case can join them in any order, leave one out
// or put other text between them. Joined inside one pair of braces they make a header that
// decodes, which means a failure in a case comes from what that case changed.
const std::string palette = R"("palette":[{"id":"main","name":"Main","color":"#D28F61"}])";
const std::string objects = R"("objects":[{"name":"Model"}])";
// The counts must match the one cube whose arrays `run` appends: 8 vertices and 12 triangles. With
// other numbers the cases that expect success would no longer agree with the bytes behind the
// header.
const std::string region = R"({"object":0,"filament":0,"vertices":8,"triangles":12})";
const std::string regions = R"("regions":[)" + region + "]";

// A case takes one of two routes, chosen by the marker. With it, `run` builds the expected
// sentence from `description` and the marker's place, and whatever `sentence` holds is replaced.
// Without it, `description` is not read and `sentence` alone decides.
struct HeaderCase {
    std::string name;
    std::string header;       // with the marker where a failure is expected
    std::string description;  // empty: the header reads
    // Without a marker: the sentence a later step gives, or empty when the document decodes.
    std::string sentence = {};
    // Called just when decoding succeeds, so it may index into the document. Left empty, the
    // outcome alone is tested.
    std::function<void(const ModelDoc&)> check = {};
};

// Turns each case into full-form bytes, decodes them and compares the outcome. A mismatch is a
// non-fatal expectation tagged with the case's name, so the later cases still run.
void run(const std::vector<HeaderCase>& cases) {
    for (const auto& c : cases) {
        std::string header = c.header;
        std::string expected = c.sentence;
        if (const auto at = header.find(mark); at != std::string::npos) {
            // The marker takes more than one byte in UTF-8, so its whole size is erased. `at` is
            // then the number of header bytes the reader has taken in.
            header.erase(at, mark.size());
            const std::string_view before = std::string_view(header).substr(0, at);
            const std::size_t line = 1 + std::count(before.begin(), before.end(), '\n');
            const std::size_t newline = before.rfind('\n');
            const std::size_t column = newline == std::string_view::npos ? at : at - newline - 1;
            expected = "The model header is damaged: " + c.description + " at line " +
                       std::to_string(line) + " column " + std::to_string(column);
        }
        // The arrays of one cube follow, so only the header decides the outcome.
        const testing::Bytes bytes =
            full_form(header).mesh(cube()).list16(std::vector<std::uint16_t>(12, no_index)).bytes;
        const auto doc = ModelDoc::decode(bytes);
        EXPECT_TRUE(testing::outcome_is(doc, expected)) << c.name;
        if (doc && c.check) c.check(*doc);
    }
}

// Each case here expects a decoded document, so none has a marker or a sentence. A case whose
// leniency could hide a wrong value, such as an absent key read as something else, also looks into
// the result.
TEST(Header, ReadsLeniently) {
    run({
        {"as written", "{" + palette + "," + objects + R"(,"features":[],)" + regions + "}", ""},
        {"keys in any order", "{" + regions + "," + objects + "," + palette + "}", ""},
        {"unknown keys at every level, with any value",
         R"({"v":{"a":[1,{"b":null}]},"palette":[{"id":"main","x":1,"name":"Main","color":"#D28F61","y":[]}],)"
         R"("objects":[{"name":"Model","z":"w"}],"regions":[{"object":0,"filament":0,"vertices":8,)"
         R"("triangles":12,"colour":"red"}],"w":-1.5})",
         ""},
        {"an unknown key twice is still skipped",
         "{" + palette + "," + objects + "," + regions + R"(,"x":1,"x":2})", ""},
        {"no features", "{" + palette + "," + objects + "," + regions + "}", "", "",
         [](const ModelDoc& d) { EXPECT_TRUE(d.features.empty()); }},
        {"no paint key", "{" + palette + "," + objects + "," + regions + "}", "", "",
         [](const ModelDoc& d) { EXPECT_EQ(d.regions[0].paint, std::nullopt); }},
        {"material null",
         R"({"palette":[{"id":"main","name":"Main","color":"#D28F61","material":null}],)" +
             objects + "," + regions + "}",
         "", "", [](const ModelDoc& d) { EXPECT_EQ(d.palette[0].material, std::nullopt); }},
        {"material given",
         R"({"palette":[{"id":"main","name":"Main","color":"#D28F61","material":"PLA"}],)" +
             objects + "," + regions + "}",
         "", "", [](const ModelDoc& d) { EXPECT_EQ(d.palette[0].material, "PLA"); }},
        {"records as arrays",
         R"([[["main","Main","#D28F61","ABS"]],[["Model"]],["f"],[[0,0,8,12,false]]])", "", "",
         [](const ModelDoc& d) {
             // In array form the position replaces the key: the header is palette, objects,
             // features, regions, and "ABS" is the fourth value of its filament, the material. The
             // region's values are object 0, filament 0, 8 vertices, 12 triangles and no paint.
             EXPECT_EQ(d.palette[0].material, "ABS");
             EXPECT_EQ(d.features, std::vector<std::string>{"f"});
         }},
        {"array records without their optional last values",
         R"({"palette":[["main","Main","#D28F61"]],"objects":[["Model"]],"regions":[[0,0,8,12]]})",
         ""},
        {"escapes in texts",
         R"({"palette":[{"id":"m\u0061in","name":"M\"a\\in\n","color":"#D28F61"}],)" + objects +
             "," + regions + "}",
         "", "",
         [](const ModelDoc& d) {
             EXPECT_EQ(d.palette[0].id, "main");
             EXPECT_EQ(d.palette[0].name, "M\"a\\in\n");
         }},
        {"white space around the value",
         " \n{" + palette + "," + objects + "," + regions + "} \t\r\n", ""},
    });
}

// A repeated key is reported right after the key's closing quote, before its value is looked at,
// and a null counts as a first use. For the repeated `id` that is column 43. A missing key can be
// known only once the object ends, so its marker stands behind the closing brace. The first
// failure ends the reading, which is why several headers here can lack objects or regions and
// still expect the inner fault.
TEST(Header, RepeatedAndMissingKeys) {
    run({
        {"palette twice", "{" + palette + "," + objects + ",\"palette\"‸:[]," + regions + "}",
         "duplicate field `palette`"},
        {"id twice", R"({"palette":[{"id":"main","name":"Main","id"‸:"b","color":"#D28F61"}]})",
         "duplicate field `id`"},
        {"material twice, null first",
         R"({"palette":[{"id":"a","name":"A","color":"#D28F61","material":null,"material"‸:"x"}]})",
         "duplicate field `material`"},
        {"object name twice", "{" + palette + R"(,"objects":[{"name":"a","name"‸:"b"}]})",
         "duplicate field `name`"},
        {"paint twice",
         "{" + palette + "," + objects +
             R"(,"regions":[{"object":0,"filament":0,"vertices":8,"triangles":12,"paint":false,"paint"‸:false}]})",
         "duplicate field `paint`"},
        {"no palette", "{" + objects + "," + regions + "}‸", "missing field `palette`"},
        {"no objects", "{" + palette + "," + regions + "}‸", "missing field `objects`"},
        {"no regions", "{" + palette + "," + objects + "}‸", "missing field `regions`"},
        {"filament without id", R"({"palette":[{"name":"Main","color":"#D28F61"}‸]})",
         "missing field `id`"},
        {"filament without color", R"({"palette":[{"id":"main","name":"Main"}‸]})",
         "missing field `color`"},
        {"object without name", "{" + palette + R"(,"objects":[{}‸]})", "missing field `name`"},
        {"region without triangles",
         "{" + palette + "," + objects + R"(,"regions":[{"object":0,"filament":0,"vertices":8}‸]})",
         "missing field `triangles`"},
        {"region without object",
         "{" + palette + "," + objects +
             R"(,"regions":[{"filament":0,"vertices":8,"triangles":12}‸]})",
         "missing field `object`"},
    });
}

// Records written as arrays fail just after their closing bracket. The header of two still says 3:
// position 2, the features, may be left out, so position 3, the regions, is the first required
// value missing. A filament of five has its four values read, and the error then gives the full
// length, 5.
TEST(Header, ArrayLengths) {
    run({
        {"header of three", "[[],[],[]]‸",
         "invalid length 3, expected struct Header with 4 elements"},
        // The count is the position of the first required value that is missing.
        {"header of two", "[[],[]]‸", "invalid length 3, expected struct Header with 4 elements"},
        {"filament of two", R"({"palette":[["main","Main"]‸]})",
         "invalid length 2, expected struct Filament with 4 elements"},
        {"object of none", "{" + palette + R"(,"objects":[[]‸]})",
         "invalid length 0, expected struct ObjectInfo with 1 element"},
        {"region of three", "{" + palette + "," + objects + R"(,"regions":[[0,0,8]‸]})",
         "invalid length 3, expected struct RegionHeader with 5 elements"},
        {"filament of five", R"({"palette":[["main","Main","#D28F61",null,1]‸]})",
         "invalid length 5, expected fewer elements in array"},
    });
}

// Object and filament indices are read as 16-bit numbers, the two counts as 32-bit ones. The
// largest value of a type passes the reader and is refused by a later step, so those cases have a
// sentence and no marker. A bad scalar is reported behind its last byte, but a map in the wrong
// place before its opening brace. The float 12.0 is refused although it is a whole number.
TEST(Header, ValueTypesAndRanges) {
    // A whole header whose one region has these keys.
    auto with_region = [](std::string keys) {
        // The keys go in as given, so a case sets their order and where the marker stands.
        // `features` is left out, which the reader accepts.
        return "{" + palette + "," + objects + R"(,"regions":[{)" + keys + "}]}";
    };
    // Has no leading comma: the text in front of it must end with one.
    const std::string rest = R"("vertices":8,"triangles":12)";
    run({
        {"object as a string", with_region(R"("object":"0"‸,"filament":0,)" + rest),
         "invalid type: string \"0\", expected u16"},
        {"object 65536", with_region(R"("object":65536‸,"filament":0,)" + rest),
         "invalid value: integer `65536`, expected u16"},
        {"object 65535 is read, then judged", with_region(R"("object":65535,"filament":0,)" + rest),
         "", "A region refers to a missing object or filament."},
        {"filament -1", with_region(R"("object":0,"filament":-1‸,)" + rest),
         "invalid value: integer `-1`, expected u16"},
        {"vertices 2^32",
         with_region(R"("object":0,"filament":0,"vertices":4294967296‸,"triangles":12)"),
         "invalid value: integer `4294967296`, expected u32"},
        {"vertices 2^32 - 1 is read, then counted",
         with_region(R"("object":0,"filament":0,"vertices":4294967295,"triangles":12)"), "",
         "The model has more than 500000 triangles or 1500000 vertices."},
        {"triangles as a float",
         with_region(R"("object":0,"filament":0,"vertices":8,"triangles":12.0‸)"),
         "invalid type: floating point `12.0`, expected u32"},
        {"paint as a string",
         with_region(R"("object":0,"filament":0,)" + rest + R"(,"paint":"true"‸)"),
         "invalid type: string \"true\", expected a boolean"},
        {"paint null", with_region(R"("object":0,"filament":0,)" + rest + R"(,"paint":null‸)"),
         "invalid type: null, expected a boolean"},
        {"features null", "{\"features\":null‸," + palette + "," + objects + "," + regions + "}",
         "invalid type: null, expected a sequence"},
        {"feature id as a number",
         "{" + palette + "," + objects + R"(,"features":["a",7‸],)" + regions + "}",
         "invalid type: integer `7`, expected a string"},
        {"id null",
         R"({"palette":[{"id":null‸,"name":"Main","color":"#D28F61"}],)" + objects + "," + regions +
             "}",
         "invalid type: null, expected a string"},
        {"palette as an object", R"({"palette":‸{},)" + objects + "," + regions + "}",
         "invalid type: map, expected a sequence"},
        {"header as a string", R"("header"‸)",
         "invalid type: string \"header\", expected struct Header"},
    });
}

TEST(Header, SyntaxAndTrailingCharacters) {
    // Complete and valid by itself, so the trailing-character cases fail through the added bytes
    // alone.
    const std::string header = "{" + palette + "," + objects + "," + regions + "}";
    run({
        {"empty header", "‸", "EOF while parsing a value"},
        {"cut short", "{\"palette\":‸", "EOF while parsing a value"},
        {"a stray character on the second line", "{\n\"palette\":[}‸", "expected value"},
        {"a character after the value", header + " x‸", "trailing characters"},
        {"a form feed after the value", header + "\f‸", "trailing characters"},
        {"a second value", header + "\n{‸}", "trailing characters"},
    });
}

}  // namespace
}  // namespace tl::model

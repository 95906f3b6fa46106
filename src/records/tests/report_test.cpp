// build.json: the written form of a report, what reads and what is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/project_files.hpp"
#include "support.hpp"
#include "tl-kernel/build.hpp"
#include "tl-kernel/report.hpp"

namespace quillmere::records {
namespace {

TEST(BuildReport, OneFilamentNoFeatures) {
    // The report sets neither error nor features nor colours, and the expected text has no keys
    // for them. Engine and warnings are written even when they are empty, as the next test shows.
    Report report;
    report.engine = "Manifold 3.5.5";
    // Bounds are kept as a JSON value, not as numbers in the record, so they are written as
    // parsed. The "0.0" here must already have its decimal part to appear that way in the text.
    report.bounds = testing::parse(R"({"min":[0.0,-1.5,0.0],"max":[12.0,1.5,3.0]})");
    report.size = {12.0, 3.0, 3.0};
    report.volume = 108.0;
    report.area = 162.25;
    report.bodies = 1;
    report.triangles = 12;
    EXPECT_EQ(serialize_report(report),
              R"({"engine":"Manifold 3.5.5","warnings":[],"bounds":{"min":[0.0,-1.5,0.0],)"
              R"("max":[12.0,1.5,3.0]},"size":[12.0,3.0,3.0],"volume":108.0,"area":162.25,)"
              R"("bodies":1,"triangles":12})");
}

TEST(BuildReport, NonFiniteVolumeIsNullAndReadsBackAbsent) {
    Report report;
    // Infinity and NaN stand in fields that are set, so their keys are written, but with null
    // because JSON has no form for these numbers.
    report.volume = std::numeric_limits<double>::infinity();
    report.area = std::nan("");
    const std::string text = serialize_report(report);
    EXPECT_EQ(text, R"({"engine":"","warnings":[],"volume":null,"area":null})");
    // Null reads back as an absent field, so the trip is not symmetrical: a second write of this
    // record would leave out both keys instead of writing null again.
    const auto back = read_report_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_FALSE(back->volume);
    EXPECT_FALSE(back->area);
}

TEST(BuildReport, ColorUseAsValue) {
    // The same record goes through both ways of writing it, as a JSON value and straight into a
    // string. Both must give the same text, because either may end up in a file.
    const ColorUse use{"main", 12.5};
    EXPECT_EQ(tl::json::write(color_use_value(use)), R"({"filament":"main","volume":12.5})");
    std::string out;
    write_color_use(out, use);
    EXPECT_EQ(out, R"({"filament":"main","volume":12.5})");
}

TEST(BuildReport, Accepts) {
    // Each row holds a name, the text to read and the text the record then writes. The written
    // form shows what was kept: unknown keys vanish, integers in number fields gain ".0", and kept
    // JSON values such as bounds stay as they were. In array form the values are taken by
    // position, with size sixth, and an array that ends early leaves the remaining fields at their
    // defaults.
    const testing::Written rows[] = {
        {"empty object", "{}", R"({"engine":"","warnings":[]})"},
        {"nulls read as absent",
         R"({"bounds":null,"size":null,"volume":null,"bodies":null,"error":null,"area":null,"triangles":null})",
         R"({"engine":"","warnings":[]})"},
        {"size of three numbers", R"({"size":[1,2,3.5]})",
         R"({"engine":"","warnings":[],"size":[1.0,2.0,3.5]})"},
        {"integers as volumes",
         R"({"volume":5,"area":-2,"colors":[{"filament":"a","volume":1},{"filament":"b","volume":2.25}]})",
         R"({"engine":"","warnings":[],"volume":5.0,"area":-2.0,"colors":[{"filament":"a","volume":1.0},{"filament":"b","volume":2.25}]})"},
        {"feature entries and bounds kept as they are",
         R"({"features":[{"id":"f","op":"add","copies":2,"min":[0,0,0],"max":[1.5,1,1],"noEffect":true,"extra":{"z":[null]}}],"bounds":"anything"})",
         R"({"engine":"","warnings":[],"features":[{"id":"f","op":"add","copies":2,"min":[0,0,0],"max":[1.5,1,1],"noEffect":true,"extra":{"z":[null]}}],"bounds":"anything"})"},
        {"a repeated key inside a kept value keeps its last value",
         R"({"bounds":{"min":1,"max":2,"min":3}})",
         R"({"engine":"","warnings":[],"bounds":{"min":3,"max":2}})"},
        {"unknown keys anywhere", R"({"x":1,"engine":"e","y":[{}],"warnings":["w"],"z":null})",
         R"({"engine":"e","warnings":["w"]})"},
        {"colour entry with an extra key",
         R"({"colors":[{"filament":"a","volume":1,"share":0.5}]})",
         R"({"engine":"","warnings":[],"colors":[{"filament":"a","volume":1.0}]})"},
        {"colour entry as an array", R"({"colors":[["a",3]]})",
         R"({"engine":"","warnings":[],"colors":[{"filament":"a","volume":3.0}]})"},
        {"error kept", R"({"error":"broken"})", R"({"engine":"","warnings":[],"error":"broken"})"},
        {"largest counts", R"({"bodies":4294967295,"triangles":0})",
         R"({"engine":"","warnings":[],"bodies":4294967295,"triangles":0})"},
        {"white space after", "{}\n\t \r\n", R"({"engine":"","warnings":[]})"},
        {"array form", R"(["e",["w"],null,[],null,[1,2,3]])",
         R"({"engine":"e","warnings":["w"],"size":[1.0,2.0,3.0]})"},
    };
    // The reader is passed as it is, and the lambda turns the record it gives back into text for
    // the comparison.
    testing::expect_written(rows, read_report_json,
                            [](const auto& r) { return serialize_report(r); });
}

TEST(BuildReport, Refusals) {
    // The column is part of the message. A wrong number, text or null is placed at its last
    // character: in {"bodies":-1} the digit is column 12. A wrong list or object is placed just
    // before it opens: in {"features":{}} that is the colon, column 12. A repeated key counts even
    // if its first value was null. An array may hold eleven values for the record; the twelfth is
    // reported as trailing characters.
    const testing::Refusal rows[] = {
        {"size of two", R"({"size":[1,2]})",
         "invalid length 2, expected an array of length 3 at line 1 column 13"},
        {"size of four", R"({"size":[1,2,3,4]})", "trailing characters at line 1 column 16"},
        {"size a number", R"({"size":3})",
         "invalid type: integer `3`, expected an array of length 3 at line 1 column 9"},
        {"bodies 1.0", R"({"bodies":1.0})",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 13"},
        {"bodies -1", R"({"bodies":-1})",
         "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {"triangles beyond u32", R"({"triangles":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 23"},
        {"engine null", R"({"engine":null})",
         "invalid type: null, expected a string at line 1 column 14"},
        {"warnings null", R"({"warnings":null})",
         "invalid type: null, expected a sequence at line 1 column 16"},
        {"features an object", R"({"features":{}})",
         "invalid type: map, expected a sequence at line 1 column 12"},
        {"volume a string", R"({"volume":"1"})",
         "invalid type: string \"1\", expected f64 at line 1 column 13"},
        {"same key twice after null", R"({"volume":null,"volume":1})",
         "duplicate field `volume` at line 1 column 23"},
        {"colour entry without volume", R"({"colors":[{"filament":"a"}]})",
         "missing field `volume` at line 1 column 27"},
        {"colour entry as a short array", R"({"colors":[["a"]]})",
         "invalid length 1, expected struct ColorUse with 2 elements at line 1 column 16"},
        {"character after the brace", "{} x", "trailing characters at line 1 column 4"},
        {"a list of values too long", R"(["",[],null,[],null,null,null,null,null,null,[],1])",
         "trailing characters at line 1 column 49"},
        {"a number", "5", "invalid type: integer `5`, expected struct Report at line 1 column 1"},
    };
    // These texts must fail with exactly the message in their row, so a reworded message or a
    // shifted column breaks the test.
    testing::expect_refusals(rows, read_report_json);
}

}  // namespace
}  // namespace quillmere::records

namespace quillmere::records {
namespace {

// A two-colour build as the kernel reports it, written as build.json keeps it. The expected
// text was worked out by hand: a 20 × 20 × 10 block standing on the bed, a 10 × 10 inlay
// painted 1 mm into its top (100 mm³ moved to "red"), and a vent cut that misses the block.
// Triangles: 12 for the inlay; 28 for the block (10 on its five whole faces, 8 on the top ring
// around the pocket, 8 on the pocket walls, 2 on its floor). The shared walls are not counted
// in the area: 1600 mm² is the outside of the block alone.
TEST(BuildReport, KernelBuildWrittenByteForByte) {
    // The sixteen numbers of an instance are a matrix written row by row, so the 4th, 8th and 12th
    // are the shifts in x, y and z. Boxes are centred before they are moved: the base, 10 high and
    // shifted by 5, spans z 0 to 10. The inlay, 2 high and shifted by 10, spans 9 to 11, so only
    // its lower half lies inside the block. The vent, shifted by 50 in x, spans 49 to 51.
    const std::string spec_text =
        R"({"palette":[{"id":"main","name":"Main","color":"#D28F61"},)"
        R"({"id":"red","name":"Red","color":"#FF0000"}],"features":["base","inlay","vent"],)"
        R"("steps":[)"
        R"({"id":"base","op":"add","feature":0,"instances":[[1,0,0,0,0,1,0,0,0,0,1,5,0,0,0,1]],)"
        R"("shape":{"kind":"box","size":[20,20,10]}},)"
        R"({"id":"inlay","op":"paint","feature":1,"color":1,)"
        R"("instances":[[1,0,0,0,0,1,0,0,0,0,1,10,0,0,0,1]],)"
        R"("shape":{"kind":"box","size":[10,10,2]}},)"
        R"({"id":"vent","op":"cut","feature":2,"instances":[[1,0,0,50,0,1,0,0,0,0,1,5,0,0,0,1]],)"
        R"("shape":{"kind":"box","size":[2,2,2]}}]})";
    const tl::json::Value spec = testing::parse(spec_text);
    // The build gets a cache of its own, so no earlier result can influence this one.
    auto cache = tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget);
    tl::kernel::BuildOutput out =
        tl::kernel::evaluate_build(*cache, spec, {}, tl::solid::ExecutionContext());
    // The result holds either a failure or a build, and std::get throws on the wrong one. This
    // check must come before the next line; its message is only evaluated when the build has
    // failed.
    ASSERT_FALSE(out.is_failed()) << std::get<tl::kernel::BuildOutput::Failed>(out.result).sentence;
    const auto& built = std::get<tl::kernel::BuildOutput::Built>(out.result);
    ASSERT_TRUE(built.model.validate());
    // The engine name is taken from the kernel so that a new engine version doesn't break the
    // comparison. A feature's min and max describe its own shape, not the part inside the block:
    // the inlay reaches z 11 although the bounds end at 10. The total volume is 20 × 20 × 10 =
    // 4000, split into 3900 and 100, and the area is 2 × 400 + 4 × 200 = 1600.
    EXPECT_EQ(
        serialize_report(built.report),
        "{\"engine\":\"" + tl::kernel::engine_name() +
            R"(","warnings":[],"features":[)"
            R"({"id":"base","op":"add","copies":1,"min":[-10.0,-10.0,0.0],"max":[10.0,10.0,10.0]},)"
            R"({"id":"inlay","op":"paint","copies":1,"min":[-5.0,-5.0,9.0],"max":[5.0,5.0,11.0]},)"
            R"({"id":"vent","op":"cut","copies":1,"min":[49.0,-1.0,4.0],"max":[51.0,1.0,6.0],"noEffect":true}],)"
            R"("bounds":{"min":[-10.0,-10.0,0.0],"max":[10.0,10.0,10.0]},"size":[20.0,20.0,10.0],)"
            R"("volume":4000.0,"area":1600.0,"bodies":1,"triangles":40,)"
            R"("colors":[{"filament":"main","volume":3900.0},{"filament":"red","volume":100.0}]})");
}

}  // namespace
}  // namespace quillmere::records

// An outline profile's geometry and description files.
#include <gtest/gtest.h>

#include "records/project_files.hpp"
#include "support.hpp"

namespace quillmere::records {
namespace {

TEST(ProfileFile, Accepts) {
    // Keys may come in either order and are written back with contours first. Points gain a
    // decimal point when whole, yet 1e21 keeps its exponent. An empty ring is kept as `[]` rather
    // than dropped. The fill rule can also be an object with the word as its single key and null
    // as its value, which is written back as the plain word.
    const testing::Written rows[] = {
        {"no rings", R"({"contours":[],"fill":"nonzero"})", R"({"contours":[],"fill":"nonzero"})"},
        {"integer points", R"({"fill":"evenodd","contours":[[[1,2],[3.5,-4],[0,1e21]],[]]})",
         R"({"contours":[[[1.0,2.0],[3.5,-4.0],[0.0,1e21]],[]],"fill":"evenodd"})"},
        {"extra key", R"({"contours":[],"fill":"evenodd","units":"mm"})",
         R"({"contours":[],"fill":"evenodd"})"},
        {"fill as a one-word object", R"({"contours":[],"fill":{"nonzero":null}})",
         R"({"contours":[],"fill":"nonzero"})"},
        {"array form", R"([[[[0,0],[1,0],[0,1]]],"evenodd"])",
         R"({"contours":[[[0.0,0.0],[1.0,0.0],[0.0,1.0]]],"fill":"evenodd"})"},
    };
    testing::expect_written(rows, read_profile_json,
                            [](const auto& r) { return write_profile_json(r); });
}

// A list that is too long and one that is too short fail differently. In
// `{"contours":[[[1,2,3]]]}` the third number sits in column 20 and is reported there as trailing
// characters. With a single number, the closing bracket in column 17 gives the length error.
TEST(ProfileFile, Refusals) {
    // A fill word is matched with its case and an unknown one is reported at its closing quote. A
    // fill that is neither a string nor an object fails at its first character, column 23. In the
    // object of two words the position is 37, the end of the first null, because a closing brace
    // had to follow there.
    const testing::Refusal rows[] = {
        {"point of three", R"({"contours":[[[1,2,3]]]})",
         "trailing characters at line 1 column 20"},
        {"point of one", R"({"contours":[[[1]]]})",
         "invalid length 1, expected an array of length 2 at line 1 column 17"},
        {"point a number", R"({"contours":[[1]]})",
         "invalid type: integer `1`, expected an array of length 2 at line 1 column 15"},
        {"point of a string", R"({"contours":[[["1",2]]]})",
         "invalid type: string \"1\", expected f64 at line 1 column 18"},
        {"fill in capitals", R"({"contours":[],"fill":"EvenOdd"})",
         "unknown variant `EvenOdd`, expected `evenodd` or `nonzero` at line 1 column 31"},
        {"fill a number", R"({"contours":[],"fill":1})", "expected value at line 1 column 23"},
        {"fill an object of two words", R"({"contours":[],"fill":{"evenodd":null,"nonzero":null}})",
         "expected value at line 1 column 37"},
        {"no fill", R"({"contours":[]})", "missing field `fill` at line 1 column 15"},
        {"no contours first", R"({})", "missing field `contours` at line 1 column 2"},
        {"contours twice", R"({"contours":[],"contours":[]})",
         "duplicate field `contours` at line 1 column 25"},
        {"short array", R"([[]])",
         "invalid length 1, expected struct Profile with 2 elements at line 1 column 4"},
        {"long array", R"([[],"evenodd",1])", "trailing characters at line 1 column 15"},
        {"a string", R"("x")",
         "invalid type: string \"x\", expected struct Profile at line 1 column 3"},
        {"text after", R"({"contours":[],"fill":"evenodd"}x)",
         "trailing characters at line 1 column 33"},
    };
    testing::expect_refusals(rows, read_profile_json);
}

// This text is already in written form, so the first row below uses it as both input and expected
// output. Its `contours` is a count, 3, whereas the geometry file holds the rings themselves under
// that key.
constexpr std::string_view metadata =
    R"({"id":"p0123456789","kind":"profile","name":"Logo","size":[40.5,12.0],"contours":3,"points":120,"fill":"nonzero"})";

TEST(ProfileAssetFile, Accepts) {
    // Empty notes are left out here, unlike in a model asset's description, which writes
    // `"notes":[]`. The row with every key gives hash and notes first to show that the input order
    // does not matter. The array form needs seven values, up to and including fill; notes and hash
    // may be missing.
    const testing::Written rows[] = {
        {"without notes and hash", metadata, metadata},
        {"hash null",
         R"({"id":"p1","kind":"profile","name":"L","size":[1,2],"contours":0,"points":0,"fill":"evenodd","hash":null})",
         R"({"id":"p1","kind":"profile","name":"L","size":[1.0,2.0],"contours":0,"points":0,"fill":"evenodd"})"},
        {"every key",
         R"({"hash":"0011223344556677","notes":["Scaled to 40 mm."],"id":"p1","kind":"profile","name":"L","size":[1,2],"contours":1,"points":3,"fill":"evenodd"})",
         R"({"id":"p1","kind":"profile","name":"L","size":[1.0,2.0],"contours":1,"points":3,"fill":"evenodd","notes":["Scaled to 40 mm."],"hash":"0011223344556677"})"},
        {"array of seven", R"(["p1","profile","L",[1,2],0,0,"nonzero"])",
         R"({"id":"p1","kind":"profile","name":"L","size":[1.0,2.0],"contours":0,"points":0,"fill":"nonzero"})"},
    };
    testing::expect_written(rows, read_profile_asset_json,
                            [](const auto& r) { return write_profile_asset_json(r); });
}

// Errors come up in reading order, ahead of the check for missing keys. A model asset's
// description has no `kind`, but it is refused earlier, at column 35, where the third number of
// its size stands: a profile's size has two.
TEST(ProfileAssetFile, Refusals) {
    // The kind is checked as soon as its value is read, so `mesh` is refused although most other
    // keys are missing too. Both counts must be whole and not negative. Six array values stop
    // short of fill, which has no default.
    const testing::Refusal rows[] = {
        {"another kind", R"({"id":"p1","kind":"mesh"})",
         "unknown variant `mesh`, expected `profile` at line 1 column 24"},
        {"a model asset's description",
         R"({"id":"m1","name":"n","size":[1,2,3],"triangles":0,"notes":[]})",
         "trailing characters at line 1 column 35"},
        {"contours negative", R"({"contours":-1})",
         "invalid value: integer `-1`, expected usize at line 1 column 14"},
        {"points with a fraction", R"({"points":2.5})",
         "invalid type: floating point `2.5`, expected usize at line 1 column 13"},
        {"notes null", R"({"notes":null})",
         "invalid type: null, expected a sequence at line 1 column 13"},
        {"without fill",
         R"({"id":"p1","kind":"profile","name":"L","size":[1,2],"contours":0,"points":0})",
         "missing field `fill` at line 1 column 76"},
        {"short array", R"(["p1","profile","L",[1,2],0,0])",
         "invalid length 6, expected struct ProfileAsset with 9 elements at line 1 column 30"},
    };
    testing::expect_refusals(rows, read_profile_asset_json);
}

}  // namespace
}  // namespace quillmere::records

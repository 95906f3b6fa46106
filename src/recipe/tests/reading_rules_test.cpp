// The reading rules every reader shares: numbers, scales, vectors, texts, flags, integers,
// lists, the object and array forms of records, repeated keys and the path of a failure.
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Feeds small JSON fragments to the recipe reader and pins down what each one becomes or how it is
// refused. Accepted input is unpacked from the variant inside the value and compared; refused
// input sits in tables of input, failure path and message. Rows given to expect_shape_failures
// hold a bare shape, while rows given to expect_failures hold a whole document, so a row moved
// between tables must change its form. The two local helpers splice a raw fragment into a sphere's
// radius or a feature's scale; a JSON string must therefore bring its own quotes. The tests share
// no state and can run in any order.
Scalar radius_of(std::string_view number) {
    Shape s = read_shape(std::string(R"({"kind":"sphere","radius":)") + std::string(number) + "}");
    // The shape is local, so the radius is returned by value. std::get throws if the shape was
    // read as another kind, which fails the calling test.
    return std::get<Shape::Sphere>(s.value).radius;
}

TEST(ReadingRules, NumbersOfEveryKindReadAsNumbers) {
    EXPECT_TRUE(is_number(radius_of("5"), 5));
    EXPECT_TRUE(is_number(radius_of("-2"), -2));
    EXPECT_TRUE(is_number(radius_of("2.5"), 2.5));
    EXPECT_TRUE(is_number(radius_of("1e3"), 1000));
    // The input is 2^64 - 1, the largest unsigned 64-bit integer. A double has 53 significant bits
    // and cannot hold it, so the expected value is the nearest double, 2^64, one higher. The row
    // shows that such an integer is rounded and not refused.
    EXPECT_TRUE(is_number(radius_of("18446744073709551615"), 18446744073709551616.0));
}

TEST(ReadingRules, StringsAreExpressionsAsWritten) {
    EXPECT_TRUE(is_expression(radius_of(R"("w/2")"), "w/2"));
    // The quotes alone decide the form: "5" stays an expression with the text 5 and is not turned
    // into the number 5.
    EXPECT_TRUE(is_expression(radius_of(R"("5")"), "5"));
    // The text is kept with its outer and inner spaces, so a reader that trimmed it would fail
    // here.
    EXPECT_TRUE(is_expression(radius_of(R"(" w * 2 ")"), " w * 2 "));
}

TEST(ReadingRules, ReferencesInObjectAndArrayForm) {
    // ParamRef lists the parameter, the scale and the offset; a scale left out reads as 1 and an
    // offset left out as 0. The parentheses around ParamRef{...} are needed because the
    // preprocessor would otherwise split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(std::get<ParamRef>(radius_of(R"({"param":"w"})").value), (ParamRef{"w", 1, 0}));
    // In array form the position gives the meaning: name, then scale, then offset. Elements can be
    // dropped from the end, so two elements leave the offset at 0.
    EXPECT_EQ(std::get<ParamRef>(radius_of(R"(["w",2])").value), (ParamRef{"w", 2, 0}));
    EXPECT_EQ(std::get<ParamRef>(radius_of(R"(["w",2,-1.5])").value), (ParamRef{"w", 2, -1.5}));
    // Keys are matched by name, so their order is free and the offset can be given without a
    // scale: this reads as w with scale 1 and offset 3.
    EXPECT_EQ(std::get<ParamRef>(radius_of(R"({"offset":3,"param":"w"})").value),
              (ParamRef{"w", 1, 3}));
}

TEST(ReadingRules, NumberFailures) {
    // A scalar is tried against several forms, and a failure inside one form only rules that form
    // out. The particular cause, such as the unknown key factor or the string given as scale, is
    // therefore lost, and the rows share this one message.
    const std::string scalar = "data did not match any variant of untagged enum Scalar";
    // The array rows mark the limits of the reference form: an empty array has no name, [5] starts
    // with a number instead of a name, and ["w",1,2,3] has one element more than name, scale and
    // offset.
    const FailCase cases[] = {
        {R"({"kind":"sphere","radius":true})", "features[0].shape", scalar},
        {R"({"kind":"sphere","radius":null})", "features[0].shape", scalar},
        {R"({"kind":"sphere","radius":[]})", "features[0].shape", scalar},
        {R"({"kind":"sphere","radius":{"value":1}})", "features[0].shape", scalar},
        {R"({"kind":"sphere","radius":{"param":"w","factor":2}})", "features[0].shape", scalar},
        {R"({"kind":"sphere","radius":{"param":"w","scale":"2"}})", "features[0].shape", scalar},
        {R"({"kind":"sphere","radius":{"param":"w","scale":null}})", "features[0].shape", scalar},
        {R"({"kind":"sphere","radius":{"scale":2}})", "features[0].shape", scalar},
        {R"({"kind":"sphere","radius":[5]})", "features[0].shape", scalar},
        {R"({"kind":"sphere","radius":["w",1,2,3]})", "features[0].shape", scalar},
    };
    expect_shape_failures(cases);
}

// Reads a document with one feature and returns that feature's scale. GoogleTest's fatal
// assertions need a function returning void, so a failed read is recorded with ADD_FAILURE and
// answered with an empty optional. Callers must therefore check the result with ASSERT_TRUE before
// they dereference it.
std::optional<ScaleSpec> scale_of(std::string_view scale) {
    auto r = read_recipe(
        with_feature(std::string(R"({"id":"a","op":"add","scale":)") + std::string(scale) + "}"));
    if (!r) {
        ADD_FAILURE() << scale << ": " << r.error();
        return std::nullopt;
    }
    return r->features.at(0).scale;
}

TEST(ReadingRules, ScalesUniformOrPerAxis) {
    auto two = scale_of("2");
    ASSERT_TRUE(two);
    // A lone number is held as one Scalar, while three plain numbers are held as a Vec3. The
    // std::get here and below also checks which alternative was chosen, since it throws on the
    // other one.
    EXPECT_TRUE(is_number(std::get<Scalar>(two->value), 2));

    auto axes = scale_of("[1,2,3]");
    ASSERT_TRUE(axes);
    EXPECT_TRUE(is_numbers(std::get<Vec3>(axes->value), {1, 2, 3}));

    // An array whose first element is a string reads as a reference first.
    auto ref = scale_of(R"(["w",1,1])");
    ASSERT_TRUE(ref);
    // The same array would also fit a vector made of the expression w and two ones. Because the
    // reference wins, the two ones are its scale and its offset, not the second and third axes.
    EXPECT_EQ(std::get<ParamRef>(std::get<Scalar>(ref->value).value), (ParamRef{"w", 1, 1}));

    // Here the second element is a string, which a reference does not accept as its scale, so the
    // reading falls back to the vector form. The same "w" then becomes an expression for the first
    // axis instead of the name of a reference.
    auto mixed = scale_of(R"(["w","2",1])");
    ASSERT_TRUE(mixed);
    const auto& v = std::get<Vec3>(mixed->value);
    EXPECT_TRUE(is_expression(v[0], "w"));
    EXPECT_TRUE(is_expression(v[1], "2"));
    EXPECT_TRUE(is_number(v[2], 1));
}

// Paths differ by how a value is read. A wrong length belongs to the whole vector, so at with two
// or four elements fails at features[0].at, while a bad element of rotate fails at its own
// position, rotate[1]. A scale with a bad third element still reports features[0].scale, because
// it is buffered. A missing key has no place of its own, so the last row names the record,
// features[1].
TEST(ReadingRules, ValueFormFailures) {
    const std::string scale = "data did not match any variant of untagged enum ScaleSpec";
    // The version rows separate a wrong kind from a wrong range. 2.0 is refused as a float
    // although it is whole, and "3" as a string, both with "invalid type". -1 and 4294967296 are
    // integers, so they get "invalid value"; the latter is 2^32, one past the largest u32,
    // 4294967295.
    const FailCase cases[] = {
        // Scales are buffered: the path stops at the key.
        {with_feature(R"({"id":"a","op":"add","scale":[1,2]})"), "features[0].scale", scale},
        {with_feature(R"({"id":"a","op":"add","scale":[1,2,true]})"), "features[0].scale", scale},
        {with_feature(R"({"id":"a","op":"add","scale":true})"), "features[0].scale", scale},
        // A top-level vector is read from the tree: positions add to the path.
        {with_feature(R"({"id":"a","op":"add","at":[1,2,3,4]})"), "features[0].at",
         "invalid length 4, expected fewer elements in array"},
        {with_feature(R"({"id":"a","op":"add","at":[1,2]})"), "features[0].at",
         "invalid length 2, expected an array of length 3"},
        {with_feature(R"({"id":"a","op":"add","rotate":[0,true,0]})"), "features[0].rotate[1]",
         "data did not match any variant of untagged enum Scalar"},
        {with_feature(R"({"id":"a","op":"add","at":10})"), "features[0].at",
         "invalid type: integer `10`, expected an array of length 3"},
        // Flags, texts and plain numbers quote the value found; from the tree too null is a
        // unit value, while a float keeps its shortest form.
        {with_feature(R"({"id":"a","op":"add","hidden":null})"), "features[0].hidden",
         "invalid type: unit value, expected a boolean"},
        {with_feature(R"({"id":"a","op":"add","locked":1.5})"), "features[0].locked",
         "invalid type: floating point `1.5`, expected a boolean"},
        {with_feature(R"({"id":"a","op":"add","object":1e21})"), "features[0].object",
         "invalid type: floating point `1e21`, expected a boolean"},
        {R"({"title":1})", "title", "invalid type: integer `1`, expected a string"},
        {R"({"title":"t","parameters":[{"id":"w","label":"W","value":"5","min":0,"max":1}]})",
         "parameters[0].value", "invalid type: string \"5\", expected f64"},
        {R"({"title":"t","parameters":[{"id":"w","label":"W","value":null,"min":0,"max":1}]})",
         "parameters[0].value", "invalid type: unit value, expected f64"},
        // Integers.
        {R"({"title":"t","version":2.0})", "version",
         "invalid type: floating point `2.0`, expected u32"},
        {R"({"title":"t","version":-1})", "version", "invalid value: integer `-1`, expected u32"},
        {R"({"title":"t","version":4294967296})", "version",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"title":"t","version":"3"})", "version", "invalid type: string \"3\", expected u32"},
        // Lists.
        {R"({"title":"t","parameters":null})", "parameters",
         "invalid type: unit value, expected a sequence"},
        {R"({"title":"t","features":{}})", "features", "invalid type: map, expected a sequence"},
        {R"({"title":"t","features":[{"id":"a","op":"add"},{"id":"b"}]})", "features[1]",
         "missing field `op`"},
    };
    expect_failures(cases);
}

// The document's own readers (the document, a palette entry, a parameter, a top-level feature
// and its pattern) quote null as "unit value"; the same pattern inside a group is shape content
// and says "null". A parameter reference and an arc are forms of an untagged value: a null
// inside them only rules that form out, so neither wording reaches the message.
TEST(ReadingRules, TheDocumentsOwnReadersQuoteNullAsAUnitValue) {
    // In the pattern rows the path stops at the pattern, in object form and in array form alike,
    // although the null lies deeper, in step or count. The expected length follows the field:
    // three for the step of a linear pattern, two for the count of a grid. The row with param set
    // to null ends in the general Scalar message but keeps its position at[0], since at is read
    // element by element.
    const FailCase cases[] = {
        {R"({"title":null})", "title", "invalid type: unit value, expected a string"},
        {R"({"title":"t","palette":[{"id":"a","name":null,"color":"#000000"}]})",
         "palette[0].name", "invalid type: unit value, expected a string"},
        {R"({"title":"t","parameters":[{"id":"w","label":null,"value":1,"min":0,"max":2}]})",
         "parameters[0].label", "invalid type: unit value, expected a string"},
        {with_feature(R"({"id":"a","op":"add","hidden":null})"), "features[0].hidden",
         "invalid type: unit value, expected a boolean"},
        {with_feature(R"({"id":"a","op":"add","pattern":{"kind":"linear","count":2,"step":null}})"),
         "features[0].pattern", "invalid type: unit value, expected an array of length 3"},
        {with_feature(R"({"id":"a","op":"add","pattern":{"kind":"grid","count":null,"step":[1,1]}})"),
         "features[0].pattern", "invalid type: unit value, expected an array of length 2"},
        {with_feature(R"({"id":"a","op":"add","pattern":["linear",2,null]})"), "features[0].pattern",
         "invalid type: unit value, expected an array of length 3"},
        {top_level(R"({"kind":"group","features":[{"id":"a","op":"add",)"
                   R"("pattern":{"kind":"linear","count":2,"step":null}}]})"),
         "features[0].shape", "invalid type: null, expected an array of length 3"},
        {with_feature(R"({"id":"a","op":"add","at":[{"param":null},0,0]})"), "features[0].at[0]",
         "data did not match any variant of untagged enum Scalar"},
        {top_level(R"({"kind":"extrude","height":1,"outline":[[0,0],[1,0],)"
                   R"({"arc":{"center":[0,0],"radius":null,"from":0,"to":90}}]})"),
         "features[0].shape", "data did not match any variant of untagged enum Pt"},
    };
    expect_failures(cases);
}

// Inside a shape (and a group's members, edges, rings, sections and points) a value is quoted
// by its JSON kind alone: null as "null", a float in its shortest form with an exponent when it
// is very large or very small.
TEST(ReadingRules, BufferedValuesQuoteByJsonKind) {
    // Two kinds of quoting meet in the last rows. The JSON text a\"b is the three characters a"b;
    // a string of the wrong type is printed in double quotes with its inner quote escaped again,
    // while an unknown variant is printed as it is between backquotes. The row with both a wrong
    // font and a wrong align reports the font, which comes first. The float 2.0 keeps its .0, so
    // the message cannot be mistaken for one about the integer 2.
    const FailCase cases[] = {
        {R"({"kind":"box","size":null})", "features[0].shape",
         "invalid type: null, expected an array of length 3"},
        {R"({"kind":"text","text":null,"size":1,"depth":1})", "features[0].shape",
         "invalid type: null, expected a string"},
        {R"({"kind":"thread","diameter":8,"length":10,"internal":1e21})", "features[0].shape",
         "invalid type: floating point `1e21`, expected a boolean"},
        {R"({"kind":"thread","diameter":8,"length":10,"internal":1e-7})", "features[0].shape",
         "invalid type: floating point `1e-7`, expected a boolean"},
        {R"({"kind":"thread","diameter":8,"length":10,"internal":2.0})", "features[0].shape",
         "invalid type: floating point `2.0`, expected a boolean"},
        // Edges and an edge.
        {R"({"kind":"cylinder","radius":1,"height":1,"edges":1e21})", "features[0].shape",
         "invalid type: floating point `1e21`, expected struct Edges"},
        {R"({"kind":"cylinder","radius":1,"height":1,"edges":{"top":1e21}})", "features[0].shape",
         "invalid type: floating point `1e21`, expected struct Edge"},
        {R"({"kind":"cylinder","radius":1,"height":1,"edges":{"top":{"kind":null,"size":1}}})",
         "features[0].shape", "invalid type: null, expected string or map"},
        {R"({"kind":"cylinder","radius":1,"height":1,"edges":{"top":{"kind":{"fillet":1e21}}}})",
         "features[0].shape", "invalid type: floating point `1e21`, expected unit"},
        // Rings, sections and point lists.
        {R"({"kind":"loft","rings":[null]})", "features[0].shape",
         "invalid type: null, expected struct Ring"},
        {R"({"kind":"loft","rings":[{"z":0,"outline":null}]})", "features[0].shape",
         "invalid type: null, expected a sequence"},
        {R"({"kind":"loft","rings":[{"z":0,"outline":1e21}]})", "features[0].shape",
         "invalid type: floating point `1e21`, expected a sequence"},
        {R"({"kind":"sweep","sections":[1e21]})", "features[0].shape",
         "invalid type: floating point `1e21`, expected struct Section"},
        {R"({"kind":"sweep","sections":[{"center":null,"radius":1}]})", "features[0].shape",
         "invalid type: null, expected an array of length 3"},
        {R"({"kind":"revolve","profile":null})", "features[0].shape",
         "invalid type: null, expected a sequence"},
        {R"({"kind":"revolve","profile":1e-7})", "features[0].shape",
         "invalid type: floating point `1e-7`, expected a sequence"},
        // A group's members.
        {R"({"kind":"group","features":[null]})", "features[0].shape",
         "invalid type: null, expected struct Feature"},
        {R"({"kind":"group","features":[{"id":"a","op":"add","hidden":1e21}]})",
         "features[0].shape", "invalid type: floating point `1e21`, expected a boolean"},
        {R"({"kind":"group","features":[{"id":"a","op":"add","mirror":null}]})",
         "features[0].shape", "invalid type: null, expected a sequence"},
        {R"({"kind":"text","text":"a\"b\\c\n","size":1,"depth":1,"font":["x"],"align":"a\"b"})",
         "features[0].shape", "invalid type: sequence, expected a string"},
        {R"({"kind":"text","text":"x","size":1,"depth":1,"align":"a\"b\\c"})", "features[0].shape",
         "unknown variant `a\"b\\c`, expected one of `left`, `center`, `right`"},
        {R"({"kind":"text","text":"x","size":1,"depth":1,"font":"f","edges":"a\"b"})",
         "features[0].shape", "invalid type: string \"a\\\"b\", expected struct Edges"},
    };
    expect_shape_failures(cases);
}

TEST(ReadingRules, RecordForms) {
    // An array that is too short names the record and its full element count, while one that is
    // too long gives only the count: one element for an edge is "struct Edge with 2 elements",
    // three are "2 elements in sequence".
    const FailCase shapes[] = {
        // Unknown keys are refused when met, before a missing key is noticed.
        {R"({"kind":"cylinder","zz":1})", "features[0].shape",
         "unknown field `zz`, expected one of `radius`, `height`, `segments`, `edges`"},
        // Array form: short before a required position, long past the table.
        {R"({"kind":"cylinder","radius":1,"height":1,"edges":{"top":["fillet"]}})",
         "features[0].shape", "invalid length 1, expected struct Edge with 2 elements"},
        {R"({"kind":"cylinder","radius":1,"height":1,"edges":{"top":["fillet",1,2]}})",
         "features[0].shape", "invalid length 3, expected 2 elements in sequence"},
        {R"({"kind":"cylinder","radius":1,"height":1,"edges":{"top":5}})", "features[0].shape",
         "invalid type: integer `5`, expected struct Edge"},
    };
    expect_shape_failures(shapes);

    // The number in a too-short message is the position that could not be filled. For [] it is 1,
    // not 0: version at position 0 may be absent, and title at position 1 is the first required
    // one. ["A"] fails at [0] because its only element is taken as the version. A parameter with
    // four elements lacks position 4, the max, after id, label, value and min.
    const FailCase documents[] = {
        {"[]", ".", "invalid length 1, expected struct Recipe with 5 elements"},
        {R"(["A"])", "[0]", "invalid type: string \"A\", expected u32"},
        {R"([3,"A",null,[],[],1])", ".", "invalid length 6, expected fewer elements in array"},
        {R"("x")", ".", "invalid type: string \"x\", expected struct Recipe"},
        {"null", ".", "invalid type: unit value, expected struct Recipe"},
        // From the tree, positions of an array form add to the path like keys.
        {R"([3,"A",null,[["w","W",1,0]]])", "[3][0]",
         "invalid length 4, expected struct Parameter with 6 elements"},
    };
    expect_failures(documents);

    // Two elements are enough, because the positions after the title are optional. The palette
    // stays absent, which is not the same as an empty list.
    auto array = read_recipe(R"([3,"A"])");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->version, 3u);
    EXPECT_EQ(array->title, "A");
    EXPECT_FALSE(array->palette);
}

TEST(ReadingRules, PathsOfFailures) {
    // A dot stands for the document itself, as when its title is missing. An unknown key is added
    // to the path, but a missing one leaves the path at the record that lacks it. Positions count
    // from zero, so features[2].colour is in the third feature. The last row fails inside an edge
    // two groups deep and still reports only the outer shape.
    const FailCase cases[] = {
        {R"({"features":[]})", ".", "missing field `title`"},
        {R"({"title":"t","name":"n"})", "name",
         "unknown field `name`, expected one of `version`, `title`, `palette`, `parameters`, "
         "`features`"},
        {R"({"title":"t","features":[{"id":"a","op":"add"},{"id":"b","op":"add"},
             {"id":"c","op":"add","colour":"red"}]})",
         "features[2].colour",
         "unknown field `colour`, expected one of `id`, `name`, `op`, `color`, `hidden`, "
         "`locked`, `object`, `shape`, `at`, `rotate`, `scale`, `mirror`, `mirrorX`, `pattern`, "
         "`voxel`, `smooth`"},
        {R"({"title":"t","features":[{"id":"a"}]})", "features[0]", "missing field `op`"},
        {R"({"title":"t","parameters":[{"id":"w","label":"W","value":1,"min":"0","max":1}]})",
         "parameters[0].min", "invalid type: string \"0\", expected f64"},
        // However deep inside a shape, a failure stops at the shape.
        {top_level(R"({"kind":"group","features":[{"id":"m","op":"add","shape":
             {"kind":"group","features":[{"id":"n","op":"add","shape":
               {"kind":"cylinder","radius":1,"height":1,"edges":{"top":{"kind":"fillet",
                "size":1,"sise":2}}}}]}}]})"),
         "features[0].shape", "unknown field `sise`, expected `kind` or `size`"},
    };
    expect_failures(cases);
}

TEST(ReadingRules, RepeatedKeysKeepTheLastValueAtTheFirstPlace) {
    // Each repeated key must end with its last value: title b, kind sphere, radius 2. If the first
    // kind were kept, the shape would be a box and radius would be an unknown key, so the read
    // itself would fail.
    auto r = read_recipe(R"({"title":"a","title":"b","features":[
        {"id":"x","op":"add","shape":{"kind":"box","kind":"sphere","radius":1,"radius":2}}]})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->title, "b");
    const auto& sphere = std::get<Shape::Sphere>(r->features[0].shape->value);
    EXPECT_TRUE(is_number(sphere.radius, 2));

    // The repeated id is read at its first place, so its failure comes before the unknown key.
    const FailCase cases[] = {
        {with_feature(R"({"id":"a","op":"add","zz":1,"id":5})"), "features[0].id",
         "invalid type: integer `5`, expected a string"},
        {top_level(R"({"kind":"sphere","radius":1,"kind":"torus"})"), "features[0].shape",
         "unknown field `radius`, expected `major` or `minor`"},
    };
    expect_failures(cases);
}

}  // namespace
}  // namespace quillmere::recipe::testing

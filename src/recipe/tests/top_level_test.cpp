// The top-level readers, one table per record: the document and its palette entries, patterns,
// parameters with references and arcs, and features. Rows that read give the record as the
// writer puts it, so every default shows; rows that fail give the path and the message.
//
// A key held twice by one object never fails here: the reader takes the last value at the
// place of the first, as the parsed text does (reading_rules_test.cpp), so the duplicate-field
// failures of `title`, `kind` and the other keys cannot arise.
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// The helper decides what json holds: a whole document for expect_documents, a single feature for
// expect_features.
struct ReadCase {
    std::string json;
    std::string written;  // the record read, as the writer puts it
};

// Compares written text, so key order, number spelling and omitted keys all count, not just the
// values. A row that fails to read is reported and the loop goes on to the next.
void expect_documents(std::span<const ReadCase> cases) {
    for (const auto& c : cases) {
        auto r = read_recipe(c.json);
        if (!r) {
            ADD_FAILURE() << c.json << "\n  " << r.error();
            continue;
        }
        EXPECT_EQ(tl::json::write(r->serialize()), c.written) << c.json;
    }
}

// The first feature of a document holding `feature`, as written.
void expect_features(std::span<const ReadCase> cases) {
    for (const auto& c : cases) {
        // The row's text becomes the sole element of the feature list, so index 0 below is the
        // feature under test.
        auto r = read_recipe(with_feature(c.json));
        if (!r) {
            ADD_FAILURE() << c.json << "\n  " << r.error();
            continue;
        }
        EXPECT_EQ(tl::json::write(r->features.at(0).serialize()), c.written) << c.json;
    }
}

// The fixed part ends in a comma, so members must hold at least one key; empty text would leave
// JSON that does not parse.
std::string feature_with(std::string_view members) {
    return with_feature(std::string(R"({"id":"a","op":"add",)") + std::string(members) + "}");
}

// The value goes into the list as it stands, so a row can pass an object, a positional array or a
// bare null.
std::string parameter(std::string_view value) {
    return std::string(R"({"title":"A","parameters":[)") + std::string(value) + "]}";
}

// The end of a written document whose two lists are empty, closing brace included. The writer puts
// these lists out even when empty, unlike a palette that is absent.
constexpr std::string_view empty_lists = R"("parameters":[],"features":[]})";

TEST(TopLevel, DocumentReads) {
    // Turned into a string because a literal and a string_view cannot be joined with +.
    const std::string tail(empty_lists);
    // An absent version becomes 2. A null palette is the same as none and is not written, while an
    // empty one is kept as []. In the array form the version comes first and the title second, and
    // the trailing elements may be left off. 4294967295 is the largest u32. Colours keep the case
    // they were given in.
    const ReadCase cases[] = {
        {R"({"title":"A"})", R"({"version":2,"title":"A",)" + tail},
        {R"({"title":"A","version":3,"palette":null})", R"({"version":3,"title":"A",)" + tail},
        {R"({"title":"A","palette":[]})", R"({"version":2,"title":"A","palette":[],)" + tail},
        {R"([3,"A"])", R"({"version":3,"title":"A",)" + tail},
        {R"({"title":"A","version":4294967295})", R"({"version":4294967295,"title":"A",)" + tail},
        {R"({"title":"A","palette":[{"id":"a","name":"A","color":"#ff0000","material":null}]})",
         R"({"version":2,"title":"A","palette":[{"id":"a","name":"A","color":"#ff0000"}],)" + tail},
        {R"({"title":"A","palette":[["a","A","#FF0000","PETG"]]})",
         R"({"version":2,"title":"A","palette":[{"id":"a","name":"A","color":"#FF0000",)"
         R"("material":"PETG"}],)" +
             tail},
    };
    expect_documents(cases);
}

TEST(TopLevel, DocumentFailures) {
    // Messages list the keys in table order, so adding or moving a key in the record changes this
    // text too.
    const std::string recipe_keys =
        "one of `version`, `title`, `palette`, `parameters`, `features`";
    const std::string filament_keys = "one of `id`, `name`, `color`, `material`";
    // A path of "." is the document itself. A missing key is reported at the object that lacks it,
    // an unknown one at the key. An absent version or list takes its default, but null in its
    // place is a type error. 2.0 is refused as a float although whole, while -1 has the right type
    // and fails on its value. Both [] and [2] report length 1, because the version at position 0
    // has a default and the title at position 1 is the first element that must be there.
    const FailCase cases[] = {
        {"{}", ".", "missing field `title`"},
        {R"({"title":"A","parameters":null})", "parameters",
         "invalid type: unit value, expected a sequence"},
        {R"({"title":"A","features":null})", "features",
         "invalid type: unit value, expected a sequence"},
        {R"({"title":"A","parameters":5})", "parameters",
         "invalid type: integer `5`, expected a sequence"},
        {R"({"title":"A","Title":"B"})", "Title", "unknown field `Title`, expected " + recipe_keys},
        {R"({"version":2.0,"title":"A"})", "version",
         "invalid type: floating point `2.0`, expected u32"},
        {R"({"version":-1,"title":"A"})", "version", "invalid value: integer `-1`, expected u32"},
        {R"({"version":null,"title":"A"})", "version", "invalid type: unit value, expected u32"},
        {R"({"title":null})", "title", "invalid type: unit value, expected a string"},
        {R"({"title":5})", "title", "invalid type: integer `5`, expected a string"},
        {R"(["A"])", "[0]", "invalid type: string \"A\", expected u32"},
        {"[]", ".", "invalid length 1, expected struct Recipe with 5 elements"},
        {"[2]", ".", "invalid length 1, expected struct Recipe with 5 elements"},
        {R"([2,"A",null,[],[],null])", ".", "invalid length 6, expected fewer elements in array"},
        {"null", ".", "invalid type: unit value, expected struct Recipe"},
        {"true", ".", "invalid type: boolean `true`, expected struct Recipe"},
        // Palette entries.
        {R"({"title":"A","palette":[{"id":"a","name":"A"}]})", "palette[0]",
         "missing field `color`"},
        {R"({"title":"A","palette":[{"name":"A"}]})", "palette[0]", "missing field `id`"},
        {R"({"title":"A","palette":[{"id":"a","name":"A","Color":"#fff"}]})", "palette[0].Color",
         "unknown field `Color`, expected " + filament_keys},
        {R"({"title":"A","palette":[{"id":"a","name":"A","colour":"#fff"}]})", "palette[0].colour",
         "unknown field `colour`, expected " + filament_keys},
        {R"({"title":"A","palette":[{"id":"a","name":"A","color":null}]})", "palette[0].color",
         "invalid type: unit value, expected a string"},
        {R"({"title":"A","palette":[{"id":"a","name":["A"],"color":"#fff"}]})", "palette[0].name",
         "invalid type: sequence, expected a string"},
        {R"({"title":"A","palette":[["a"]]})", "palette[0]",
         "invalid length 1, expected struct Filament with 4 elements"},
        {R"({"title":"A","palette":[null]})", "palette[0]",
         "invalid type: unit value, expected struct Filament"},
        {R"({"title":"A","features":[{"id":"a","op":"add"},{"id":"b","op":"add"},
            {"id":"c","op":"add","colour":"red"}]})",
         "features[2].colour",
         "unknown field `colour`, expected one of `id`, `name`, `op`, `color`, `hidden`, "
         "`locked`, `object`, `shape`, `at`, `rotate`, `scale`, `mirror`, `mirrorX`, `pattern`, "
         "`voxel`, `smooth`"},
    };
    expect_failures(cases);
}

TEST(TopLevel, PatternReads) {
    // The kind may lead an array or come last in an object, and the written form puts it first
    // either way. A plain enum value may also be spelled as a one-key object holding null, so
    // {"yz":null} is written as "yz". Whole numbers come back as doubles, 3 as 3.0, and a null
    // pattern is dropped.
    const ReadCase cases[] = {
        {R"({"id":"a","op":"add","pattern":{"kind":"linear","count":3,"step":[10,0,0]}})",
         R"({"id":"a","op":"add","pattern":{"kind":"linear","count":3.0,"step":[10.0,0.0,0.0]}})"},
        {R"({"id":"a","op":"add","pattern":["polar",6,60]})",
         R"({"id":"a","op":"add","pattern":{"kind":"polar","count":6.0,"angle":60.0}})"},
        {R"({"id":"a","op":"add","pattern":{"step":[1,2],"axes":{"yz":null},"count":[2,3],
            "kind":"grid"}})",
         R"({"id":"a","op":"add","pattern":{"kind":"grid","count":[2.0,3.0],"step":[1.0,2.0],)"
         R"("axes":"yz"}})"},
        {R"({"id":"a","op":"add","pattern":null})", R"({"id":"a","op":"add"})"},
    };
    expect_features(cases);
}

TEST(TopLevel, PatternFailures) {
    const std::string kinds = "one of `linear`, `grid`, `polar`";
    // With no kind to be found, the failure sits on the pattern; with a bad one, it sits on the
    // kind itself, at .kind or at [0] in an array. Once the kind is known, an unknown key is
    // reported at the pattern without the key in the path, unlike the unknown keys of a palette
    // entry. Two candidates are listed with "or", three or more with "one of".
    const FailCase cases[] = {
        {feature_with(R"("pattern":{"count":3})"), "features[0].pattern", "missing field `kind`"},
        {feature_with(R"("pattern":[])"), "features[0].pattern", "missing field `kind`"},
        {feature_with(R"("pattern":{"kind":"spiral"})"), "features[0].pattern.kind",
         "unknown variant `spiral`, expected " + kinds},
        {feature_with(R"("pattern":{"kind":1})"), "features[0].pattern.kind",
         "invalid type: integer `1`, expected variant identifier"},
        {feature_with(R"("pattern":{"kind":null})"), "features[0].pattern.kind",
         "invalid type: unit value, expected variant identifier"},
        {feature_with(R"("pattern":[2,[1,2],[1,2]])"), "features[0].pattern[0]",
         "invalid type: integer `2`, expected variant identifier"},
        {feature_with(R"("pattern":"linear")"), "features[0].pattern",
         "invalid type: string \"linear\", expected internally tagged enum Pattern"},
        {feature_with(R"("pattern":{"kind":"linear","count":2,"step":[1,0,0],"gap":1})"),
         "features[0].pattern", "unknown field `gap`, expected `count` or `step`"},
    };
    expect_failures(cases);

    // Inside a group the kind may be a position.
    auto r = read_recipe(top_level(
        R"({"kind":"group","features":[{"id":"m","op":"add","pattern":{"kind":1,"count":[1,2],
            "step":[3,4]}}]})"));
    // Stops the test on a failed read, since the next line dereferences r and member then refers
    // into it.
    ASSERT_TRUE(r) << r.error();
    const auto& member = std::get<Shape::Group>(r->features[0].shape->value).features[0];
    // Positions count from 0 in the order linear, grid, polar, so 1 is the grid. The same kind at
    // the top level is a failure in the table above.
    EXPECT_EQ(member.pattern->kind(), PatternKind::Grid);
}

TEST(TopLevel, ParameterReads) {
    // Head and tail carry the version default and the empty feature list, so that each row spells
    // out just its parameter.
    const std::string head = R"({"version":2,"title":"A","parameters":[)";
    const std::string tail = R"(],"features":[]})";
    // A null step, an absent one and a five-element array all come to the same thing: no step is
    // written. The sixth position supplies it, as 0.25 does in the last row, where -1e3 is also
    // written back as -1000.0.
    const ReadCase cases[] = {
        {parameter(R"({"id":"w","label":"Width","value":40,"min":10,"max":100})"),
         head + R"({"id":"w","label":"Width","value":40.0,"min":10.0,"max":100.0})" + tail},
        {parameter(R"({"id":"w","label":"Width","value":40,"min":10,"max":100,"step":null})"),
         head + R"({"id":"w","label":"Width","value":40.0,"min":10.0,"max":100.0})" + tail},
        {parameter(R"(["w","Width",40,10,100])"),
         head + R"({"id":"w","label":"Width","value":40.0,"min":10.0,"max":100.0})" + tail},
        {parameter(R"(["w","Width",-4,-1e3,1.5,0.25])"),
         head + R"({"id":"w","label":"Width","value":-4.0,"min":-1000.0,"max":1.5,"step":0.25})" +
             tail},
    };
    expect_documents(cases);
}

TEST(TopLevel, ParameterFailures) {
    // Parameter numbers must be JSON numbers: "5" is refused here, though a shape's number may be
    // text. Null is accepted for the step alone. The array of three fails with length 3 because
    // position 3, the minimum, is the first one lacking; seven elements are one more than the
    // record has.
    const FailCase cases[] = {
        {parameter(R"({"id":"w","label":"Width","value":40,"min":10,"max":100,"step":"1"})"),
         "parameters[0].step", "invalid type: string \"1\", expected f64"},
        {parameter(R"({"id":"w","label":"Width","value":40,"min":10})"), "parameters[0]",
         "missing field `max`"},
        {parameter(R"({"label":"Width","value":40,"min":10,"max":100})"), "parameters[0]",
         "missing field `id`"},
        {parameter(R"({"id":"w","label":"Width","value":"5","min":10,"max":100})"),
         "parameters[0].value", "invalid type: string \"5\", expected f64"},
        {parameter(R"({"id":"w","label":"Width","value":null,"min":10,"max":100})"),
         "parameters[0].value", "invalid type: unit value, expected f64"},
        {parameter(R"({"id":"w","label":"Width","value":1,"min":null,"max":100})"),
         "parameters[0].min", "invalid type: unit value, expected f64"},
        {parameter(R"({"id":"w","label":"Width","value":1,"min":0,"max":2,"unit":"mm"})"),
         "parameters[0].unit",
         "unknown field `unit`, expected one of `id`, `label`, `value`, `min`, `max`, `step`"},
        {parameter(R"(["w","Width",40])"), "parameters[0]",
         "invalid length 3, expected struct Parameter with 6 elements"},
        {parameter(R"(["w","Width",40,0,1,1,1])"), "parameters[0]",
         "invalid length 7, expected fewer elements in array"},
        {parameter("null"), "parameters[0]", "invalid type: unit value, expected struct Parameter"},
    };
    expect_failures(cases);
}

// References and arcs are read inside buffered numbers and points: their own failures are
// never shown, only the untagged value's.
TEST(TopLevel, ReferencesAndArcs) {
    // The radius is spliced in as raw JSON, so a row can give an object or an array in place of a
    // number.
    auto sphere = [](std::string_view radius) {
        return std::string(R"({"kind":"sphere","radius":)") + std::string(radius) + "}";
    };
    // Makes an outline of one arc point. Height stands before the outline here, while the written
    // form has it after, so key order in the input is shown not to matter.
    auto extrude = [](std::string_view arc) {
        return std::string(R"({"kind":"extrude","height":1,"outline":[{"arc":)") +
               std::string(arc) + "}]}";
    };
    // A reference left short gets scale 1 and offset 0, so ["w",2] has scale 2 and offset 0. An
    // arc given as an array runs centre, radius, from, to, segments. A null segments is dropped,
    // and a centre coordinate may itself be an expression.
    const std::pair<std::string, std::string> reads[] = {
        {sphere(R"({"param":"w"})"),
         R"({"kind":"sphere","radius":{"param":"w","scale":1.0,"offset":0.0}})"},
        {sphere(R"(["w",2])"),
         R"({"kind":"sphere","radius":{"param":"w","scale":2.0,"offset":0.0}})"},
        {sphere(R"(["w",2,-1])"),
         R"({"kind":"sphere","radius":{"param":"w","scale":2.0,"offset":-1.0}})"},
        {extrude(R"({"center":[0,"c"],"radius":2,"from":0,"to":90,"segments":null})"),
         R"({"kind":"extrude","outline":[{"arc":{"center":[0.0,"c"],"radius":2.0,"from":0.0,)"
         R"("to":90.0}}],"height":1.0})"},
        {extrude(R"([[0,0],2,0,90,{"param":"n"}])"),
         R"({"kind":"extrude","outline":[{"arc":{"center":[0.0,0.0],"radius":2.0,"from":0.0,)"
         R"("to":90.0,"segments":{"param":"n","scale":1.0,"offset":0.0}}}],"height":1.0})"},
    };
    for (const auto& [json, written] : reads) {
        // read_shape reads the text at the top level and inside a group and expects equal shapes,
        // so each row covers both routes before the written form is compared.
        EXPECT_EQ(tl::json::write(read_shape(json).serialize()), written) << json;
    }

    const std::string scalar = "data did not match any variant of untagged enum Scalar";
    const std::string pt = "data did not match any variant of untagged enum Pt";
    // The causes differ but the message does not: an unknown key, an empty array, a fourth element
    // where a reference has three, a null scale, text for an offset. For arcs they are a missing
    // end angle, a centre with one coordinate, and six elements where five fit. The path stops at
    // the shape and does not name the radius or the outline.
    const FailCase cases[] = {
        {sphere(R"({"param":"w","factor":2})"), "features[0].shape", scalar},
        {sphere("[]"), "features[0].shape", scalar},
        {sphere(R"(["w",1,2,3])"), "features[0].shape", scalar},
        {sphere(R"({"param":"w","scale":null})"), "features[0].shape", scalar},
        {sphere(R"({"param":"w","offset":"1"})"), "features[0].shape", scalar},
        {extrude(R"({"center":[0,0],"radius":1,"from":0})"), "features[0].shape", pt},
        {extrude(R"({"center":[0],"radius":1,"from":0,"to":1})"), "features[0].shape", pt},
        {extrude(R"([[0,0],1,0,90,8,1])"), "features[0].shape", pt},
    };
    expect_shape_failures(cases);
}

TEST(TopLevel, FeatureReads) {
    // mirrorX is optional, so an explicit false differs from null and is written, whereas hidden
    // at false and an empty mirror equal their defaults and are left out. The last row fills all
    // 16 positions in key order: null stands for each absent optional, while the flags and the
    // mirror list need a real value. There, position 10 is the scale and positions 14 and 15 are
    // voxel and smooth.
    const ReadCase cases[] = {
        {R"({"id":"a","op":"add"})", R"({"id":"a","op":"add"})"},
        {R"({"id":"a","op":"add","mirrorX":null,"shape":null,"name":null,"at":null})",
         R"({"id":"a","op":"add"})"},
        {R"({"id":"a","op":"add","mirrorX":false,"mirror":[],"hidden":false})",
         R"({"id":"a","op":"add","mirrorX":false})"},
        {R"({"id":"a","op":"add","at":[0,"w/2",{"param":"h"}]})",
         R"({"id":"a","op":"add","at":[0.0,"w/2",{"param":"h","scale":1.0,"offset":0.0}]})"},
        {R"({"op":{"paint":null},"id":"a","mirror":["y",{"x":null}],"object":true})",
         R"({"id":"a","op":"paint","object":true,"mirror":["y","x"]})"},
        {R"(["a",null,"blend",null,false,true,false,null,null,null,2,[],null,null,0.5,"s"])",
         R"({"id":"a","op":"blend","locked":true,"scale":2.0,"voxel":0.5,"smooth":"s"})"},
    };
    expect_features(cases);
}

TEST(TopLevel, FeatureFailures) {
    // Optional keys take null, so the row with a null voxel fails on smooth instead; flags and the
    // mirror list have defaults and refuse null. ["a"] reports length 2 because the name at
    // position 1 may be absent and the op at position 2 may not. A bad number in rotate is located
    // to its element, [1], while an unknown key in a shape is reported at the shape. A vector that
    // is too short names the length it wants, and one that is too long gives its full count, 4.
    const FailCase cases[] = {
        {with_feature(R"({"id":"a"})"), "features[0]", "missing field `op`"},
        {with_feature(R"({"op":"add"})"), "features[0]", "missing field `id`"},
        {with_feature(R"({"id":"a","op":"union"})"), "features[0].op",
         "unknown variant `union`, expected one of `add`, `cut`, `intersect`, `paint`, `blend`"},
        {feature_with(R"("mirror":["z"])"), "features[0].mirror[0]",
         "unknown variant `z`, expected `x` or `y`"},
        {feature_with(R"("mirror":[null])"), "features[0].mirror[0]",
         "invalid type: unit value, expected string or map"},
        {feature_with(R"("mirror":null)"), "features[0].mirror",
         "invalid type: unit value, expected a sequence"},
        {feature_with(R"("hidden":null)"), "features[0].hidden",
         "invalid type: unit value, expected a boolean"},
        {feature_with(R"("object":null)"), "features[0].object",
         "invalid type: unit value, expected a boolean"},
        {feature_with(R"("mirrorX":1)"), "features[0].mirrorX",
         "invalid type: integer `1`, expected a boolean"},
        {with_feature(R"({"id":null,"op":"add"})"), "features[0].id",
         "invalid type: unit value, expected a string"},
        {with_feature(R"({"id":"a","op":null})"), "features[0].op",
         "invalid type: unit value, expected string or map"},
        {feature_with(R"("shape":{"kind":null})"), "features[0].shape.kind",
         "invalid type: unit value, expected variant identifier"},
        {feature_with(R"("at":[0,0])"), "features[0].at",
         "invalid length 2, expected an array of length 3"},
        {feature_with(R"("at":[0,0,0,0])"), "features[0].at",
         "invalid length 4, expected fewer elements in array"},
        {feature_with(R"("rotate":[0,[],0])"), "features[0].rotate[1]",
         "data did not match any variant of untagged enum Scalar"},
        {feature_with(R"("voxel":null,"smooth":{})"), "features[0].smooth",
         "data did not match any variant of untagged enum Scalar"},
        {feature_with(R"("shape":{"kind":"box","size":[1,2,3],"zz":1})"), "features[0].shape",
         "unknown field `zz`, expected one of `size`, `bevel`, `edges`, `corners`"},
        {with_feature(R"(["a"])"), "features[0]",
         "invalid length 2, expected struct Feature with 16 elements"},
        {with_feature("null"), "features[0]", "invalid type: unit value, expected struct Feature"},
    };
    expect_failures(cases);
}

}  // namespace
}  // namespace quillmere::recipe::testing

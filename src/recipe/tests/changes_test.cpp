// Change sets read from a command's argument, and placements written for the placements
// answer.
#include <cmath>
#include <limits>

#include "recipe/changes.hpp"
#include "placement.hpp"
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

using tl::json::Value;

// The tail of the unknown-key message. Its keys stand in the same order as the positions of the
// array form, from title at 0 to insertBefore at 8, so a new key has to be put at its place here
// too.
const std::string changes_keys =
    "one of `title`, `palette`, `parameters`, `features`, `removePalette`, `removeParameters`, "
    "`removeFeatures`, `featureOrder`, `insertBefore`";

// Reads through changes_argument, so its errors carry the `Invalid changes: ` prefix that
// Changes::deserialize leaves out.
std::expected<Changes, std::string> read_changes(std::string_view text) {
    return changes_argument(parse(text));
}

TEST(Changes, Reads) {
    auto empty = read_changes("{}");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, Changes{});
    // These three are optionals and must stay unset, because an empty title or an empty order is a
    // different request from none at all.
    EXPECT_FALSE(empty->title || empty->featureOrder || empty->insertBefore);

    // The keys come in the reverse of the field order, which shows that the object form goes by
    // name and not by position.
    auto all = read_changes(R"({"insertBefore":"lid/screw","featureOrder":[],"removeFeatures":["a"],
        "removeParameters":["w"],"removePalette":["red"],"features":[7,"x",{"id":"f","b":1,"a":2}],
        "parameters":[{"id":"w"}],"palette":[null],"title":""})");
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->title, "");
    EXPECT_EQ(all->palette, std::vector<Value>{Value()});
    EXPECT_EQ(all->parameters, std::vector<Value>{parse(R"({"id":"w"})")});
    // Entries are held as parsed, key order included; this reader does not judge them.
    EXPECT_EQ(all->features,
              (std::vector<Value>{Value(7), Value("x"), parse(R"({"id":"f","b":1,"a":2})")}));
    EXPECT_EQ(all->removePalette, std::vector<std::string>{"red"});
    EXPECT_EQ(all->removeParameters, std::vector<std::string>{"w"});
    EXPECT_EQ(all->removeFeatures, std::vector<std::string>{"a"});
    // Equality with an empty vector holds only if the optional is set, so this tells `[]` from a
    // missing key.
    EXPECT_EQ(all->featureOrder, std::vector<std::string>{});
    EXPECT_EQ(all->insertBefore, "lid/screw");

    // Null counts as absent for these three keys, whereas `palette` and `removeFeatures` refuse it
    // in the Failures table.
    auto nulls = read_changes(R"({"title":null,"featureOrder":null,"insertBefore":null})");
    ASSERT_TRUE(nulls) << nulls.error();
    EXPECT_EQ(*nulls, Changes{});

    // As in a recipe, a key the text repeats reads with its last value.
    auto repeated = read_changes(R"({"title":"a","removeFeatures":[],"title":"b"})");
    ASSERT_TRUE(repeated) << repeated.error();
    EXPECT_EQ(repeated->title, "b");

    // An array fills the fields by position, and the fields it doesn't reach keep their defaults.
    auto title_only = read_changes(R"(["New"])");
    ASSERT_TRUE(title_only) << title_only.error();
    EXPECT_EQ(title_only->title, "New");
    // Nine values for the nine fields: index 3 is features, 6 removeFeatures, 7 featureOrder and 8
    // insertBefore. The null at 0 stands for no title.
    auto positional = read_changes(R"([null,[],[],[{"id":"f"}],[],[],["g"],["f"],"f"])");
    ASSERT_TRUE(positional) << positional.error();
    EXPECT_EQ(positional->features.size(), 1u);
    EXPECT_EQ(positional->removeFeatures, std::vector<std::string>{"g"});
    EXPECT_EQ(positional->featureOrder, std::vector<std::string>{"f"});
}

TEST(Changes, Failures) {
    // Messages are given without their prefix, since the loop needs both forms. The array of ten
    // fails on its length, one more than there are fields, while `[5]` fails on its type because
    // position 0 is the title.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"color":"red"})", "unknown field `color`, expected " + changes_keys},
        {R"({"Title":"x"})", "unknown field `Title`, expected " + changes_keys},
        {R"({"title ":"x"})", "unknown field `title `, expected " + changes_keys},
        // A key outside the list is refused before its value, and before a later bad value.
        {R"({"title":"x","zz":{},"palette":5})", "unknown field `zz`, expected " + changes_keys},
        {R"({"title":5})", "invalid type: integer `5`, expected a string"},
        {R"({"insertBefore":["a"]})", "invalid type: sequence, expected a string"},
        {R"({"palette":null})", "invalid type: null, expected a sequence"},
        {R"({"features":{"id":"a"}})", "invalid type: map, expected a sequence"},
        {R"({"removeFeatures":null})", "invalid type: null, expected a sequence"},
        {R"({"removePalette":["a",5]})", "invalid type: integer `5`, expected a string"},
        {R"({"removeParameters":[null]})", "invalid type: null, expected a string"},
        {R"({"featureOrder":"a"})", "invalid type: string \"a\", expected a sequence"},
        {R"({"featureOrder":[true]})", "invalid type: boolean `true`, expected a string"},
        {R"("title")", "invalid type: string \"title\", expected struct Changes"},
        {"null", "invalid type: null, expected struct Changes"},
        {"2.5", "invalid type: floating point `2.5`, expected struct Changes"},
        {R"([null,[],[],[],[],[],[],null,null,null])",
         "invalid length 10, expected fewer elements in array"},
        {R"([5])", "invalid type: integer `5`, expected a string"},
    };
    for (const auto& [json, message] : cases) {
        auto r = read_changes(json);
        if (r) {
            ADD_FAILURE() << "read, expected " << message << "\n" << json;
            // There is no error to read in this case, and going on with the next row keeps one
            // wrong row from hiding the others.
            continue;
        }
        EXPECT_EQ(r.error(), "Invalid changes: " + message) << json;
        // The same text read by the type itself gives the bare message, which shows that the
        // prefix is added by changes_argument.
        EXPECT_EQ(Changes::deserialize(parse(json)).error(), message) << json;
    }
}

// Stored row by row, so indices 3, 7 and 11 hold the move along x, y and z.
constexpr Transform identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(Placements, Written) {
    const double inf = std::numeric_limits<double>::infinity();
    Transform moved = identity;
    moved[3] = 10;
    // JSON has no NaN and no infinity. Both are expected as null: this one in the y move of the
    // second placement, the infinity in the y of its upper bound.
    moved[7] = std::nan("");
    const std::pair<Placement, std::string> cases[] = {
        {Placement{0, 0, Op::Add, 1, {identity}, std::nullopt},
         R"({"feature":0,"object":0,"op":"add","copies":1,"instances":[[1.0,0.0,0.0,0.0,0.0,)"
         R"(1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]],"bounds":null})"},
        {Placement{2, 1, Op::Blend, 2, {moved, identity}, Bounds{{{-1, -2, 0}, {1, inf, 3.5}}}},
         R"({"feature":2,"object":1,"op":"blend","copies":2,"instances":[[1.0,0.0,0.0,10.0,)"
         R"(0.0,1.0,0.0,null,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0],[1.0,0.0,0.0,0.0,0.0,1.0,0.0,)"
         R"(0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]],"bounds":[[-1.0,-2.0,0.0],[1.0,null,3.5]]})"},
        {Placement{5, 0, Op::Cut, 0, {}, std::nullopt},
         R"({"feature":5,"object":0,"op":"cut","copies":0,"instances":[],"bounds":null})"},
    };
    for (const auto& [placement, written] : cases) {
        EXPECT_EQ(tl::json::write(placement.serialize()), written);
    }
}

TEST(Placements, AnswerMapsIdsInListOrder) {
    const std::vector<std::string> ids = {"base", "lid"};
    // The first number is an index into ids, and the answer follows the placements rather than the
    // ids: 1 comes first, so `lid` stands before `base`. With index 7 left out, the two entries of
    // the answer belong to placements 0 and 2.
    const Placement placements[] = {
        {1, 0, Op::Add, 1, {}, std::nullopt},
        {7, 0, Op::Add, 1, {}, std::nullopt},  // no id at this position: left out
        {0, 0, Op::Cut, 1, {}, std::nullopt},
    };
    const Value answer = placements_to_value(placements, ids);
    ASSERT_EQ(answer.as_object().size(), 2u);
    EXPECT_EQ(answer.as_object()[0].key, "lid");
    EXPECT_EQ(answer.as_object()[0].value, placements[0].serialize());
    EXPECT_EQ(answer.as_object()[1].key, "base");
    EXPECT_EQ(answer.as_object()[1].value, placements[2].serialize());
    // Without placements the answer is still an object, not null.
    EXPECT_EQ(tl::json::write(placements_to_value({}, ids)), "{}");
}

}  // namespace
}  // namespace quillmere::recipe::testing

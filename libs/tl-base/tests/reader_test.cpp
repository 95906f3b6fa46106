/*
 * Drives the table-based JSON readers with a toy schema and checks the exact wording, path and
 * values they give. A key's form tag selects a Form reader, a record type selects its Table, and
 * ReaderSide<toy::Mode> hands both to the library together with the wording for the place being
 * read. Text goes through parsed to a Value, then to read_struct for the plain record, or to
 * split_tagged and read_alternative for the tagged family. The name arrays must keep the order of
 * their enum or variant, and wordings the order of Mode.
 */
#include "tl-base/reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A small reading side: one record with a key of each leaf form, one tagged family, and three
// places to read from that word their failures differently.
namespace toy {

enum class Presence { Required, Optional, Default };
enum class Colour { Red, Green };
// NameReader turns a position in this array into a Colour, so the order must follow the
// enumerators: "green" is at 1 and reads as Colour::Green.
inline constexpr std::array<std::string_view, 2> colour_names{"red", "green"};
// The position of a name is the kind number that split_tagged gives, and the tests compare it with
// the variant index in Shape. "cube" at 1 therefore has to line up with Cube as the second
// alternative.
inline constexpr std::array<std::string_view, 2> kind_names{"ball", "cube"};

namespace form {
// clang-format off
struct Text { using type = std::string; };
struct Count { using type = std::uint8_t; };
struct Flag { using type = bool; };
// The toy:: prefix is needed, since a bare Colour in here would name this struct and not the enum.
struct Colour { using type = toy::Colour; };
struct Sizes { using type = std::vector<double>; };
struct Size { using type = double; };
struct Pair { using type = std::array<double, 2>; };
// clang-format on
}  // namespace form

struct Item {
    std::string name;
    std::optional<std::uint8_t> count;
    bool on = false;
    Colour colour = Colour::Red;
    std::vector<double> sizes;
};
// Each kind's record: its text in messages and its one key.
struct Ball {
    static constexpr std::string_view text = "struct variant Shape::Ball", key = "radius";
    double radius = 0;
};
struct Cube {
    static constexpr std::string_view text = "struct variant Shape::Cube", key = "size";
    std::array<double, 2> size{};
};
struct Shape {
    std::variant<Ball, Cube> value;
};

using tl::json::Key;
template <class R>
struct Table;
template <>
struct Table<Item> {
    static constexpr std::string_view text = "struct Item";
    static constexpr auto unknown = tl::json::UnknownKeys::Refuse;
    // The order of this tuple is visible outside: the unknown-key message lists the names in it,
    // and the array form assigns elements by it, so in ["a", 1, true, "red", []] the third element
    // goes to on.
    static constexpr auto keys = std::tuple{
        Key<&Item::name, form::Text, Presence::Required>{"name"},
        Key<&Item::count, form::Count, Presence::Optional>{"count"},
        Key<&Item::on, form::Flag, Presence::Default>{"on"},
        Key<&Item::colour, form::Colour, Presence::Default>{"colour"},
        Key<&Item::sizes, form::Sizes, Presence::Default>{"sizes"},
    };
};
// Builds the table of a record with one required key, taking the text and the key name from R's
// own constants. The member pointer, form and unknown-key policy are parameters because they
// differ between Ball and Cube.
template <class R, auto Member, class F, tl::json::UnknownKeys Unknown>
struct KindTable {
    static constexpr std::string_view text = R::text;
    static constexpr auto unknown = Unknown;
    static constexpr auto keys = std::tuple{Key<Member, F, Presence::Required>{R::key}};
};
// The ball skips keys outside its table; the cube refuses them.
template <>
struct Table<Ball> : KindTable<Ball, &Ball::radius, form::Size, tl::json::UnknownKeys::Skip> {};
template <>
struct Table<Cube> : KindTable<Cube, &Cube::size, form::Pair, tl::json::UnknownKeys::Refuse> {};

// Tree: parsed values with paths; Content: buffered, null as "unit value"; File: as a stream
// reader meets the text.
enum class Mode { Tree, Content, File };
namespace tj = tl::json;
// Indexed by static_cast<int>(Mode), so the rows must stay in the order Tree, Content, File. The
// File row differs from Content in quoting null as null, in refusing a repeated key and in setting
// the last member, which the other rows leave at its default.
inline constexpr std::array<tj::Wording, 3> wordings{{
    {tj::Source::Tree, tj::NullText::Null, tj::NullText::Null, tj::RepeatedKeys::KeepLast},
    {tj::Source::Buffered, tj::NullText::Unit, tj::NullText::Unit, tj::RepeatedKeys::KeepLast},
    {tj::Source::Buffered, tj::NullText::Null, tj::NullText::Null, tj::RepeatedKeys::Refuse, true},
}};

template <class F>
struct Form;
template <>
struct Form<form::Text> : tj::TextReader {};
template <>
struct Form<form::Count> : tj::UnsignedReader<std::uint8_t, tj::u8_text> {};
template <>
struct Form<form::Flag> : tj::FlagReader {};
template <>
struct Form<form::Colour> : tj::NameReader<Colour, colour_names> {};
template <>
struct Form<form::Size> : tj::F64Reader {};
template <>
struct Form<form::Sizes> : tj::ListReader<form::Size> {};
template <>
struct Form<form::Pair> {
    // Elements go straight into out as they are read, and read_fixed is asked for exactly 2. In
    // Content, [1] fails with "an array of length 2" and [1, 2, 3] with "2 elements in sequence",
    // so too few and too many are worded differently.
    static tj::ReadResult<void> read(const tj::Value& v, std::array<double, 2>& out, Mode m) {
        return tj::read_fixed(v, 2, wordings[static_cast<int>(m)],
                              [&](std::size_t i, const tj::Value& e) {
                                  return Form<form::Size>::read(e, out[i], m);
                              });
    }
};

}  // namespace toy

// This has to be declared in tl::json, and before the first read_struct or read_alternative call
// that takes a Mode, because that call is what instantiates it.
template <>
struct tl::json::ReaderSide<toy::Mode> : SideNames<toy::Table, toy::Form, toy::Presence::Required> {
    static constexpr Wording wording(toy::Mode m) { return toy::wordings[static_cast<int>(m)]; }
    static constexpr NameRules name_rules(toy::Mode) { return {}; }
};

namespace tl::json {
namespace {

using toy::Mode;

// Uses EXPECT because the ASSERT macros need a function that returns void. Text that does not
// parse records a failure and yields a default Value, so the calling test carries on.
Value parsed(std::string_view text) {
    auto v = parse(text);
    EXPECT_TRUE(v) << text << ": " << v.error().with_position();
    return v ? *v : Value();
}

struct Case {
    Mode mode;
    std::string_view json;
    std::string_view message;  // empty: the value reads
    // This is the root path. Failures in Content carry it here even when they happen under a key:
    // a null name is reported at "name" in Tree but at "." in Content.
    std::string_view path = ".";
};

TEST(RecordReader, RefusesEachWrongValueWithThePlacesWording) {
    // Rows that differ just in Mode pin down what the place changes. Six elements for five keys
    // give "fewer elements in array" in Tree, "5 elements in sequence" in Content and "trailing
    // characters" in File. For count, 255 reads, 256 is an invalid value and 1.5 is an invalid
    // type.
    const Case cases[] = {
        {Mode::Tree, R"({"name": "a"})", ""},
        {Mode::Tree, R"(["a"])", ""},
        {Mode::Tree, R"({"name": "a", "count": null})", ""},
        {Mode::Tree, R"({"name": "a", "colour": {"green": null}})", ""},
        // Type errors, and how each place quotes null and floats.
        {Mode::Tree, R"({"name": 5})", "invalid type: integer `5`, expected a string", "name"},
        {Mode::Tree, R"({"name": null})", "invalid type: null, expected a string", "name"},
        {Mode::Content, R"({"name": null})", "invalid type: unit value, expected a string"},
        {Mode::Tree, R"({"name": 1e21})", "invalid type: floating point `1e21`, expected a string",
         "name"},
        {Mode::Content, R"({"name": 1e21})",
         "invalid type: floating point `1000000000000000000000.0`, expected a string"},
        {Mode::Tree, R"({"name": "a", "on": 1})", "invalid type: integer `1`, expected a boolean",
         "on"},
        {Mode::Tree, R"("x")", R"(invalid type: string "x", expected struct Item)"},
        {Mode::Tree, R"({"name": "a", "sizes": [1, "x"]})",
         R"(invalid type: string "x", expected f64)", "sizes[1]"},
        {Mode::Tree, R"({"name": "a", "sizes": 3})",
         "invalid type: integer `3`, expected a sequence", "sizes"},
        // Missing, unknown and repeated keys.
        {Mode::Tree, R"({})", "missing field `name`"},
        {Mode::Tree, R"({"name": "a", "bogus": 1})",
         "unknown field `bogus`, expected one of `name`, `count`, `on`, `colour`, `sizes`",
         "bogus"},
        {Mode::Content, R"({"name": "a", "bogus": 1})",
         "unknown field `bogus`, expected one of `name`, `count`, `on`, `colour`, `sizes`"},
        {Mode::Tree, R"({"name": "a", "name": "b"})", ""},
        {Mode::File, R"({"name": "a", "name": "b"})", "duplicate field `name`"},
        // Ranges.
        {Mode::Tree, R"({"name": "a", "count": 255})", ""},
        {Mode::Tree, R"({"name": "a", "count": 256})", "invalid value: integer `256`, expected u8",
         "count"},
        {Mode::Tree, R"({"name": "a", "count": -1})", "invalid value: integer `-1`, expected u8",
         "count"},
        {Mode::Tree, R"({"name": "a", "count": 1.5})",
         "invalid type: floating point `1.5`, expected u8", "count"},
        // The array form's lengths.
        {Mode::Tree, R"([])", "invalid length 0, expected struct Item with 5 elements"},
        {Mode::Tree, R"(["a", 1, true, "red", [], 9])",
         "invalid length 6, expected fewer elements in array"},
        {Mode::Content, R"(["a", 1, true, "red", [], 9])",
         "invalid length 6, expected 5 elements in sequence"},
        {Mode::File, R"(["a", 1, true, "red", [], 9])", "trailing characters"},
        // Names.
        {Mode::Tree, R"({"name": "a", "colour": "blue"})",
         "unknown variant `blue`, expected `red` or `green`", "colour"},
        {Mode::Tree, R"({"name": "a", "colour": {"red": 1}})",
         "invalid type: integer `1`, expected unit", "colour"},
        {Mode::Tree, R"({"name": "a", "colour": {"red": null, "green": null}})",
         "invalid value: map, expected map with a single key", "colour"},
        {Mode::Tree, R"({"name": "a", "colour": 5})",
         "invalid type: integer `5`, expected string or map", "colour"},
        {Mode::File, R"({"name": "a", "colour": 5})", "expected value"},
    };
    for (const auto& c : cases) {
        const auto item = read_struct<toy::Item>(parsed(c.json), c.mode);
        if (c.message.empty()) {
            EXPECT_TRUE(item) << c.json << ": " << item.error().message;
            continue;
        }
        // ASSERT and not EXPECT, since the next lines call error(), which needs a failed result.
        // It leaves the whole test, so the rows after an unexpected success do not run.
        ASSERT_FALSE(item) << c.json;
        EXPECT_EQ(item.error().message, c.message) << c.json;
        EXPECT_EQ(item.error().path_text(), c.path) << c.json;
    }
}

TEST(RecordReader, ReadsWhatItAccepts) {
    // The keys come in a different order from the table, and name is given twice. Tree keeps the
    // last one, so "b" replaces "a". The integer 1 in sizes reads as a double.
    const auto item = read_struct<toy::Item>(
        parsed(R"({"sizes": [1, 2.5], "name": "a", "colour": "green", "count": 7, "name": "b"})"),
        Mode::Tree);
    ASSERT_TRUE(item) << item.error().message;
    EXPECT_EQ(item->name, "b");
    EXPECT_EQ(item->count, std::uint8_t{7});
    EXPECT_EQ(item->colour, toy::Colour::Green);
    EXPECT_EQ(item->sizes, (std::vector<double>{1, 2.5}));
}

TEST(TaggedReader, SplitsTheKindByItsRules) {
    // This is the baseline: the tag is a name, and the last of repeated tags wins. The other two
    // sets are copies with a few members changed, so a row that behaves differently under them
    // points at those members.
    const TagRules by_name{
        .text = "internally tagged enum Shape", .value = toy::wordings[0], .tag = toy::wordings[0]};
    TagRules by_position = by_name;
    by_position.value = by_position.tag = toy::wordings[1];
    // Lets an integer serve as the tag: 1 picks "cube", while 5 is refused because two kinds allow
    // just 0 and 1.
    by_position.positions = true;
    TagRules once = by_name;
    once.repeated = RepeatedKeys::Refuse;
    once.empty_is_short = true;
    const struct {
        const TagRules& rules;
        std::string_view json;
        std::string_view message;  // empty: reads as `kind`
        std::size_t kind = 0;
    } cases[] = {
        {by_name, R"({"radius": 2, "kind": "ball"})", "", 0},
        {by_name, R"(["cube", [1, 2]])", "", 1},
        {by_name, R"({"radius": 2})", "missing field `kind`"},
        {by_name, R"([])", "missing field `kind`"},
        {once, R"([])", "invalid length 0, expected internally tagged enum Shape"},
        {by_name, R"({"kind": "cone"})", "unknown variant `cone`, expected `ball` or `cube`"},
        {by_name, R"({"kind": 1})", "invalid type: integer `1`, expected variant identifier"},
        {by_position, R"({"kind": 1, "size": [1, 2]})", "", 1},
        {by_position, R"({"kind": 5})",
         "invalid value: integer `5`, expected variant index 0 <= i < 2"},
        {by_position, R"({"kind": null})", "invalid type: unit value, expected variant identifier"},
        {by_name, R"({"kind": "cube", "kind": "ball", "radius": 1})", "", 0},
        {once, R"({"kind": "cube", "kind": "ball"})", "duplicate field `kind`"},
        {by_name, R"(3)", "invalid type: integer `3`, expected internally tagged enum Shape"},
    };
    for (const auto& c : cases) {
        const Value v = parsed(c.json);
        auto split = split_tagged(v, toy::kind_names, c.rules);
        if (c.message.empty()) {
            ASSERT_TRUE(split) << c.json << ": " << split.error().message;
            EXPECT_EQ(split->kind, c.kind) << c.json;
            toy::Shape shape;
            auto rest = read_alternative(*split, shape, Mode::Content);
            EXPECT_TRUE(rest) << c.json << ": " << rest.error().message;
            // A fresh Shape holds a Ball at index 0, so the rows with kind 1 show that
            // read_alternative switches the variant as well as filling it.
            EXPECT_EQ(shape.value.index(), c.kind) << c.json;
            continue;
        }
        ASSERT_FALSE(split) << c.json;
        EXPECT_EQ(split.error().message, c.message) << c.json;
    }
}

TEST(TaggedReader, ReadsTheRestAsTheKindsRecord) {
    const TagRules rules{
        .text = "internally tagged enum Shape", .value = toy::wordings[0], .tag = toy::wordings[0]};
    // The tag is not counted as part of the record. The cube refuses unknown keys, yet it
    // complains about radius and not about kind, and ["ball"] leaves 0 elements for a record that
    // needs 1.
    const struct {
        std::string_view json;
        std::string_view message;
    } cases[] = {
        {R"({"kind": "ball"})", "missing field `radius`"},
        {R"({"kind": "ball", "radius": 1, "colour": 2})", ""},  // the ball skips unknown keys
        {R"({"kind": "cube", "size": [1]})", "invalid length 1, expected an array of length 2"},
        {R"({"kind": "cube", "size": [1, 2, 3]})",
         "invalid length 3, expected 2 elements in sequence"},
        {R"({"kind": "cube", "size": [1, 2], "radius": 1})",
         "unknown field `radius`, expected `size`"},
        {R"(["ball"])", "invalid length 0, expected struct variant Shape::Ball with 1 element"},
    };
    for (const auto& c : cases) {
        const Value v = parsed(c.json);
        auto split = split_tagged(v, toy::kind_names, rules);
        ASSERT_TRUE(split) << c.json;
        toy::Shape shape;
        auto rest = read_alternative(*split, shape, Mode::Content);
        if (c.message.empty()) {
            EXPECT_TRUE(rest) << c.json << ": " << rest.error().message;
        } else {
            ASSERT_FALSE(rest) << c.json;
            EXPECT_EQ(rest.error().message, c.message) << c.json;
        }
    }
}

}  // namespace
}  // namespace tl::json

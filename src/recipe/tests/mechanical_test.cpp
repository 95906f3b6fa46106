// Gears, threads, springs and text.
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Each row holds a kind, its keys as a refused key's message lists them, the first key that must
// be present, that key's zero-based place in the list, and the phrase used for a wrong element
// count. The key order is also the order of values in the array form, and the phrase carries the
// number of keys, so a new key changes the list and the count together: gear lists seven keys and
// says 7 elements.
TEST(Mechanical, KeyTables) {
    const KindMessages kinds[] = {
        {"gear", "one of `teeth`, `module`, `thickness`, `pressure`, `bore`, `helix`, `backlash`",
         "teeth", 0, "struct variant Shape::Gear with 7 elements"},
        {"thread",
         "one of `diameter`, `length`, `pitch`, `internal`, `clearance`, `profile`, `starts`, "
         "`segments`",
         "diameter", 0, "struct variant Shape::Thread with 8 elements"},
        {"spring", "one of `radius`, `wire`, `pitch`, `turns`, `ends`, `segments`", "radius", 0,
         "struct variant Shape::Spring with 6 elements"},
        {"text", "one of `text`, `size`, `depth`, `align`, `font`, `edges`", "text", 0,
         "struct variant Shape::Text with 6 elements"},
    };
    expect_kind_messages(kinds);
}

// Covers the object form. `std::get` throws if the reader chose another alternative, so each read
// also checks that `kind` led to the right struct.
TEST(Mechanical, Reads) {
    // A string where a number may stand is kept as an expression, while `1.5` is kept as a number;
    // both end up in fields of the same kind.
    const auto gear = std::get<Shape::Gear>(
        read_shape(R"({"kind":"gear","teeth":"n","module":1.5,"thickness":4})").value);
    EXPECT_TRUE(is_expression(gear.teeth, "n"));
    EXPECT_TRUE(is_number(gear.module, 1.5));
    // The four keys left out stay unset. Joined with `||`, the check fails as soon as one of them
    // holds a value.
    EXPECT_FALSE(gear.pressure || gear.bore || gear.helix || gear.backlash);
    // A fractional tooth count and a negative helix both read: the reader takes the numbers as
    // given and leaves their ranges alone.
    EXPECT_TRUE(is_number(
        std::get<Shape::Gear>(
            read_shape(R"({"kind":"gear","teeth":20.5,"module":1,"thickness":4,"helix":-15})")
                .value)
            .helix,
        -15));

    const auto thread =
        std::get<Shape::Thread>(read_shape(R"({"kind":"thread","diameter":8,"length":10})").value);
    // `internal` is a plain bool that falls back to false when its key is absent, unlike the
    // optional fields checked next, which have an unset state.
    EXPECT_FALSE(thread.internal);
    EXPECT_FALSE(thread.pitch || thread.clearance || thread.profile || thread.starts ||
                 thread.segments);
    const auto internal = std::get<Shape::Thread>(
        read_shape(
            R"({"kind":"thread","diameter":8,"length":10,"internal":true,"profile":"trapezoid"})")
            .value);
    EXPECT_TRUE(internal.internal);
    EXPECT_EQ(internal.profile, ThreadProfile::Trapezoid);
    // For an optional field an explicit null means the same as leaving the key out.
    EXPECT_FALSE(
        std::get<Shape::Thread>(
            read_shape(R"({"kind":"thread","diameter":8,"length":10,"profile":null})").value)
            .profile);
    // A variant may also be written as a map whose one key is its name and whose value is null;
    // `{"iso":null}` gives the same result as `"iso"`.
    EXPECT_EQ(std::get<Shape::Thread>(
                  read_shape(R"({"kind":"thread","diameter":8,"length":10,"profile":{"iso":null}})")
                      .value)
                  .profile,
              ThreadProfile::Iso);

    // The pitch of 0.5 is smaller than the wire's 1 and still reads, so whether the coils fit is
    // no concern of the reader.
    const auto spring = std::get<Shape::Spring>(
        read_shape(R"({"kind":"spring","radius":5,"wire":1,"pitch":0.5,"turns":4,"ends":"open"})")
            .value);
    EXPECT_EQ(spring.ends, SpringEnds::Open);
    EXPECT_FALSE(spring.segments);

    const auto text = std::get<Shape::Text>(
        read_shape(
            R"({"kind":"text","text":"Hi","size":10,"depth":2,"align":"center",
                "font":"No Such Font"})")
            .value);
    EXPECT_EQ(text.text, "Hi");
    EXPECT_EQ(text.align, TextAlign::Center);
    // The font name is kept as written, with no check at this stage that such a font exists.
    EXPECT_EQ(text.font, "No Such Font");
    EXPECT_FALSE(
        std::get<Shape::Text>(
            read_shape(R"({"kind":"text","text":"Hi","size":10,"depth":2,"font":null})").value)
            .font);
}

// In the array form the kind comes first and the values follow in key order, so 10 is the size and
// 2 the depth. Optional values at the end may be left out.
TEST(Mechanical, ArrayForm) {
    const auto text = std::get<Shape::Text>(read_shape(R"(["text","Hi",10,2])").value);
    EXPECT_EQ(text.text, "Hi");
    EXPECT_FALSE(text.align || text.font || text.edges);

    const auto thread = std::get<Shape::Thread>(read_shape(R"(["thread",8,10])").value);
    EXPECT_FALSE(thread.internal);
    // A null holds the place of an optional value that is skipped. The values fall on diameter 8,
    // length 10, no pitch, internal true, no clearance and profile `iso`; starts and segments are
    // left off the end.
    const auto internal =
        std::get<Shape::Thread>(read_shape(R"(["thread",8,10,null,true,null,"iso"])").value);
    EXPECT_TRUE(internal.internal);
    EXPECT_EQ(internal.profile, ThreadProfile::Iso);
}

// Each row gives an input, the path the error must name and its message. The path ends at the
// shape even when the fault lies in one of its fields.
TEST(Mechanical, Failures) {
    // Lengths leave out the kind: `["text","Hi",10]` has length 2. Too few values are reported
    // with the struct variant phrase, too many with `elements in sequence`. Null is refused for
    // `internal` because it is not optional, which is why the second null in
    // `["thread",8,10,null,null]` fails while the first passes as an unset pitch. The spring
    // without `radius` and `turns` is reported by `radius`, the earlier key.
    const FailCase cases[] = {
        {R"({"kind":"thread","diameter":8,"length":10,"internal":null})", "features[0].shape",
         "invalid type: null, expected a boolean"},
        {R"({"kind":"thread","diameter":8,"length":10,"internal":1})", "features[0].shape",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"kind":"thread","diameter":8,"length":10,"internal":"true"})", "features[0].shape",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"kind":"thread","diameter":8,"length":10,"profile":"metric"})", "features[0].shape",
         "unknown variant `metric`, expected `iso` or `trapezoid`"},
        {R"({"kind":"spring","radius":5,"wire":1,"pitch":2,"turns":4,"ends":"closed"})",
         "features[0].shape", "unknown variant `closed`, expected `ground` or `open`"},
        {R"({"kind":"text","text":"a","size":1,"depth":1,"align":"centre"})", "features[0].shape",
         "unknown variant `centre`, expected one of `left`, `center`, `right`"},
        {R"({"kind":"text","text":"a","size":1,"depth":1,"align":5})", "features[0].shape",
         "invalid type: integer `5`, expected string or map"},
        {R"({"kind":"text","text":"a","size":1,"depth":1,"font":5})", "features[0].shape",
         "invalid type: integer `5`, expected a string"},
        {R"({"kind":"text","text":5,"size":1,"depth":1})", "features[0].shape",
         "invalid type: integer `5`, expected a string"},
        {R"({"kind":"spring","wire":1,"pitch":2})", "features[0].shape", "missing field `radius`"},
        {R"({"kind":"gear","teeth":20,"module":1,"thickness":2,"diameter":8})", "features[0].shape",
         "unknown field `diameter`, expected one of `teeth`, `module`, `thickness`, `pressure`, "
         "`bore`, `helix`, `backlash`"},
        {R"({"kind":"spring","radius":5,"wire":1,"pitch":2,"turns":4,"profile":"iso"})",
         "features[0].shape",
         "unknown field `profile`, expected one of `radius`, `wire`, `pitch`, `turns`, `ends`, "
         "`segments`"},
        {R"(["text","Hi",10])", "features[0].shape",
         "invalid length 2, expected struct variant Shape::Text with 6 elements"},
        {R"(["spring",5,1,2,4,"open",24,1])", "features[0].shape",
         "invalid length 7, expected 6 elements in sequence"},
        {R"(["thread",8,10,null,null])", "features[0].shape",
         "invalid type: null, expected a boolean"},
        {R"(["gear",20,1])", "features[0].shape",
         "invalid length 2, expected struct variant Shape::Gear with 7 elements"},
    };
    expect_shape_failures(cases);
}

}  // namespace
}  // namespace quillmere::recipe::testing

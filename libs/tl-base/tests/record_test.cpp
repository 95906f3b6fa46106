/*
 * Checks the lower layer of the JSON readers: message texts, the paths and offsets in ReadError,
 * the record reader under different rules, and the readers for names and leaf values. Most record
 * tests share one route: parsed makes a Value, read_edge calls read_edge_record, and that runs
 * read_record with a shape and a callback that stores a field by its index. The result is
 * flattened into an Outcome, so a table row can be compared as plain text. Members or elements
 * picked out beforehand go through read_record_members and read_record_elements with the same
 * callback.
 */
#include "tl-base/record.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace tl::json {
namespace {

Value parsed(std::string_view text) {
    auto v = parse(text);
    EXPECT_TRUE(v) << text << ": " << v.error().with_position();
    return v ? *v : Value();
}

// ---- descriptions and messages -------------------------------------------------------------

TEST(Describe, NamesEachKindAsTheMessagesQuoteIt) {
    // The two wordings part over null and over floats that need an exponent: 1e21 stays short
    // under Null and is spelled out under Unit. -0 is a float because an integer has no negative
    // zero. 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value, and still counts
    // as an integer.
    const struct {
        std::string_view json;
        std::string_view tree;      // NullText::Null
        std::string_view buffered;  // NullText::Unit
    } cases[] = {
        {"null", "null", "unit value"},
        {"true", "boolean `true`", "boolean `true`"},
        {"false", "boolean `false`", "boolean `false`"},
        {"5", "integer `5`", "integer `5`"},
        {"-5", "integer `-5`", "integer `-5`"},
        {"18446744073709551615", "integer `18446744073709551615`",
         "integer `18446744073709551615`"},
        {"2.0", "floating point `2.0`", "floating point `2.0`"},
        {"-0", "floating point `-0.0`", "floating point `-0.0`"},
        {"0.1", "floating point `0.1`", "floating point `0.1`"},
        {"1e21", "floating point `1e21`", "floating point `1000000000000000000000.0`"},
        {"1.5e17", "floating point `1.5e17`", "floating point `150000000000000000.0`"},
        {"1e-7", "floating point `1e-7`", "floating point `0.0000001`"},
        {"-1.25e-8", "floating point `-1.25e-8`", "floating point `-0.0000000125`"},
        {"123.456", "floating point `123.456`", "floating point `123.456`"},
        {R"("a\"b\\c")", R"(string "a\"b\\c")", R"(string "a\"b\\c")"},
        {R"("\t\r\n\u0000\u001b\u007f\u0085")", R"(string "\t\r\n\0\u{1b}\u{7f}\u{85}")",
         R"(string "\t\r\n\0\u{1b}\u{7f}\u{85}")"},
        {"\"caf\xc3\xa9 '\"", "string \"caf\xc3\xa9 '\"", "string \"caf\xc3\xa9 '\""},
        {"[1]", "sequence", "sequence"},
        {"{}", "map", "map"},
    };
    for (const auto& c : cases) {
        const Value v = parsed(c.json);
        EXPECT_EQ(describe(v, NullText::Null), c.tree) << c.json;
        EXPECT_EQ(describe(v, NullText::Unit), c.buffered) << c.json;
    }
}

TEST(Messages, FillTheStandardTexts) {
    using names = std::vector<std::string_view>;
    // One, two and more names take three forms: the bare name, a pair joined by "or", and a list
    // led by "one of". An empty list gets a text of its own, tested below with {}.
    const names one{"radius"}, two{"count", "step"}, four{"radius", "height", "segments", "edges"};
    EXPECT_EQ(name_list(one), "`radius`");
    EXPECT_EQ(name_list(two), "`count` or `step`");
    EXPECT_EQ(name_list(four), "one of `radius`, `height`, `segments`, `edges`");
    EXPECT_EQ(unknown_field("gap", two), "unknown field `gap`, expected `count` or `step`");
    EXPECT_EQ(unknown_field("x", {}), "unknown field `x`, there are no fields");
    EXPECT_EQ(unknown_variant("union", names{"add", "cut", "paint"}),
              "unknown variant `union`, expected one of `add`, `cut`, `paint`");
    EXPECT_EQ(missing_field("title"), "missing field `title`");
    EXPECT_EQ(duplicate_field("id"), "duplicate field `id`");
    EXPECT_EQ(invalid_type("integer `5`", "string or map"),
              "invalid type: integer `5`, expected string or map");
    EXPECT_EQ(invalid_value("map", "map with a single key"),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(invalid_length(1, with_elements("struct Edge", 2)),
              "invalid length 1, expected struct Edge with 2 elements");
    EXPECT_EQ(with_elements("struct variant Shape::Sphere", 1),
              "struct variant Shape::Sphere with 1 element");
    EXPECT_EQ(elements_in_sequence(1), "1 element in sequence");
    EXPECT_EQ(elements_in_sequence(3), "3 elements in sequence");
    EXPECT_EQ(fewer_elements, "fewer elements in array");
}

TEST(ReadError, WritesThePathAsTheReportsShowIt) {
    const struct {
        // A segment is a key or an array index. A key is set off by a dot unless it comes first,
        // an index goes in brackets without a dot, and an empty path is written as ".".
        std::vector<PathSegment> path;
        std::string_view text;
    } cases[] = {
        {{}, "."},
        {{"title"}, "title"},
        {{"features", std::size_t{2}, "shape"}, "features[2].shape"},
        {{"parameters", std::size_t{1}, "min"}, "parameters[1].min"},
        {{"at", std::size_t{1}, std::size_t{0}}, "at[1][0]"},
        {{std::size_t{0}, "a"}, "[0].a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((ReadError{"m", c.path, 0}.path_text()), c.text);
    }
    ReadError e{"m", {}, 0};
    // An error starts at the innermost value and gains segments on its way out, so the calls run
    // from the inside outwards: shape, then 2, then features gives features[2].shape.
    e.prepend("shape").prepend(std::size_t{2}).prepend("features");
    EXPECT_EQ(e.path_text(), "features[2].shape");
}

// ---- read_record ---------------------------------------------------------------------------

// An edge-like record: `kind` text (required), `size` plain number (required), `round` flag
// (optional, null for none).
constexpr Field edge_fields[] = {{"kind", true}, {"size", true}, {"round", false}};

struct Edge {
    std::string kind;
    double size = 0;
    std::optional<bool> round;
};

// A ReadResult laid flat for comparison: edge is set when the read succeeds, and the other members
// come from the error when it fails. offset is a position in the text, which line_column can turn
// into a line and a column.
struct Outcome {
    std::optional<Edge> edge;
    std::string message;  // "" when read
    std::string path;
    std::size_t offset = 0;
};

// The field reader of an Edge, filling `edge`.
auto edge_field_reader(Edge& edge, NullText null_text) {
    // index is the position in edge_fields, so the cases must keep that order. edge is captured by
    // reference and has to outlive the returned callback, while null_text is copied. Errors go
    // back as the leaf readers made them; read_record adds the key or index to the path.
    return [&edge, null_text](std::size_t index, const Value& v) -> ReadResult<void> {
        switch (index) {
            case 0: {
                auto s = read_string(v, null_text);
                if (!s) return std::unexpected(s.error());
                edge.kind = *s;
                return {};
            }
            case 1: {
                auto d = read_f64(v, null_text);
                if (!d) return std::unexpected(d.error());
                edge.size = *d;
                return {};
            }
            default: {
                // Null means "no value" and leaves round as it was. The check has to be made here,
                // since read_record passes a null on to the callback even for an optional field.
                if (v.is_null()) return {};
                auto b = read_bool(v, null_text);
                if (!b) return std::unexpected(b.error());
                edge.round = *b;
                return {};
            }
        }
    };
}

ReadResult<Edge> read_edge_record(const Value& value, RecordRules rules) {
    const RecordShape shape{"struct Edge", edge_fields, rules};
    Edge edge;
    // The shape and the callback get the same null_text, so a refused record and a refused leaf
    // quote null alike. On failure, whatever the callback has already stored in edge is dropped
    // with the local variable.
    if (auto r = read_record(value, shape, edge_field_reader(edge, rules.null_text)); !r) {
        return std::unexpected(r.error());
    }
    return edge;
}

Outcome read_edge(const Value& value, RecordRules rules) {
    const auto r = read_edge_record(value, rules);
    if (!r) return {std::nullopt, r.error().message, r.error().path_text(), r.error().offset};
    return {*r, "", "", 0};
}

// tree is the base set; buffered changes the source and the null wording, lenient skips unknown
// keys, and keep_last accepts repeated ones. The source also shows in the path: the same bad size
// is reported at "size" for tree and at "." for buffered.
constexpr RecordRules tree{Source::Tree, UnknownKeys::Refuse, RepeatedKeys::Refuse, NullText::Null};
constexpr RecordRules buffered{Source::Buffered, UnknownKeys::Refuse, RepeatedKeys::Refuse,
                               NullText::Unit};
constexpr RecordRules lenient{Source::Tree, UnknownKeys::Skip, RepeatedKeys::Refuse,
                              NullText::Null};
constexpr RecordRules keep_last{Source::Tree, UnknownKeys::Refuse, RepeatedKeys::KeepLast,
                                NullText::Null};

TEST(ReadRecord, ReadsBothFormsAndRefusesWhatTheRulesRefuse) {
    // Key names are case-sensitive, and a repeat counts even when the first value was null. Under
    // keep_last a replaced value is not looked at, so a size of "x" followed by a size of 2 reads.
    // When both required keys are missing, the first in field order is named, so {} reports kind.
    // A short array is told the full count of 3, although 2 elements are enough.
    const struct {
        std::string_view json;
        RecordRules rules;
        std::string_view message;  // "" when it reads
        std::string_view path;
    } cases[] = {
        {R"({"kind":"fillet","size":1})", tree, "", ""},
        {R"({"round":true,"size":2.5,"kind":"chamfer"})", tree, "", ""},
        {R"({"kind":"fillet","size":1,"colour":2})", tree,
         "unknown field `colour`, expected one of `kind`, `size`, `round`", "colour"},
        // An unknown key fails at once, before a missing key is noticed.
        {R"({"colour":2})", tree, "unknown field `colour`, expected one of `kind`, `size`, `round`",
         "colour"},
        {R"({"Kind":"fillet","size":1})", tree,
         "unknown field `Kind`, expected one of `kind`, `size`, `round`", "Kind"},
        {R"({"kind":"a","x":[1,{"y":null}],"size":2})", lenient, "", ""},
        {R"({"kind":"a","kind":"b","size":1})", tree, "duplicate field `kind`", "."},
        {R"({"round":null,"kind":"a","size":1,"round":true})", lenient, "duplicate field `round`",
         "."},
        {R"({"kind":"a","size":"x","size":2})", keep_last, "", ""},
        {R"({"kind":1,"size":"x","kind":"a"})", keep_last,
         R"(invalid type: string "x", expected f64)", "size"},
        {R"({"kind":"a"})", tree, "missing field `size`", "."},
        {R"({})", tree, "missing field `kind`", "."},
        {R"({"kind":"a","size":"1"})", tree, R"(invalid type: string "1", expected f64)", "size"},
        {R"({"kind":"a","size":"1"})", buffered, R"(invalid type: string "1", expected f64)", "."},
        {R"({"kind":null,"size":1})", buffered, "invalid type: unit value, expected a string", "."},
        {"5", tree, "invalid type: integer `5`, expected struct Edge", "."},
        {"null", tree, "invalid type: null, expected struct Edge", "."},
        {"null", buffered, "invalid type: unit value, expected struct Edge", "."},
        {R"("fillet")", tree, R"(invalid type: string "fillet", expected struct Edge)", "."},
        {R"(["fillet",1])", tree, "", ""},
        {R"(["fillet",1,null])", tree, "", ""},
        {R"(["fillet"])", tree, "invalid length 1, expected struct Edge with 3 elements", "."},
        {R"([])", buffered, "invalid length 0, expected struct Edge with 3 elements", "."},
        {R"(["fillet",1,true,4])", tree, "invalid length 4, expected fewer elements in array", "."},
        {R"(["fillet",1,true,4])", buffered, "invalid length 4, expected 3 elements in sequence",
         "."},
        {R"(["fillet","x"])", tree, R"(invalid type: string "x", expected f64)", "[1]"},
        {R"(["fillet",1,5])", tree, "invalid type: integer `5`, expected a boolean", "[2]"},
    };
    for (const auto& c : cases) {
        const auto out = read_edge(parsed(c.json), c.rules);
        EXPECT_EQ(out.message, c.message) << c.json;
        if (!c.message.empty()) {
            EXPECT_EQ(out.path, c.path) << c.json;
        }
    }
}

TEST(ReadRecord, TakesTheLastValueOfARepeatedKeyAtThePlaceOfTheFirst) {
    // The second kind replaces the first, and the keys between them are still read. Comparing
    // round with false also proves that it was set, because an empty optional does not equal
    // false.
    const auto out =
        read_edge(parsed(R"({"kind":"a","size":1,"round":false,"kind":"b"})"), keep_last);
    ASSERT_TRUE(out.edge) << out.message;
    EXPECT_EQ(out.edge->kind, "b");
    EXPECT_EQ(out.edge->size, 1.0);
    EXPECT_EQ(out.edge->round, false);
}

TEST(ReadRecord, ArrayFormReportsTheFirstMissingRequiredPosition) {
    // An optional field first: a short array fails at the required position after it.
    constexpr Field fields[] = {{"mode", false}, {"size", true}};
    const RecordShape shape{"struct Gap", fields, tree};
    // mode at position 0 may be left out, size at position 1 may not. Both arrays fail at position
    // 1, and the message gives that position as the length, so [] is reported as length 1 and not
    // 0. The callback accepts whatever it gets, which leaves the length rule as the one cause of
    // failure.
    for (const char* json : {"[]", "[null]"}) {
        const auto r = read_record(
            parsed(json), shape, [](std::size_t, const Value&) -> ReadResult<void> { return {}; });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "invalid length 1, expected struct Gap with 2 elements");
    }
    constexpr Field one[] = {{"name", true}};
    const RecordShape info{"struct ObjectInfo", one, buffered};
    const auto r = read_record(parsed(R"(["a","b"])"), info,
                               [](std::size_t, const Value&) -> ReadResult<void> { return {}; });
    EXPECT_EQ(r.error().message, "invalid length 2, expected 1 element in sequence");
}

TEST(ReadRecord, ReadsMembersAndElementsPickedOutByTheCaller) {
    const RecordShape shape{"struct Edge", edge_fields, buffered};
    // A tag taken out first, the rest read as the record.
    auto members_without_tag = [](const Value& v) {
        // Holds pointers into v, so the list is good just as long as v is alive and unchanged. The
        // calls below use it as a temporary within one expression, before v is assigned again.
        std::vector<const Member*> out;
        for (const Member& m : v.as_object()) {
            if (m.key != "tag") out.push_back(&m);
        }
        return out;
    };
    Edge edge;
    Value v = parsed(R"({"size":2,"tag":"edge","kind":"fillet"})");
    // A list of members does not say where the record ended, so the end offset of the whole value
    // is passed beside it. A missing field is reported at that offset, as checked further down.
    ASSERT_TRUE(read_record_members(members_without_tag(v), v.end_offset(), shape,
                                    edge_field_reader(edge, NullText::Unit)));
    EXPECT_EQ(edge.kind, "fillet");
    EXPECT_EQ(edge.size, 2.0);
    v = parsed(R"({"tag":"edge","kind":"a","size":1,"kind":"b"})");
    auto r = read_record_members(members_without_tag(v), v.end_offset(), shape,
                                 edge_field_reader(edge, NullText::Unit));
    EXPECT_EQ(r.error().message, "duplicate field `kind`");
    v = parsed(R"({"tag":"edge","kind":"a"})");
    r = read_record_members(members_without_tag(v), v.end_offset(), shape,
                            edge_field_reader(edge, NullText::Unit));
    EXPECT_EQ(r.error().message, "missing field `size`");
    EXPECT_EQ(r.error().offset, v.end_offset());

    v = parsed(R"(["edge","chamfer",3,true])");
    // This is a view into v, which must not be assigned again while elements is in use.
    const std::span<const Value> elements(v.as_array());
    // edge still holds what earlier reads stored; the reset makes the checks below speak for this
    // read alone.
    edge = Edge{};
    ASSERT_TRUE(read_record_elements(elements.subspan(1), v.end_offset(), shape,
                                     edge_field_reader(edge, NullText::Unit)));
    EXPECT_EQ(edge.kind, "chamfer");
    EXPECT_EQ(edge.round, true);
    // Positions count from the start of the span, not of the array. subspan(3) leaves just true,
    // which is read as field 0, kind, and refused as a string.
    r = read_record_elements(elements.subspan(3), v.end_offset(), shape,
                             edge_field_reader(edge, NullText::Unit));
    EXPECT_EQ(r.error().message, "invalid type: boolean `true`, expected a string");
}

TEST(ReadRecord, NestedFailureCarriesTheInnermostPath) {
    constexpr Field doc_fields[] = {{"title", true}, {"features", false}};
    const RecordShape doc{"struct Recipe", doc_fields, tree};
    auto read_doc = [&](const Value& v) {
        // The outer callback checks title and passes features to read_list, whose own callback
        // reads one Edge per element. Both hand errors back unchanged, so the path is put together
        // by the library calls on the way out. The values are thrown away, as the test looks at
        // errors.
        return read_record(v, doc, [&](std::size_t index, const Value& field) -> ReadResult<void> {
            if (index == 0) {
                if (auto s = read_string(field, NullText::Null); !s) {
                    return std::unexpected(s.error());
                }
                return {};
            }
            return read_list(field, Source::Tree, NullText::Null,
                             [](std::size_t, const Value& element) -> ReadResult<void> {
                                 if (auto e = read_edge_record(element, tree); !e) {
                                     return std::unexpected(e.error());
                                 }
                                 return {};
                             });
        });
    };
    // The second edge has an unknown key: the inner record contributes "colour", the list index 1,
    // and the outer record "features".
    auto r = read_doc(
        parsed(R"({"title":"t","features":[{"kind":"a","size":1},{"kind":"a","colour":1}]})"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().path_text(), "features[1].colour");
    // A missing key has no place of its own, so the path ends at the record that lacks it.
    r = read_doc(parsed(R"({"title":"t","features":[{"kind":"a","size":1},{"kind":"a"}]})"));
    EXPECT_EQ(r.error().path_text(), "features[1]");
    EXPECT_EQ(r.error().message, "missing field `size`");
    // Optional means that the key may be absent. A null still reaches the callback, where
    // read_list refuses it; the Edge reader accepts one for round because it tests for null
    // itself.
    r = read_doc(parsed(R"({"title":"t","features":null})"));
    EXPECT_EQ(r.error().message, "invalid type: null, expected a sequence");
    EXPECT_EQ(r.error().path_text(), "features");
    r = read_doc(parsed(R"({"features":[]})"));
    EXPECT_EQ(r.error().path_text(), ".");
}

TEST(ReadRecord, FailureOffsetsAreWhereAReaderOfTheTextStops) {
    const struct {
        std::string_view json;
        RecordRules rules;
        // Here the column equals the number of bytes before the stopping point. In the first row
        // the brace is at 0, the second "kind" with its quotes takes 12 to 17, and the ':' is at
        // 18. A refused string is passed over first, so "big" at 19 to 23 gives 24, while a
        // refused array stops at its opening bracket.
        std::size_t column;  // on line 1
    } cases[] = {
        {R"({"kind":"a","kind":"b","size":1})", tree, 18},  // the ':' after the repeated key
        {R"({"kind" : "a", "size":1, "x":1})", tree, 28},
        {R"({"kind":"a","size":"big"})", tree, 24},  // after a refused scalar
        {R"({"kind":"a","size":[1,2]})", tree, 19},  // at a refused array
        {R"({"kind":"a"})", tree, 12},               // after the record
        {R"(["a"])", tree, 5},
        {R"( 17 )", tree, 3},
    };
    for (const auto& c : cases) {
        const auto out = read_edge(parsed(c.json), c.rules);
        ASSERT_FALSE(out.edge) << c.json;
        const auto [line, column] = line_column(c.json, out.offset);
        EXPECT_EQ(line, 1u) << c.json;
        EXPECT_EQ(column, c.column) << c.json << ": " << out.message;
    }
}

TEST(LastValueMembers, KeepsFirstPlacesWithLastValues) {
    for (const std::size_t n : {3, 40}) {  // both sides of the switch to hashing
        // Object keeps repeated keys, which is what makes this setup possible. After n distinct
        // keys come one repeat of k1 and two of k0, so n entries must remain out of n + 3.
        Object object;
        for (std::size_t i = 0; i < n; ++i) object.push_back({"k" + std::to_string(i), Value(i)});
        object.push_back({"k1", Value("late")});
        object.push_back({"k0", Value("later")});
        object.push_back({"k0", Value("last")});
        const auto kept = last_value_members(object);
        ASSERT_EQ(kept.size(), n) << n;
        EXPECT_EQ(kept[0]->key, "k0");
        EXPECT_EQ(kept[0]->value.as_string(), "last");
        EXPECT_EQ(kept[1]->value.as_string(), "late");
        EXPECT_EQ(kept[2]->value.as_uint(), 2u);
        EXPECT_EQ(kept[n - 1]->key, "k" + std::to_string(n - 1));
    }
}

// ---- read_name and the leaf readers --------------------------------------------------------

TEST(ReadName, AcceptsAStringOrASingleKeyObjectWithNull) {
    const std::vector<std::string_view> ops{"add", "cut", "paint"};
    // For an object the name is checked before its value: {"x":1} is an unknown variant in spite
    // of the 1, while {"cut":1} gets as far as "expected unit". No keys and two keys fail with the
    // same text. Where a message is expected, index is not used.
    const struct {
        std::string_view json;
        std::size_t index;
        std::string_view message;  // "" when it reads
    } cases[] = {
        {R"("add")", 0, ""},
        {R"({"paint":null})", 2, ""},
        {R"("union")", 0, "unknown variant `union`, expected one of `add`, `cut`, `paint`"},
        {R"({"Cut":null})", 0, "unknown variant `Cut`, expected one of `add`, `cut`, `paint`"},
        {R"({"x":1})", 0, "unknown variant `x`, expected one of `add`, `cut`, `paint`"},
        {R"({"cut":1})", 0, "invalid type: integer `1`, expected unit"},
        {R"({"cut":{}})", 0, "invalid type: map, expected unit"},
        {R"({"add":null,"cut":null})", 0, "invalid value: map, expected map with a single key"},
        {R"({})", 0, "invalid value: map, expected map with a single key"},
        {"5", 0, "invalid type: integer `5`, expected string or map"},
        {"null", 0, "invalid type: null, expected string or map"},
        {"[\"add\"]", 0, "invalid type: sequence, expected string or map"},
    };
    for (const auto& c : cases) {
        const auto r = read_name(parsed(c.json), ops, NullText::Null);
        if (c.message.empty()) {
            ASSERT_TRUE(r) << c.json << ": " << r.error().message;
            EXPECT_EQ(*r, c.index) << c.json;
        } else {
            ASSERT_FALSE(r) << c.json;
            EXPECT_EQ(r.error().message, c.message) << c.json;
        }
    }
    const std::vector<std::string_view> two{"ground", "open"};
    EXPECT_EQ(read_name(parsed("true"), two, NullText::Unit).error().message,
              "invalid type: boolean `true`, expected string or map");
    EXPECT_EQ(read_name(parsed(R"("flat")"), two, NullText::Unit).error().message,
              "unknown variant `flat`, expected `ground` or `open`");
}

TEST(LeafReaders, ReadTheirKindAndWordTheRest) {
    // Generic because the leaf readers return different result types. Success comes back as an
    // empty string, so "" in the table below stands for a value that was read.
    const auto message = [](const auto& r) { return r ? std::string() : r.error().message; };
    EXPECT_EQ(*read_string(parsed(R"("a")"), NullText::Null), "a");
    EXPECT_EQ(message(read_string(parsed("1"), NullText::Null)),
              "invalid type: integer `1`, expected a string");
    EXPECT_EQ(*read_bool(parsed("false"), NullText::Null), false);
    EXPECT_EQ(message(read_bool(parsed("null"), NullText::Unit)),
              "invalid type: unit value, expected a boolean");
    EXPECT_EQ(*read_f64(parsed("5"), NullText::Null), 5.0);
    EXPECT_EQ(*read_f64(parsed("-5"), NullText::Null), -5.0);
    // Integers are accepted where a double is wanted. 2^64 - 1 has no exact double and rounds up
    // to 2^64, hence the final 6 in place of 5.
    EXPECT_EQ(*read_f64(parsed("18446744073709551615"), NullText::Null), 18446744073709551616.0);
    EXPECT_EQ(message(read_f64(parsed(R"("5")"), NullText::Null)),
              R"(invalid type: string "5", expected f64)");

    // The caller supplies the upper bound and the type name for the message. An integer outside 0
    // to max is an invalid value, as 65536 and -1 are for u16. A float or a string is an invalid
    // type, and 3.0 is refused although it is whole.
    const struct {
        std::string_view json;
        std::uint64_t max;
        std::string_view type;
        std::string_view message;  // "" when it reads
    } unsigned_cases[] = {
        {"65535", 65535, "u16", ""},
        {"0", 255, "u8", ""},
        {"65536", 65535, "u16", "invalid value: integer `65536`, expected u16"},
        {"-1", 65535, "u16", "invalid value: integer `-1`, expected u16"},
        {"3.0", 4294967295, "u32", "invalid type: floating point `3.0`, expected u32"},
        {R"("3")", 4294967295, "u32", R"(invalid type: string "3", expected u32)"},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max(), "u64", ""},
    };
    for (const auto& c : unsigned_cases) {
        const auto r = read_unsigned(parsed(c.json), c.max, c.type, NullText::Null);
        EXPECT_EQ(message(r), c.message) << c.json;
    }
    EXPECT_EQ(*read_signed(parsed("-9223372036854775808"), "i64", NullText::Null),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(*read_signed(parsed("9223372036854775807"), "i64", NullText::Null),
              std::numeric_limits<std::int64_t>::max());
    // One above the largest i64. It still parses as an integer, so it is refused for its range, as
    // an invalid value and not an invalid type.
    EXPECT_EQ(message(read_signed(parsed("9223372036854775808"), "i64", NullText::Null)),
              "invalid value: integer `9223372036854775808`, expected i64");
    EXPECT_EQ(message(read_signed(parsed("1.5"), "i64", NullText::Unit)),
              "invalid type: floating point `1.5`, expected i64");
}

}  // namespace
}  // namespace tl::json

// Generated recipes, written and read back: every shape and pattern kind, optional keys present
// and absent, the three forms of a number, points as pairs and arcs, nested groups. What the
// writer makes must read back into an equal recipe, and writing that again must give the same
// text. The generator walks the key tables, so a key added there is generated too.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include "recipe/json_text.hpp"
#include "key_table.hpp"
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Levels of feature lists generated, the document's own included, and the most elements of a
// generated list.
constexpr int max_group_depth = 3;
// Lists made by form::List run from 0 to 3 elements, while a feature list runs from 1 to 3.
constexpr int max_list = 3;

// The random source and bookkeeping that Make and make_record pass down by reference. Each draw
// moves rng on, so adding, dropping or reordering one changes everything generated after it.
struct Gen {
    std::mt19937_64 rng;
    // Counts the feature lists being built at the moment. Only the feature-list maker changes it,
    // and the shape maker reads it to decide whether another group may open.
    int depth = 0;
    // What was generated, to show that the run covered every shape.
    std::set<std::size_t> shape_kinds, pattern_kinds;
    // Scalar forms are 0 for a number, 1 for an expression and 2 for a reference; point forms are
    // 0 for a pair and 1 for an arc.
    std::set<std::size_t> scalar_forms, point_forms;
    int deepest_group = 0;

    explicit Gen(std::uint64_t seed) : rng(seed) {}

    // The distribution's upper bound is inclusive, hence n - 1. n must be at least 1, since 0
    // would wrap round to the largest 64-bit value.
    std::uint64_t below(std::uint64_t n) {
        return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng);
    }
    bool coin() { return below(2) == 1; }

    // Finite doubles of every sort the text form has to carry exactly.
    double number() {
        switch (below(7)) {
            case 0:
                // Gives whole numbers from -1000 to 1000. The cast to signed comes before the
                // subtraction, because an unsigned 5 - 1000 would wrap.
                return static_cast<double>(static_cast<std::int64_t>(below(2001)) - 1000);
            case 1:
                return std::uniform_real_distribution<double>(-100, 100)(rng);
            case 2:
                // Negative zero compares equal to 0.0, so a sign lost in reading shows in the
                // rewritten text rather than in a comparison of doubles.
                return -0.0;
            case 3:
                // The exponent runs from -1074 to 1023, so results reach from the subnormals up to
                // a magnitude of at most 2^1023 and stay finite.
                return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng),
                                  static_cast<int>(below(2098)) - 1074);
            case 4:
                return std::numeric_limits<double>::max();
            case 5:
                return std::numeric_limits<double>::denorm_min();
            default:
                // Zero, or a whole number from 1e21 to 9e21, which no 64-bit integer can hold.
                return 1e21 * static_cast<double>(below(10));
        }
    }

    std::string text() {
        // Covers empty text, characters that JSON must escape, and sequences of two, three and
        // four bytes. An entry cannot hold a NUL, because a string_view made from a literal
        // pointer ends there.
        static constexpr std::string_view pool[] = {"",
                                                    "w",
                                                    "w/2",
                                                    " w * 2 ",
                                                    "a\"b",
                                                    "back\\slash",
                                                    "tab\tnl\n",
                                                    "\x01\x1f\x7f",
                                                    "\xc3\xa9t\xc3\xa9",
                                                    "\xe6\x97\xa5\xe6\x9c\xac",
                                                    "\xf0\x9f\x98\x80",
                                                    "#FF0000"};
        std::string s(pool[below(std::size(pool))]);
        // The suffix also turns the empty entry into text such as "417", which must come back as a
        // string and not as a number.
        if (coin()) s += std::to_string(below(1000));
        return s;
    }

    // Records the form before building it, so the coverage check at the end of the run sees what
    // was drawn. Braces evaluate their elements left to right, which fixes the order of the draws
    // inside a reference.
    Scalar scalar() {
        const std::size_t form = below(3);
        scalar_forms.insert(form);
        if (form == 0) return Scalar{number()};
        if (form == 1) return Scalar{Scalar::Expression{text()}};
        return Scalar{ParamRef{text(), number(), number()}};
    }
};

// Left undefined on purpose of the lookup by form: a key whose form has no specialization stops
// the build instead of going untested.
template <class F>
struct Make;

// Declared ahead because the makers for arcs, records and features call it, while its own body
// needs those makers.
template <class R>
R make_record(Gen& g);

template <>
struct Make<form::Number> {
    static Scalar make(Gen& g) { return g.scalar(); }
};
template <>
struct Make<form::Plain> {
    static double make(Gen& g) { return g.number(); }
};
template <>
struct Make<form::U8> {
    static std::uint8_t make(Gen& g) { return static_cast<std::uint8_t>(g.below(256)); }
};
template <>
struct Make<form::U32> {
    // Keeps the low 32 bits of a 64-bit draw, so the whole u32 range can occur.
    static std::uint32_t make(Gen& g) { return static_cast<std::uint32_t>(g.rng()); }
};
template <>
struct Make<form::Vector> {
    static Vec3 make(Gen& g) { return {g.scalar(), g.scalar(), g.scalar()}; }
};
template <>
struct Make<form::Pair> {
    static Vec2 make(Gen& g) { return {g.scalar(), g.scalar()}; }
};
template <>
struct Make<form::Text> {
    static std::string make(Gen& g) { return g.text(); }
};
template <>
struct Make<form::Flag> {
    static bool make(Gen& g) { return g.coin(); }
};
template <class E>
struct Make<form::Name<E>> {
    // Casts an index into the names to the enum, so the enumerators must be numbered from 0
    // without gaps, one for each name.
    static E make(Gen& g) { return static_cast<E>(g.below(std::size(ValueSet<E>::names))); }
};

template <>
struct Make<form::Scale> {
    static ScaleSpec make(Gen& g) {
        if (g.coin()) return ScaleSpec{g.scalar()};
        Vec3 axes = Make<form::Vector>::make(g);
        // [text, number, number] spells a uniform reference, which is how it reads; the
        // generator keeps to the per-axis scales that a reader can make.
        if (std::holds_alternative<Scalar::Expression>(axes[0].value) &&
            std::holds_alternative<double>(axes[1].value) &&
            std::holds_alternative<double>(axes[2].value)) {
            // For example, ["w",2,3] would read as parameter w with scale 2 and offset 3, not as
            // three axes. A number in the first place removes the ambiguity.
            axes[0] = Scalar{g.number()};
        }
        return ScaleSpec{std::move(axes)};
    }
};

template <>
struct Make<form::Point> {
    static Pt make(Gen& g) {
        const std::size_t form = g.below(2);
        g.point_forms.insert(form);
        if (form == 0) return Pt{Make<form::Pair>::make(g)};
        return Pt{Pt::Arc{make_record<ArcSpec>(g)}};
    }
};

template <class R>
struct Make<form::Record<R>> {
    static R make(Gen& g) { return make_record<R>(g); }
};

template <class F>
struct Make<form::List<F>> {
    static typename form::List<F>::type make(Gen& g) {
        typename form::List<F>::type list;
        const auto n = g.below(max_list + 1);
        for (std::uint64_t i = 0; i < n; ++i) list.push_back(Make<F>::make(g));
        return list;
    }
};

// A group's features: one level further down.
template <>
struct Make<form::FeatureList> {
    static std::vector<Feature> make(Gen& g) {
        // Raised before the members are made, so that their shapes see the new level, and lowered
        // afterwards so that sibling features start from the old one.
        ++g.depth;
        g.deepest_group = std::max(g.deepest_group, g.depth);
        std::vector<Feature> list;
        const auto n = g.below(max_list) + 1;
        for (std::uint64_t i = 0; i < n; ++i) list.push_back(make_record<Feature>(g));
        --g.depth;
        return list;
    }
};

template <class T, std::size_t I>
void make_alternative(Gen& g, T& out) {
    out.value.template emplace<I>(
        make_record<std::variant_alternative_t<I, typename T::Variant>>(g));
}

// Entry i builds alternative i, which lets a kind drawn at run time select a template argument
// fixed at compile time.
template <class T, std::size_t... I>
constexpr auto alternative_makers(std::index_sequence<I...>) {
    return std::array<void (*)(Gen&, T&), sizeof...(I)>{&make_alternative<T, I>...};
}

template <class T>
struct Make<form::Tagged<T>> {
    static T make(Gen& g) {
        constexpr std::size_t kinds = std::variant_size_v<typename T::Variant>;
        static constexpr auto makers = alternative_makers<T>(std::make_index_sequence<kinds>{});
        std::size_t kind = g.below(kinds);
        if constexpr (std::is_same_v<T, Shape>) {
            // Groups more often than their share, so that groups nest in every run.
            constexpr auto group = static_cast<std::size_t>(ShapeKind::Group);
            // Below the limit a group is forced one time in four, on top of its ordinary share. At
            // the limit the loop after this redraws until another kind comes up, and that is what
            // ends the recursion.
            if (g.depth < max_group_depth && g.below(4) == 0) kind = group;
            while (kind == group && g.depth >= max_group_depth) kind = g.below(kinds);
            g.shape_kinds.insert(kind);
        } else {
            // Any tagged type other than Shape lands here, so a third one would be counted among
            // the pattern kinds and upset the final size check.
            g.pattern_kinds.insert(kind);
        }
        T out;
        makers[kind](g, out);
        return out;
    }
};

// Required keys always; the others present or left at none or their default by a coin.
template <class R>
R make_record(Gen& g) {
    // Fields whose coin falls the other way keep the value set here, which is the none or default
    // that reading an absent key should give.
    R out{};
    std::apply(
        [&](const auto&... key) {
            (
                [&](const auto& k) {
                    using K = std::remove_cvref_t<decltype(k)>;
                    // The key type carries a pointer to its member, so a field is reached without
                    // being named. The fold visits the keys in table order.
                    auto& field = out.*(K::member);
                    if constexpr (K::presence == Presence::Required) {
                        field = Make<typename K::form>::make(g);
                    } else if (g.coin()) {
                        field = Make<typename K::form>::make(g);
                    }
                }(key),
                ...);
        },
        KeyTable<R>::keys);
    return out;
}

TEST(RoundTrip, GeneratedRecipesReadBackEqualAndWriteStably) {
    // The seed is fixed, so a failing recipe comes up again on the next run with the same standard
    // library.
    Gen g(0x5eed);
    for (int i = 0; i < 400; ++i) {
        const Recipe recipe = make_record<Recipe>(g);
        const std::string written = tl::json::write(recipe.serialize());
        // Two ways of writing are held to the same bytes: building a JSON value and printing it,
        // and appending straight to a string.
        std::string streamed;
        write_json(streamed, recipe);
        EXPECT_EQ(streamed, written);
        auto again = read_recipe(written);
        // An assertion rather than an expectation, because the lines after it dereference the
        // result.
        ASSERT_TRUE(again) << again.error() << "\n" << written;
        ASSERT_EQ(*again, recipe) << written;
        EXPECT_EQ(tl::json::write(again->serialize()), written);
        const std::string pretty = tl::json::write_pretty(recipe.serialize());
        auto from_pretty = read_recipe(pretty);
        ASSERT_TRUE(from_pretty) << from_pretty.error();
        EXPECT_EQ(*from_pretty, recipe);
    }
    // The sets hold distinct indices below the number of kinds, so equal sizes mean that each kind
    // came up at least once.
    EXPECT_EQ(g.shape_kinds.size(), std::size(ValueSet<ShapeKind>::names));
    EXPECT_EQ(g.pattern_kinds.size(), std::size(ValueSet<PatternKind>::names));
    EXPECT_EQ(g.scalar_forms.size(), 3u);
    EXPECT_EQ(g.point_forms.size(), 2u);
    // The shape maker opens no group at the limit, so equality here shows that the limit was
    // actually reached.
    EXPECT_EQ(g.deepest_group, max_group_depth);
}

// Records written on their own read back through their own readers too.
TEST(RoundTrip, RecordsOnTheirOwn) {
    // A shape made here starts at depth 0, outside any feature list, so a group's own list counts
    // as level one.
    Gen g(7);
    for (int i = 0; i < 200; ++i) {
        const Shape shape = Make<form::TaggedShape>::make(g);
        // The read result equals a plain value only if it holds one, so a failed read fails the
        // expectation without a separate check.
        EXPECT_EQ(Shape::deserialize(parse(tl::json::write(shape.serialize()))), shape);
        const Feature feature = make_record<Feature>(g);
        EXPECT_EQ(Feature::deserialize(parse(tl::json::write(feature.serialize()))), feature);
        const Scalar scalar = g.scalar();
        EXPECT_EQ(Scalar::deserialize(parse(tl::json::write(scalar.serialize()))), scalar);
        const ScaleSpec scale = Make<form::Scale>::make(g);
        EXPECT_EQ(ScaleSpec::deserialize(parse(tl::json::write(scale.serialize()))), scale);
        const Pt point = Make<form::Point>::make(g);
        EXPECT_EQ(Pt::deserialize(parse(tl::json::write(point.serialize()))), point);
        const Edges edges = make_record<Edges>(g);
        EXPECT_EQ(Edges::deserialize(parse(tl::json::write(edges.serialize()))), edges);
    }
}

}  // namespace
}  // namespace quillmere::recipe::testing

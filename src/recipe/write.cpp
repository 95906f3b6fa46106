// The writer: every record back into a JSON value, walking the same key tables as the reader,
// one writer per value form.
#include <cstddef>
#include <string>
#include <tuple>
#include <variant>

#include "bounds_value.hpp"
#include "recipe/json_text.hpp"
#include "key_table.hpp"

namespace quillmere::recipe {

namespace write {

using tl::json::Value;

// FormWriter<F>::write(value) writes a present value of form F.
template <class F>
struct FormWriter;

// Declared ahead because the writers for Record and Tagged call these two, while their bodies lead
// back to FormWriter through add_key. That circle is what lets nested records be written.
template <class R>
Value record(const R& record);
template <class T>
Value tagged(const T& variant);

// The outcome isn't always a JSON number: an expression becomes a string and a parameter reference
// an object.
template <>
struct FormWriter<form::Number> {
    static Value write(const Scalar& s) { return s.serialize(); }
};
// A float stays a float in the tree, whole or not.
template <>
struct FormWriter<form::Plain> {
    // A NaN or an infinity becomes null, because JSON has no number for it.
    static Value write(double d) { return number_or_null(d); }
};
template <>
struct FormWriter<form::U8> {
    static Value write(std::uint8_t n) { return Value(n); }
};
template <>
struct FormWriter<form::U32> {
    static Value write(std::uint32_t n) { return Value(n); }
};
template <>
struct FormWriter<form::Text> {
    static Value write(const std::string& text) { return Value(text); }
};
template <>
struct FormWriter<form::Flag> {
    static Value write(bool flag) { return Value(flag); }
};
template <class E>
struct FormWriter<form::Name<E>> {
    static Value write(E member) { return Value(name_of(member)); }
};
template <>
struct FormWriter<form::Scale> {
    static Value write(const ScaleSpec& scale) { return scale.serialize(); }
};
template <>
struct FormWriter<form::Point> {
    static Value write(const Pt& point) { return point.serialize(); }
};
template <class R>
struct FormWriter<form::Record<R>> {
    static Value write(const R& r) { return record(r); }
};
template <class T>
struct FormWriter<form::Tagged<T>> {
    static Value write(const T& variant) { return tagged(variant); }
};

// Vec2 and Vec3 both arrive here as arrays of Scalar, with N deduced from the type. Each element
// is written on its own, so one may be a number and its neighbour an expression.
template <std::size_t N>
Value numbers(const std::array<Scalar, N>& values) {
    Value out = Value::array();
    for (const Scalar& s : values) out.push(s.serialize());
    return out;
}
template <>
struct FormWriter<form::Vector> {
    static Value write(const Vec3& v) { return numbers(v); }
};
template <>
struct FormWriter<form::Pair> {
    static Value write(const Vec2& v) { return numbers(v); }
};

// The element form F picks the writer, so lists of lists work through the same template. An empty
// list gives an empty array; whether its key appears at all is decided in add_key.
template <class F>
struct FormWriter<form::List<F>> {
    static Value write(const typename form::List<F>::type& list) {
        Value out = Value::array();
        for (const auto& element : list) out.push(FormWriter<F>::write(element));
        return out;
    }
};

// A record as its reader starts it: the defaults the writer leaves out.
template <class R>
const R& initial() {
    // Built once per record type, on first use, and kept until the program ends, so the returned
    // reference stays valid. The type must be default-constructible.
    static const R defaults{};
    return defaults;
}

// The key's type carries the member pointer, the form and the presence, so the choice is made at
// compile time. It must be `if constexpr`: `*field` would not compile for a member that isn't
// optional.
template <class R, class K>
void add_key(Value& out, const R& record, const K& key) {
    const auto& field = record.*(K::member);
    using Writer = FormWriter<typename K::form>;
    if constexpr (K::presence == Presence::Optional) {
        if (field) out.add(std::string(key.name), Writer::write(*field));
    } else if constexpr (K::presence == Presence::DefaultOmitted) {
        // An omitted key reads back as the record's default, so changing a default in the record
        // also changes the meaning of documents already written without that key.
        if (!(field == initial<R>().*(K::member))) {
            out.add(std::string(key.name), Writer::write(field));
        }
    } else {
        out.add(std::string(key.name), Writer::write(field));
    }
}

// The comma fold runs from left to right, so the order of KeyTable<R>::keys is the order of the
// keys in the output.
template <class R>
void add_keys(Value& out, const R& record) {
    std::apply([&](const auto&... key) { (add_key(out, record, key), ...); }, KeyTable<R>::keys);
}

// The nesting of the written value follows the record's; records a reader made are bounded
// by its depth limit.
template <class R>
Value record(const R& record) {
    Value out = Value::object();
    add_keys(out, record);
    return out;
}

template <class T>
Value tagged(const T& variant) {
    using Kind = typename TaggedFamily<T>::Kind;
    Value out = Value::object();
    // The variant's index is cast straight to Kind, so the enumerators must stand in the same
    // order as the alternatives. Reordering just one of the two would write a wrong kind without a
    // compile error.
    out.add("kind", Value(name_of(static_cast<Kind>(variant.value.index()))));
    // The alternative's keys go into the same object as "kind", not into a nested one, so no
    // alternative may have a key of that name.
    std::visit([&](const auto& alternative) { add_keys(out, alternative); }, variant.value);
    return out;
}

// The same walk writing text instead of values, for records large enough that the tree is the
// cost. Every form writes exactly what the value writer's tree would be written as.
namespace text {

using tl::json::write_float;
using tl::json::write_string;

template <class F>
struct FormText;

template <class R>
void record(std::string& out, const R& record);
template <class T>
void tagged(std::string& out, const T& variant);

// Needed before its definition, because numbers calls it for each element.
void scalar(std::string& out, const Scalar& s);

template <std::size_t N>
void numbers(std::string& out, const std::array<Scalar, N>& values) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
        if (i) out += ',';
        scalar(out, values[i]);
    }
    out += ']';
}

// A float, finite or not: write_float writes null for the non-finite, as number_or_null does.
void scalar(std::string& out, const Scalar& s) {
    // Each alternative has its own overload, matching Scalar::serialize case by case; a change to
    // one has to be made in the other too.
    struct Writer {
        std::string& out;
        void operator()(double d) const { write_float(out, d); }
        void operator()(const Scalar::Expression& e) const { write_string(out, e.text); }
        void operator()(const ParamRef& r) const { record(out, r); }
    };
    std::visit(Writer{out}, s.value);
}

// Forms without a writer of their own here go through their value: small leaves only.
template <class F>
struct FormText {
    // U8 and U32 are the forms that end up here. A new form works as soon as it has a FormWriter,
    // at the price of a temporary value for each write.
    template <class T>
    static void write(std::string& out, const T& v) {
        tl::json::write(out, FormWriter<F>::write(v));
    }
};
template <>
struct FormText<form::Number> {
    static void write(std::string& out, const Scalar& s) { scalar(out, s); }
};
template <>
struct FormText<form::Plain> {
    static void write(std::string& out, double d) { write_float(out, d); }
};
template <>
struct FormText<form::Text> {
    static void write(std::string& out, const std::string& text) { write_string(out, text); }
};
template <>
struct FormText<form::Flag> {
    static void write(std::string& out, bool flag) { out += flag ? "true" : "false"; }
};
template <class E>
struct FormText<form::Name<E>> {
    static void write(std::string& out, E member) { write_string(out, name_of(member)); }
};
template <>
struct FormText<form::Vector> {
    static void write(std::string& out, const Vec3& v) { numbers(out, v); }
};
template <>
struct FormText<form::Pair> {
    static void write(std::string& out, const Vec2& v) { numbers(out, v); }
};
// A uniform scale is written as one scalar, a scale per axis as an array of three. The else branch
// relies on Vec3 being the only other alternative: std::get would throw for a third.
template <>
struct FormText<form::Scale> {
    static void write(std::string& out, const ScaleSpec& scale) {
        if (const auto* s = std::get_if<Scalar>(&scale.value)) scalar(out, *s);
        else numbers(out, std::get<Vec3>(scale.value));
    }
};
// A plain point is an array of two, an arc an object. As with the scale, std::get relies on there
// being just these two alternatives.
template <>
struct FormText<form::Point> {
    static void write(std::string& out, const Pt& point) {
        if (const auto* v = std::get_if<Vec2>(&point.value)) numbers(out, *v);
        else record(out, std::get<Pt::Arc>(point.value));
    }
};
template <class R>
struct FormText<form::Record<R>> {
    static void write(std::string& out, const R& r) { record(out, r); }
};
template <class T>
struct FormText<form::Tagged<T>> {
    static void write(std::string& out, const T& variant) { tagged(out, variant); }
};
template <class F>
struct FormText<form::List<F>> {
    static void write(std::string& out, const typename form::List<F>::type& list) {
        out += '[';
        bool first = true;
        for (const auto& element : list) {
            if (!first) out += ',';
            first = false;
            FormText<F>::write(out, element);
        }
        out += ']';
    }
};

// `first` is true until a member has been written: the comma goes before every later one.
template <class R, class K>
void add_key(std::string& out, bool& first, const R& record, const K& key) {
    const auto& field = record.*(K::member);
    using Writer = FormText<typename K::form>;
    // The comma, name and colon are written only together with a value, so a skipped key leaves no
    // trace. With three keys and the middle one omitted, the first clears `first`, the second does
    // nothing and the third puts one comma before itself.
    auto member = [&](const auto& value) {
        if (!first) out += ',';
        first = false;
        write_string(out, key.name);
        out += ':';
        Writer::write(out, value);
    };
    // These branches must stay the same as those of the value writer's add_key, or the two outputs
    // would hold different keys.
    if constexpr (K::presence == Presence::Optional) {
        if (field) member(*field);
    } else if constexpr (K::presence == Presence::DefaultOmitted) {
        if (!(field == initial<R>().*(K::member))) member(field);
    } else {
        member(field);
    }
}

// `first` is shared by reference across the fold, so the first key really written, wherever it
// stands in the table, is the one without a comma.
template <class R>
void add_keys(std::string& out, bool& first, const R& record) {
    std::apply([&](const auto&... key) { (add_key(out, first, record, key), ...); },
               KeyTable<R>::keys);
}

// A record whose keys are all omitted comes out as `{}`.
template <class R>
void record(std::string& out, const R& record) {
    out += '{';
    bool first = true;
    add_keys(out, first, record);
    out += '}';
}

template <class T>
void tagged(std::string& out, const T& variant) {
    using Kind = typename TaggedFamily<T>::Kind;
    out += "{\"kind\":";
    write_string(out, name_of(static_cast<Kind>(variant.value.index())));
    // Starts as false because "kind" is already in the object, so every key of the alternative
    // gets its comma. An alternative that writes no keys leaves just the kind.
    bool first = false;
    std::visit([&](const auto& alternative) { add_keys(out, first, alternative); }, variant.value);
    out += '}';
}

}  // namespace text

}  // namespace write

tl::json::Value serialize(Op op) {
    return tl::json::Value(name_of(op));
}

tl::json::Value serialize(TextAlign align) {
    return tl::json::Value(name_of(align));
}

// An unset profile still yields a Value, a default-constructed one, whereas add_key leaves out the
// key of an unset optional altogether.
tl::json::Value to_value(std::optional<ThreadProfile> profile) {
    return profile ? tl::json::Value(name_of(*profile)) : tl::json::Value();
}

tl::json::Value to_value(std::optional<SpringEnds> ends) {
    return ends ? tl::json::Value(name_of(*ends)) : tl::json::Value();
}

tl::json::Value opt_string_to_value(const std::optional<std::string>& text) {
    return text ? tl::json::Value(*text) : tl::json::Value();
}

tl::json::Value string_to_value(std::string_view text) {
    return tl::json::Value(text);
}

// The numeric, expression and reference cases differ in JSON type, which is how they can be told
// apart in the written document.
tl::json::Value Scalar::serialize() const {
    struct Writer {
        tl::json::Value operator()(double d) const { return number_or_null(d); }
        tl::json::Value operator()(const Expression& e) const { return tl::json::Value(e.text); }
        tl::json::Value operator()(const ParamRef& r) const { return write::record(r); }
    };
    return std::visit(Writer{}, value);
}

tl::json::Value ScaleSpec::serialize() const {
    struct Writer {
        tl::json::Value operator()(const Scalar& s) const { return s.serialize(); }
        tl::json::Value operator()(const Vec3& v) const { return write::numbers(v); }
    };
    return std::visit(Writer{}, value);
}

tl::json::Value Pt::serialize() const {
    struct Writer {
        tl::json::Value operator()(const Vec2& v) const { return write::numbers(v); }
        tl::json::Value operator()(const Arc& a) const { return write::record(a); }
    };
    return std::visit(Writer{}, value);
}

// This and the following members only pick between record and tagged; what is written comes from
// the type's key table. A field added to the record but not to its table is silently left out of
// the output.
tl::json::Value ArcSpec::serialize() const {
    return write::record(*this);
}
tl::json::Value Edge::serialize() const {
    return write::record(*this);
}
tl::json::Value Edges::serialize() const {
    return write::record(*this);
}
tl::json::Value Ring::serialize() const {
    return write::record(*this);
}
tl::json::Value Section::serialize() const {
    return write::record(*this);
}
// Shape and Pattern hold a variant, so they go through tagged and carry a "kind"; the plain
// records around them don't.
tl::json::Value Shape::serialize() const {
    return write::tagged(*this);
}
tl::json::Value Pattern::serialize() const {
    return write::tagged(*this);
}
tl::json::Value Feature::serialize() const {
    return write::record(*this);
}
tl::json::Value Parameter::serialize() const {
    return write::record(*this);
}
tl::json::Value Filament::serialize() const {
    return write::record(*this);
}
tl::json::Value Recipe::serialize() const {
    return write::record(*this);
}

// Goes through a value tree, unlike the recipe writer below, which is tolerable for a record this
// small.
void Filament::write_json(std::string& out) const {
    tl::json::write(out, serialize());
}

// Appends to `out` without clearing it, and builds no tree for the recipe as a whole. The text has
// to match what Recipe::serialize would give when written.
void write_json(std::string& out, const Recipe& recipe) {
    write::text::record(out, recipe);
}

}  // namespace quillmere::recipe

// The shape check of a value against a key table: the table's keys in order, each with its
// form and presence, walked as the writer walks them.
#include "records/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include "table.hpp"

namespace quillmere::records {
namespace {

using tl::json::Kind;
using tl::json::Value;
using Found = std::optional<std::string>;

// Walks a parsed JSON value against the key table of a record and returns a message for the first
// mismatch, or nullopt when the value fits. record_mismatch refuses a non-object and unknown keys,
// then keys_mismatch goes through the table in order and hands each value it finds to the
// FormShape of the key's form. Record and list forms lead back into the same functions, so nesting
// is followed to its end. The path `at` grows on the way down, and an empty path is worded as "the
// answer".
std::string_view kind_text(const Value& v) {
    switch (v.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return "a flag";
        case Kind::UInt:
        case Kind::Int:
        case Kind::Float: return "a number";
        case Kind::String: return "a text";
        case Kind::Array: return "a list";
        case Kind::Object: return "an object";
    }
    return "a value";
}

// The result always holds a message, so callers reach it only after a check has failed. With `at`
// "parts[2].name", expected "a text" and a number found, it reads "parts[2].name: expected a text,
// found a number".
Found wrong(std::string_view at, std::string_view expected, const Value& v) {
    return fmt::format("{}: expected {}, found {}", at.empty() ? "the answer" : at, expected,
                       kind_text(v));
}

// `tag`: the key that names a tagged record's alternative, checked by the tag's reader.
template <class R>
Found record_mismatch(const Value& v, const std::string& at, std::string_view tag = {});

// Left undefined on purpose of the compile: a form without a specialization below stops the build
// instead of passing unchecked. Inline has none, because keys_mismatch handles it before any form
// is looked up.
template <class F>
struct FormShape;

template <class F>
Found form_mismatch(const Value& v, const std::string& at) {
    return FormShape<F>::check(v, at);
}

struct AnyShape {
    static Found check(const Value&, const std::string&) { return std::nullopt; }
};
// A value passes when its kind is one of Kinds, but only the first kind words the failure. Kinds
// other than String, Bool and Object fall through to "a number", so the order of the list matters.
template <Kind... Kinds>
struct KindShape {
    static Found check(const Value& v, const std::string& at) {
        if (((v.kind() == Kinds) || ...)) return std::nullopt;
        constexpr Kind first = std::get<0>(std::tuple{Kinds...});
        return wrong(at,
                     first == Kind::String   ? "a text"
                     : first == Kind::Bool   ? "a flag"
                     : first == Kind::Object ? "an object"
                                             : "a number",
                     v);
    }
};
// A whole number within the type: what the counting forms write.
template <bool Signed>
struct WholeShape {
    static Found check(const Value& v, const std::string& at) {
        // UInt passes for both signs, Int only for the signed form. An Int value under a U32 key
        // therefore gives "expected a count, found a number".
        if (v.kind() == Kind::UInt || (Signed && v.kind() == Kind::Int)) return std::nullopt;
        return wrong(at, Signed ? "a whole number" : "a count", v);
    }
};
template <std::size_t N>
struct NumbersShape {
    static Found check(const Value& v, const std::string& at) {
        // The array test must come first, since the size and the elements are read as an array's.
        // For a Pair, [1,2,3] fails on its size and [1,"2"] on its second element, both with
        // "expected a list of 2 numbers, found a list".
        if (!v.is_array() || v.as_array().size() != N ||
            !std::ranges::all_of(v.as_array(), [](const Value& e) { return e.is_number(); }))
            return wrong(at, fmt::format("a list of {} numbers", N), v);
        return std::nullopt;
    }
};

template <> struct FormShape<form::Text> : KindShape<Kind::String> {};
template <> struct FormShape<form::Flag> : KindShape<Kind::Bool> {};
template <> struct FormShape<form::U32> : WholeShape<false> {};
template <> struct FormShape<form::U64> : WholeShape<false> {};
template <> struct FormShape<form::USize> : WholeShape<false> {};
template <> struct FormShape<form::I64> : WholeShape<true> {};
// Whole numbers count as well, so a floating key may hold a value of kind UInt or Int. Float
// stands first only by convention, as each of the three is worded "a number".
template <> struct FormShape<form::F64> : KindShape<Kind::Float, Kind::UInt, Kind::Int> {};
template <> struct FormShape<form::Pair> : NumbersShape<2> {};
template <> struct FormShape<form::Triple> : NumbersShape<3> {};
template <> struct FormShape<form::Json> : AnyShape {};
template <> struct FormShape<form::RecipeJson> : KindShape<Kind::Object> {};
// Only the kind is checked: a server word is not compared with a list of known words.
template <> struct FormShape<form::Server> : KindShape<Kind::String> {};
template <class E>
struct FormShape<form::Name<E>> {
    static Found check(const Value& v, const std::string& at) {
        if (!v.is_string()) return wrong(at, "a word", v);
        const auto& words = ValueSet<E>::words;
        if (std::ranges::find(words, v.as_string()) == std::end(words))
            return fmt::format("{}: “{}” is not one of its words", at, v.as_string());
        return std::nullopt;
    }
};
template <class R>
struct FormShape<form::Record<R>> {
    static Found check(const Value& v, const std::string& at) { return record_mismatch<R>(v, at); }
};
template <class F>
struct FormShape<form::List<F>> {
    static Found check(const Value& v, const std::string& at) {
        if (!v.is_array()) return wrong(at, "a list", v);
        const auto& items = v.as_array();
        // Stops at the first element that fails and names it by its zero-based index, as in
        // "parts[2]". An empty list passes.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (auto found = form_mismatch<F>(items[i], fmt::format("{}[{}]", at, i))) return found;
        return std::nullopt;
    }
};
template <class F>
struct FormShape<form::Maybe<F>> {
    static Found check(const Value& v, const std::string& at) {
        // Null passes here whatever the key's presence is, since the form itself allows it.
        return v.is_null() ? std::nullopt : form_mismatch<F>(v, at);
    }
};

// A value tagged by `kind`: the alternative the word names, in the variant's order.
template <class Set, class... Alternatives>
Found tagged_mismatch(const Value& v, const std::string& at) {
    // The alternatives must be listed in the order of the words of Set, because the position of
    // the word picks the type.
    if (!v.is_object()) return wrong(at, "an object", v);
    const Value* kind = v.find("kind");
    if (!kind || !kind->is_string()) return fmt::format("{}: no `kind`", at.empty() ? "the answer" : at);
    const auto& words = ValueSet<Set>::words;
    // An unknown word gives the number of words as its index, which no alternative has. With four
    // words, the last has index 3 and an unknown one index 4.
    const auto index = static_cast<std::size_t>(std::ranges::find(words, kind->as_string()) - std::begin(words));
    // Set before the alternatives are tried, so it stays when none matches. The matching one
    // overwrites it with its own result, nullopt included.
    Found found = fmt::format("{}: no kind “{}”", at.empty() ? "the answer" : at, kind->as_string());
    std::size_t i = 0;
    ((i++ == index ? (void)(found = record_mismatch<Alternatives>(v, at, "kind")) : (void)0), ...);
    return found;
}

template <> struct FormShape<form::Provider> {
    static Found check(const Value& v, const std::string& at) {
        return tagged_mismatch<ProviderKind, VintrelProvider, CopilotProvider, ByokConnection,
                               LocalConnection>(v, at);
    }
};

// The forgiving forms of the settings file are written as the forms they forgive.
template <> struct FormShape<form::LenientProvider> : FormShape<form::Provider> {};
template <> struct FormShape<form::LenientTier> : FormShape<form::Text> {};
template <> struct FormShape<form::LenientByokList> : FormShape<form::List<form::Record<ByokConnection>>> {};
// Null passes as no connection, while the list form above needs a list even when it is empty.
template <> struct FormShape<form::LenientLocal> : FormShape<form::Maybe<form::Record<LocalConnection>>> {};
template <> struct FormShape<form::LenientAms> : FormShape<form::Record<Ams>> {};
template <> struct FormShape<form::LenientGpu> : FormShape<form::Name<GpuPreference>> {};
template <> struct FormShape<form::LenientAppearance> : FormShape<form::Name<Appearance>> {};
template <> struct FormShape<form::LenientFlag> : FormShape<form::Flag> {};
// The forms only arguments are read in are never answered: anything goes.
template <> struct FormShape<form::LeadingTriple> : AnyShape {};
template <> struct FormShape<form::LenientCount> : AnyShape {};
template <> struct FormShape<form::Choice> : AnyShape {};
template <> struct FormShape<form::MixPartForm> : AnyShape {};

// The keys a record's table puts in its object, inline records' keys among them.
template <class R>
void allowed_keys(std::vector<std::string_view>& out) {
    // Appends to `out` without clearing it, which lets an inline record add its keys to those of
    // the record around it. The views point into the constexpr tables and so stay valid.
    std::apply(
        [&](const auto&... key) {
            (
                [&] {
                    using K = std::remove_cvref_t<decltype(key)>;
                    using F = typename K::form;
                    using Member = std::remove_cvref_t<decltype(std::declval<R>().*(K::member))>;
                    if constexpr (std::is_same_v<F, form::Inline<Member>>)
                        allowed_keys<Member>(out);
                    else
                        out.push_back(key.name);
                }(),
                ...);
        },
        KeyTable<R>::keys);
}

template <class R>
Found keys_mismatch(const Value& v, const std::string& at) {
    Found found;
    std::apply(
        [&](const auto&... key) {
            (
                [&] {
                    // The fold visits every key of the tuple and can't be broken off, so this
                    // return skips the rest and keeps the first mismatch.
                    if (found) return;
                    using K = std::remove_cvref_t<decltype(key)>;
                    using F = typename K::form;
                    using Member = std::remove_cvref_t<decltype(std::declval<R>().*(K::member))>;
                    if constexpr (std::is_same_v<F, form::Inline<Member>>) {
                        // An inline record's keys lie in the same object, so both the value and
                        // the path are passed on unchanged.
                        found = keys_mismatch<Member>(v, at);
                    } else {
                        const std::string here = at.empty() ? std::string(key.name) : fmt::format("{}.{}", at, key.name);
                        const Value* value = v.find(key.name);
                        if (!value) {
                            // The writer leaves out only an optional key that holds none and one
                            // that holds its default.
                            if (K::presence != Presence::Optional && K::presence != Presence::DefaultOmitted)
                                found = fmt::format("{}: no key `{}`", at.empty() ? "the answer" : at, key.name);
                            return;
                        }
                        // Only a Nullable key may hold null on its own account. An Optional text
                        // key given as null goes on to its form and fails with "expected a text,
                        // found null".
                        if (value->is_null() && K::presence == Presence::Nullable) return;
                        found = form_mismatch<F>(*value, here);
                    }
                }(),
                ...);
        },
        KeyTable<R>::keys);
    return found;
}

template <class R>
Found record_mismatch(const Value& v, const std::string& at, std::string_view tag) {
    // Must come before the walk over members and the key lookups, which need an object.
    if (!v.is_object()) return wrong(at, "an object", v);
    std::vector<std::string_view> allowed;
    allowed_keys<R>(allowed);
    for (const auto& member : v.as_object()) {
        // The tag is not among the alternative's allowed keys, so without this skip a tagged value
        // would be refused for its own `kind`.
        if (member.key == tag) continue;
        // Unknown keys are reported before missing ones, in the object's order. The table's
        // `unknown` setting is not consulted, so a key that a reader skips, such as `hasKey` on a
        // byok connection, is a mismatch here.
        if (std::ranges::find(allowed, member.key) == allowed.end())
            return fmt::format("{}: a key `{}` that {} does not have", at.empty() ? "the answer" : at,
                               member.key, KeyTable<R>::text);
    }
    return keys_mismatch<R>(v, at);
}

}  // namespace

template <class R>
std::optional<std::string> shape_mismatch(const tl::json::Value& value, const std::string& at) {
    return record_mismatch<R>(value, at);
}

// Attachment is told apart by its `kind`, so it takes the tagged path instead of a single key
// table. The three types follow the order of the words of AttachmentKind.
template <>
std::optional<std::string> shape_mismatch<Attachment>(const tl::json::Value& value, const std::string& at) {
    return tagged_mismatch<AttachmentKind, ImageAttachment, ModelAttachment, ProfileAttachment>(value, at);
}

#define QM_SHAPE_OF(Type, ...) \
    template std::optional<std::string> shape_mismatch<Type>(const tl::json::Value&, const std::string&);
// The template's body is visible only here, so callers elsewhere link against these
// instantiations. A record left out of QM_RECORDS would compile at the call but fail to link.
QM_RECORDS(QM_SHAPE_OF)
#undef QM_SHAPE_OF

}  // namespace quillmere::records

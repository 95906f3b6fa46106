// The writers' machinery: one text writer per value form and one record writer over the same
// key tables as the readers. Output is compact JSON appended to a string.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <tuple>

#include "table.hpp"
#include "tl-base/json.hpp"

namespace quillmere::records::write {

using tl::json::Value;

// The longest 64-bit values, 2^64 - 1 and -2^63, both take 20 characters, so the 24-byte buffer
// cannot run out and the result's error code needs no check. to_chars writes no terminator;
// result.ptr marks the end.
template <class I>
void integer(std::string& out, I value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// FormWriter<F>::write(out, value) appends a present value of form F.
template <class F>
struct FormWriter;

// Declared ahead because the form writers below call back into it for nested records.
template <class R>
void record(std::string& out, const R& r);
// The keys of R after `first` tells whether a comma must come first.
template <class R>
void keys(std::string& out, const R& r, bool& first);

template <>
struct FormWriter<Text> {
    static void write(std::string& out, const std::string& s) { tl::json::write_string(out, s); }
};
template <>
struct FormWriter<Flag> {
    static void write(std::string& out, bool b) { out += b ? "true" : "false"; }
};
template <>
struct FormWriter<U32> {
    static void write(std::string& out, std::uint32_t n) { integer(out, n); }
};
template <>
struct FormWriter<U64> {
    static void write(std::string& out, std::uint64_t n) { integer(out, n); }
};
template <>
struct FormWriter<USize> : FormWriter<U64> {};
template <>
struct FormWriter<I64> {
    static void write(std::string& out, std::int64_t n) { integer(out, n); }
};
template <>
struct FormWriter<F64> {
    static void write(std::string& out, double d) { tl::json::write_float(out, d); }
};
template <std::size_t N>
void numbers(std::string& out, const std::array<double, N>& values) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
        if (i) out += ',';
        tl::json::write_float(out, values[i]);
    }
    out += ']';
}
template <>
struct FormWriter<Pair> {
    static void write(std::string& out, const std::array<double, 2>& v) { numbers(out, v); }
};
template <>
struct FormWriter<Triple> {
    static void write(std::string& out, const std::array<double, 3>& v) { numbers(out, v); }
};
template <>
struct FormWriter<Json> {
    static void write(std::string& out, const Value& v) { tl::json::write(out, v); }
};
template <>
struct FormWriter<RecipeJson> : FormWriter<Json> {};
// The word goes between the quotes unescaped, so word_of must give words that need no JSON
// escaping.
template <class E>
struct FormWriter<Name<E>> {
    static void write(std::string& out, E member) {
        out += '"';
        out += word_of(member);
        out += '"';
    }
};
template <>
struct FormWriter<Server> : FormWriter<Name<LocalServer>> {};
// Elements go through their own form's writer, so lists can nest; an empty list gives "[]".
template <class F>
struct FormWriter<List<F>> {
    static void write(std::string& out, const typename List<F>::type& list) {
        out += '[';
        bool first = true;
        for (const auto& element : list) {
            if (!first) out += ',';
            first = false;
            FormWriter<F>::write(out, element);
        }
        out += ']';
    }
};
// Writes null for an absent value instead of leaving it out, so the output stays valid wherever a
// value must stand, such as a list element.
template <class F>
struct FormWriter<Maybe<F>> {
    static void write(std::string& out, const typename Maybe<F>::type& v) {
        if (v) {
            FormWriter<F>::write(out, *v);
        } else {
            out += "null";
        }
    }
};
template <class R>
struct FormWriter<Record<R>> {
    static void write(std::string& out, const R& r) { record(out, r); }
};
template <>
struct FormWriter<Provider> {
    static void write(std::string& out, const AiProvider& p) { p.write(out); }
};
// The lenient forms from here on inherit a plain form's writer, so leniency has no effect on the
// written text.
template <>
struct FormWriter<LenientProvider> : FormWriter<Provider> {};
template <>
struct FormWriter<LenientTier> : FormWriter<Text> {};
template <>
struct FormWriter<LenientByokList> : FormWriter<List<Record<ByokConnection>>> {};
template <>
struct FormWriter<LenientLocal> : FormWriter<Maybe<Record<LocalConnection>>> {};
template <>
struct FormWriter<LenientAms> : FormWriter<Record<Ams>> {};
template <>
struct FormWriter<LenientGpu> : FormWriter<Name<GpuPreference>> {};
template <>
struct FormWriter<LenientAppearance> : FormWriter<Name<Appearance>> {};
template <>
struct FormWriter<LenientFlag> : FormWriter<Flag> {};

// A record as its reader starts it: the defaults the writer leaves out.
template <class R>
const R& initial() {
    static const R defaults{};
    return defaults;
}

// `first` is shared by all keys of one object: the first key written clears it, and each later one
// puts a comma before itself. The name is not escaped, so key tables must hold plain names.
inline void key_name(std::string& out, std::string_view name, bool& first) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += name;
    out += "\":";
}

// The key's form and presence are compile-time constants, so each key compiles to just one of
// these branches. Inline is tested first, whatever the key's presence.
template <class R, class K>
void key(std::string& out, const R& r, const K& k, bool& first) {
    const auto& field = r.*(K::member);
    using F = typename K::form;
    if constexpr (std::is_same_v<F, Inline<std::remove_cvref_t<decltype(field)>>>) {
        // An inline field gets no name or braces of its own: its keys join the enclosing object,
        // and passing `first` on keeps the commas right across the boundary.
        keys(out, field, first);
    } else if constexpr (K::presence == Presence::Optional) {
        // Returning before key_name leaves `first` untouched, so a skipped key leaves no stray
        // comma.
        if (!field) return;
        key_name(out, k.name, first);
        FormWriter<F>::write(out, *field);
    } else if constexpr (K::presence == Presence::Nullable) {
        key_name(out, k.name, first);
        if (field) {
            FormWriter<F>::write(out, *field);
        } else {
            out += "null";
        }
    } else if constexpr (K::presence == Presence::DefaultOmitted) {
        // Compares with the same member of a default-constructed R, not with a default F, so a
        // record's own member initializers decide what is left out.
        if (field == initial<R>().*(K::member)) return;
        key_name(out, k.name, first);
        FormWriter<F>::write(out, field);
    } else {
        key_name(out, k.name, first);
        FormWriter<F>::write(out, field);
    }
}

template <class R>
void keys(std::string& out, const R& r, bool& first) {
    // The fold over the comma operator runs left to right, so keys come out in table order.
    std::apply([&](const auto&... k) { (key(out, r, k, first), ...); }, KeyTable<R>::keys);
}

template <class R>
void record(std::string& out, const R& r) {
    out += '{';
    bool first = true;
    keys(out, r, first);
    out += '}';
}

// A value tagged by `kind` (a `value` variant whose alternatives follow the words of its
// `kind()`): {"kind":word} and then the alternative's keys.
template <class Tagged>
void tagged(std::string& out, const Tagged& t) {
    // With word "a" and one key x of 1 this gives {"kind":"a","x":1}. An alternative that writes
    // no keys leaves just the kind.
    out += "{\"kind\":\"";
    out += word_of(t.kind());
    out += '"';
    // Starts false because the kind is already written, so the alternative's first key needs a
    // comma.
    bool first = false;
    std::visit([&](const auto& alternative) { keys(out, alternative, first); }, t.value);
    out += '}';
}

// Returns the text as a new string; nested records use the appending overload and so share one
// buffer.
template <class R>
std::string record(const R& r) {
    std::string out;
    record(out, r);
    return out;
}

}  // namespace quillmere::records::write

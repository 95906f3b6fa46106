// The vocabulary of the key tables in keys.def: the form of a key's value and its presence.
// A form names the in-memory type of a value; the readers and the writer are chosen by form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tl-base/json.hpp"
#include "tl-base/key_table.hpp"

namespace tl::model {
struct Filament;
}

namespace quillmere::records {

struct Tray;
struct Ams;
struct ByokConnection;
struct LocalConnection;
struct AiProvider;
enum class GpuPreference : std::uint8_t;
enum class Appearance : std::uint8_t;
enum class LocalServer : std::uint8_t;
struct FilamentChoice;
struct MixPart;

// Whether a key must be given, what its absence means and how the writer treats it (keys.def).
enum class Presence : std::uint8_t { Required, Optional, Nullable, Default, DefaultOmitted };

namespace form {

// clang-format off
struct Text { using type = std::string; };
struct Flag { using type = bool; };
struct U32 { using type = std::uint32_t; };                // "u32"
struct U64 { using type = std::uint64_t; };                // "u64"
struct USize { using type = std::uint64_t; };              // "usize": a count or a position
struct I64 { using type = std::int64_t; };                 // "i64"
struct F64 { using type = double; };                       // any JSON number; written with a fraction
struct Pair { using type = std::array<double, 2>; };       // exactly two numbers
struct Triple { using type = std::array<double, 3>; };     // exactly three numbers
struct Json { using type = tl::json::Value; };             // any value, kept as read
// A recipe document, kept as read: the recipe's own reader judges it, and the page knows it
// by its own type.
struct RecipeJson { using type = tl::json::Value; };
template <class E>
struct Name { using type = E; };                           // a word of a value set
struct Server { using type = LocalServer; };               // a word; an unknown one is `custom`
template <class R>
struct Record { using type = R; };                         // a record with its own key table
template <class R>
struct Inline { using type = R; };                         // a record's keys inside the outer object (written only)
template <class F>
struct List { using type = std::vector<typename F::type>; };
template <class F>
struct Maybe { using type = std::optional<typename F::type>; };  // null is none
struct Provider { using type = AiProvider; };              // tagged by `kind`

// The settings file's forgiving forms: a value they cannot take gives the key's default.
struct LenientProvider { using type = AiProvider; };
struct LenientTier { using type = std::string; };
struct LenientByokList { using type = std::vector<ByokConnection>; };
struct LenientLocal { using type = std::optional<LocalConnection>; };
struct LenientAms { using type = Ams; };
struct LenientGpu { using type = GpuPreference; };
struct LenientAppearance { using type = Appearance; };
struct LenientFlag { using type = bool; };

// Argument forms.
struct Choice { using type = FilamentChoice; };            // tagged by `kind`
struct MixPartForm { using type = MixPart; };              // a whole number or a string
// A report's feature entries as the tools read them back.
struct LeadingTriple { using type = std::array<double, 3>; };  // the first 3 of 3 or more numbers
struct LenientCount { using type = std::uint64_t; };       // a whole number, else 1

using TrayRecord = Record<Tray>;
using UnitList = List<List<Maybe<Record<Tray>>>>;
// clang-format on

}  // namespace form

// The member type of a key: the form's type, held optionally when absence is none.
template <class F, Presence P>
using member_t = tl::json::member_t<F, P == Presence::Optional || P == Presence::Nullable>;

}  // namespace quillmere::records

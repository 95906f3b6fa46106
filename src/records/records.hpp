// The application's records: the settings file and its records, the AI connections, the
// records kept in a project folder (project.json, build.json, an asset's and an outline's
// description files) and the update-check marker, with their readers and writers.
//
// Every record's members are expanded from its key table in keys.def, one member per key,
// named as the key and declared in key order. Records are aggregates: value-initialize them.
//
// Writers write compact JSON (no blank or line break between tokens) in table order; whole
// numbers bare, floats always with a fraction or exponent (12.0), a non-finite float as null;
// inside strings only the quotation mark, the backslash and the controls below 32 are escaped.
// They never fail except where said, and what they write reads back into an equal record.
//
// File readers (`from_json`, `read_*_json`) take the whole of a file's bytes: one JSON value
// with only blank, tab, line feed and carriage return around it, nesting at most 128 deep. They
// refuse a key given twice, skip keys their record does not know (the palette entries inside
// an asset excepted) and take a record written as an array of its values in declared order.
// Their failures are the JSON reader's sentences followed by " at line {} column {}". The
// whole text is parsed before any record is read, so a syntax error anywhere is the failure
// even where a value before it has the wrong type.
//
// Readers of an already parsed value (`from_value`) keep a repeated key's last value and quote
// no position.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/forms.hpp"
#include "records/keys.def"
#include "tl-base/json.hpp"
#include "tl-model/model.hpp"

namespace quillmere::records {

// The key tables name forms unqualified.
using namespace form;

// An asset's colours are the model document's palette entries.
using Filament = tl::model::Filament;

// clang-format off
#define QM_MEMBER(key, F, P, ...) member_t<F, Presence::P> key __VA_OPT__({__VA_ARGS__});
#define QM_ENUMERATOR(enumerator, word) enumerator,
#define QM_WORD_TEXT(enumerator, word) word,

// ---- value sets ----------------------------------------------------------------------------

#define QM_VALUE_SET_ENUM(Set) enum class Set : std::uint8_t { QM_WORDS_##Set(QM_ENUMERATOR) };
QM_VALUE_SETS(QM_VALUE_SET_ENUM)
#undef QM_VALUE_SET_ENUM

// The words of a value set in declared order, as JSON writes and reads them.
template <class E>
struct ValueSet;
#define QM_VALUE_SET_WORDS(Set)                                                                \
    template <>                                                                                \
    struct ValueSet<Set> {                                                                     \
        static constexpr std::string_view words[] = {QM_WORDS_##Set(QM_WORD_TEXT)};            \
    };
QM_VALUE_SETS(QM_VALUE_SET_WORDS)
#undef QM_VALUE_SET_WORDS

// "highPerformance", "lm-studio", "evenodd".
template <class E>
constexpr std::string_view word_of(E member) {
    return ValueSet<E>::words[static_cast<std::size_t>(member)];
}

// ---- the AMS -------------------------------------------------------------------------------

// One tray's spool. After `check`: colour "#" and six upper-case hex digits, material at most
// 20 and name at most 40 characters, blanks collapsed, empty ones none.
struct Tray {
    QM_KEYS_Tray(QM_MEMBER)

    // Reads a tray from a parsed value (an object of `color`, `material`, `name` only, or an
    // array of them); values are kept as given.
    static std::expected<Tray, std::string> from_value(const tl::json::Value& value);
    // The normalised tray, or the sentence for the user ("`{}` is not a color like #1A2B3C.",
    // "A material can have at most 20 characters.", ...).
    static std::expected<Tray, std::string> check(const Tray& tray);
    // {"color":…} then `material` and `name` only when present.
    void write(std::string& out) const;
    friend bool operator==(const Tray&, const Tray&) = default;
};

// The AMS limits.
inline constexpr std::size_t max_ams_units = 4;
inline constexpr std::size_t trays_per_unit = 4;
inline constexpr std::size_t max_material_chars = 20;
inline constexpr std::size_t max_filament_name_chars = 40;

// A unit is its tray slots in order; an empty slot is a tray without a known spool.
using AmsUnit = std::vector<std::optional<Tray>>;
// One unit of four empty slots: the layout when none is known.
std::vector<AmsUnit> default_units();

// The AMS layout: its units and the external spool.
struct Ams {
    QM_KEYS_Ams(QM_MEMBER)

    // Reads a layout from a parsed value (an object of `units` and `external` only, or an array
    // of them); a missing `units` is one unit of four empty slots.
    static std::expected<Ams, std::string> from_value(const tl::json::Value& value);
    // At most 4 units of at most 4 slots, every tray checked, each unit padded to 4 slots, no
    // units made one empty unit: the checked layout, or the first failure's sentence.
    static std::expected<Ams, std::string> check(const Ams& ams);
    // {"units":[[tray or null, …], …],"external":tray or null}
    void write(std::string& out) const;
    std::string to_json() const;
    friend bool operator==(const Ams&, const Ams&) = default;
};

// A loaded spool as the page sends it to ask for colour mixes; never checked as a tray.
struct SpoolRequest {
    QM_KEYS_SpoolRequest(QM_MEMBER)
    friend bool operator==(const SpoolRequest&, const SpoolRequest&) = default;
};

// The `spools` argument: an array of SpoolRequest objects (other keys ignored, a missing
// `material` empty) or arrays [color, material].
std::expected<std::vector<SpoolRequest>, std::string> spools_from_value(
    const tl::json::Value& value);

// The label cleaning of a tray's material and name: runs of Unicode white space become one
// blank and the ends are trimmed; more than `limit` characters (scalar values) fails with
// "{what} can have at most {limit} characters."; an empty result is none.
std::expected<std::optional<std::string>, std::string> clean_label(
    const std::optional<std::string>& value, std::string_view what, std::size_t limit);

// ---- AI connections and the provider -------------------------------------------------------

// A bring-your-own-key connection. The API key is never part of it. Reading checks JSON types
// only: nothing is trimmed or validated.
struct ByokConnection {
    QM_KEYS_ByokConnection(QM_MEMBER)
    friend bool operator==(const ByokConnection&, const ByokConnection&) = default;
};

// A model server on this computer.
struct LocalConnection {
    QM_KEYS_LocalConnection(QM_MEMBER)
    friend bool operator==(const LocalConnection&, const LocalConnection&) = default;
};

// Read from a parsed value (an object, other keys skipped, or an array of the values in key
// order); the reader's sentence on failure.
std::expected<ByokConnection, std::string> byok_connection_from_value(const tl::json::Value& value);
std::expected<LocalConnection, std::string> local_connection_from_value(
    const tl::json::Value& value);
// The settings key `local` from its JSON text: none for null and for any value that is not a
// LocalConnection; fails only when the text is not well-formed JSON.
std::expected<std::optional<LocalConnection>, std::string> lenient_local_connection(
    std::string_view text);
// Whether a connection name, trimmed, is 1 to 64 ASCII letters, digits, "-" and "_".
bool is_valid_connection_name(std::string_view name);

struct VintrelProvider {
    QM_KEYS_VintrelProvider(QM_MEMBER)
    friend bool operator==(const VintrelProvider&, const VintrelProvider&) = default;
};
struct CopilotProvider {
    QM_KEYS_CopilotProvider(QM_MEMBER)
    friend bool operator==(const CopilotProvider&, const CopilotProvider&) = default;
};

// The AI engine in effect, an object tagged by `kind`; the alternatives are in the order of
// ProviderKind. The default is kind `vintrel` with tier "balanced".
struct AiProvider {
    std::variant<VintrelProvider, CopilotProvider, ByokConnection, LocalConnection> value;

    ProviderKind kind() const { return static_cast<ProviderKind>(value.index()); }
    // Reads a provider from a parsed value: an object whose `kind` (anywhere among its keys)
    // names the kind, or an array whose first element does, then the kind's keys.
    static std::expected<AiProvider, std::string> deserialize(const tl::json::Value& value);
    // {"kind":…} followed by the kind's keys, absent optional ones left out.
    void write(std::string& out) const;
    friend bool operator==(const AiProvider&, const AiProvider&) = default;
};

// ---- the settings file ---------------------------------------------------------------------

// The user's lasting choices, the content of settings.json.
struct Settings {
    QM_KEYS_Settings(QM_MEMBER)

    // Reads the bytes of settings.json (or tools.json) forgivingly: most bad values give their
    // key's default; the file is refused only when it is not one JSON object or array, repeats
    // a key, has a syntax error anywhere, a non-string non-null `bambu`, `model` or `effort`,
    // or more than eleven array elements.
    static std::expected<Settings, std::string> from_json(std::string_view bytes);
    // All eleven keys in order; absent texts and `local` as null. Fails only with "path
    // contains invalid UTF-8 characters" when `bambu` is not UTF-8.
    static std::expected<std::string, std::string> to_json(const Settings& settings);
    friend bool operator==(const Settings&, const Settings&) = default;
};

// What start-up reads of a settings file: its bytes, the reason it could not be read, or none
// when there is no such file.
using SettingsFileRead = std::optional<std::expected<std::string, std::string>>;

inline constexpr std::string_view settings_file_name = "settings.json";
inline constexpr std::string_view older_settings_file_name = "tools.json";
// Where a refused settings.json is kept before the first write over it.
inline constexpr std::string_view refused_settings_file_name = "settings.json.unreadable";

// The settings start-up begins with.
struct StartupSettings {
    Settings settings;
    // The "Quillmere: " line for the error stream when settings.json was there but refused.
    std::optional<std::string> warning;
    // settings.json was refused: rename it to settings.json.unreadable before the first write.
    bool set_aside_refused_file = false;
};

// settings.json; if that is missing or refused, tools.json (read only then); if that too
// fails, the defaults. A refused settings.json is named in the warning and marked to be set
// aside; a missing file and everything about tools.json stay silent.
StartupSettings choose_startup_settings(const SettingsFileRead& settings_json,
                                        const std::function<SettingsFileRead()>& read_tools_json);

// ---- the settings view ---------------------------------------------------------------------

// A saved connection as the page sees it: its keys, then whether an API key is stored.
struct ByokRow {
    QM_KEYS_ByokRow(QM_MEMBER)
    friend bool operator==(const ByokRow&, const ByokRow&) = default;
};

// The settings as the page receives them; it has no `gpu`.
struct SettingsView {
    QM_KEYS_SettingsView(QM_MEMBER)
    // All eleven keys in order; absent texts and `local` as null. Fails only with "path
    // contains invalid UTF-8 characters" when `bambu` is not UTF-8.
    static std::expected<std::string, std::string> to_json(const SettingsView& view);
    friend bool operator==(const SettingsView&, const SettingsView&) = default;
};

// The strict reading of the enumeration arguments of `set_appearance` (key `appearance`) and
// `set_gpu_preference` (key `preference`): a word, or an object of one word holding null.
// Failures are the desktop shell's: "command {} missing required key {}" and
// "invalid args `{}` for command `{}`: " followed by the reader's sentence.
std::expected<Appearance, std::string> appearance_from_arg(std::string_view command,
                                                           std::string_view key,
                                                           const tl::json::Value& arguments);
std::expected<GpuPreference, std::string> gpu_preference_from_arg(std::string_view command,
                                                                  std::string_view key,
                                                                  const tl::json::Value& arguments);

// ---- project.json --------------------------------------------------------------------------

// Why an AI turn failed.
struct Failure {
    QM_KEYS_Failure(QM_MEMBER)
    void serialize(std::string& out) const;
    friend bool operator==(const Failure&, const Failure&) = default;
};

// What the hosted AI service charged for a turn and the balance left, in micros.
struct TurnCost {
    QM_KEYS_TurnCost(QM_MEMBER)
    void serialize(std::string& out) const;
    friend bool operator==(const TurnCost&, const TurnCost&) = default;
};

// One line of a design's chat.
struct Line {
    QM_KEYS_Line(QM_MEMBER)
    // `role` and `text`; `attachments` when not empty; `failure` and `cost` when present.
    void serialize(std::string& out) const;
    friend bool operator==(const Line&, const Line&) = default;
};

// The label, source and time of one revision.
struct RevisionInfo {
    QM_KEYS_RevisionInfo(QM_MEMBER)
    void serialize(std::string& out) const;
    friend bool operator==(const RevisionInfo&, const RevisionInfo&) = default;
};

void serialize(RevisionSource source, std::string& out);

// A design's record.
struct Project {
    QM_KEYS_Project(QM_MEMBER)
    friend bool operator==(const Project&, const Project&) = default;
};

// Reads the bytes of project.json; linear in their size.
std::expected<Project, std::string> read_project_json(std::string_view bytes);
// All eight keys in order, compact; linear in the record's size.
std::string write_project_json(const Project& project);
void write_project_json(std::string& out, const Project& project);

// ---- outline profiles ----------------------------------------------------------------------

// An outline: closed rings of (x, y) points in millimetres, and its fill rule.
struct Profile {
    QM_KEYS_Profile(QM_MEMBER)
    friend bool operator==(const Profile&, const Profile&) = default;
};

// An outline's description file.
struct ProfileAsset {
    QM_KEYS_ProfileAsset(QM_MEMBER)
    friend bool operator==(const ProfileAsset&, const ProfileAsset&) = default;
};

std::expected<Profile, std::string> read_profile_json(std::string_view bytes);
std::expected<ProfileAsset, std::string> read_profile_asset_json(std::string_view bytes);
// `contours` then `fill`.
std::string write_profile_json(const Profile& profile);
// The keys in order, `notes` only when not empty, `hash` only when present.
std::string write_profile_asset_json(const ProfileAsset& asset);

// ---- build.json ----------------------------------------------------------------------------

// The volume printed with one filament.
struct ColorUse {
    QM_KEYS_ColorUse(QM_MEMBER)
    void write(std::string& out) const;
    tl::json::Value to_value() const;
    friend bool operator==(const ColorUse&, const ColorUse&) = default;
};

// A build's report. Feature entries and `bounds` are kept as the values they are, so entries
// with other keys survive reading and writing unchanged.
struct Report {
    QM_KEYS_Report(QM_MEMBER)
    // `engine` and `warnings` always; the rest only when present or not empty; a non-finite
    // `volume` or `area` as null.
    std::string serialize() const;
    void serialize(std::string& out) const;
    friend bool operator==(const Report&, const Report&) = default;
};

// Reads the bytes of build.json; no key is required.
std::expected<Report, std::string> read_report_json(std::string_view bytes);

// ---- an asset's description file -----------------------------------------------------------

// One part of an imported model kept in a design.
struct Asset {
    QM_KEYS_Asset(QM_MEMBER)
    // Reads the bytes of the description file (id + ".json").
    static std::expected<Asset, std::string> from_json(std::string_view bytes);
    // The description file's text: `id`, `name`, `size`, `triangles`, `notes` always, the rest
    // only when present, true or not empty.
    std::string to_json() const;
    // The same keys as a JSON value.
    tl::json::Value to_value() const;
    friend bool operator==(const Asset&, const Asset&) = default;
};

// ---- updates.json --------------------------------------------------------------------------

// When the update feed was last checked, in whole seconds since 1970; none means never.
struct Checked {
    QM_KEYS_Checked(QM_MEMBER)
    static std::expected<Checked, std::string> from_json(std::string_view bytes);
    // {"checked":seconds} or {"checked":null}.
    std::string to_json() const;
    friend bool operator==(const Checked&, const Checked&) = default;
};

// Whether the automatic check at start-up waits: a time is recorded, `now` is not before it
// and less than 86,400 seconds have passed.
bool update_check_is_recent(const Checked& checked, std::uint64_t now);

// clang-format on

#undef QM_MEMBER
#undef QM_ENUMERATOR
#undef QM_WORD_TEXT

}  // namespace quillmere::records

// The records of the data folder's files: settings.json (with the AMS layout, the AI
// connections and the provider it holds), the settings as the page sees them, and the
// update-check marker updates.json. The rules all readers and writers keep are in
// value_sets.hpp.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/value_sets.hpp"
#include "tl-base/json.hpp"

namespace quillmere::records {

// clang-format off

// ---- the AMS -------------------------------------------------------------------------------

// One tray's spool. After `check`: colour "#" and six upper-case hex digits, material at most
// 20 and name at most 40 characters, blanks collapsed, empty ones none.
struct Tray {
    QM_KEYS_Tray(QM_RECORD_MEMBER)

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
    QM_KEYS_Ams(QM_RECORD_MEMBER)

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

// The label cleaning of a tray's material and name: runs of Unicode white space become one
// blank and the ends are trimmed; more than `limit` characters (scalar values) fails with
// "{what} can have at most {limit} characters."; an empty result is none.
std::expected<std::optional<std::string>, std::string> clean_label(
    const std::optional<std::string>& value, std::string_view what, std::size_t limit);

// ---- AI connections and the provider -------------------------------------------------------

// A bring-your-own-key connection. The API key is never part of it. Reading checks JSON types
// only: nothing is trimmed or validated.
struct ByokConnection {
    QM_KEYS_ByokConnection(QM_RECORD_MEMBER)
    friend bool operator==(const ByokConnection&, const ByokConnection&) = default;
};

// A model server on this computer.
struct LocalConnection {
    QM_KEYS_LocalConnection(QM_RECORD_MEMBER)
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
    QM_KEYS_VintrelProvider(QM_RECORD_MEMBER)
    friend bool operator==(const VintrelProvider&, const VintrelProvider&) = default;
};
struct CopilotProvider {
    QM_KEYS_CopilotProvider(QM_RECORD_MEMBER)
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
    QM_KEYS_Settings(QM_RECORD_MEMBER)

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
    QM_KEYS_ByokRow(QM_RECORD_MEMBER)
    friend bool operator==(const ByokRow&, const ByokRow&) = default;
};


// The settings as the page receives them; it has no `gpu`.
struct SettingsView {
    QM_KEYS_SettingsView(QM_RECORD_MEMBER)
    // All eleven keys in order; absent texts and `local` as null. Fails only with "path
    // contains invalid UTF-8 characters" when `bambu` is not UTF-8.
    static std::expected<std::string, std::string> to_json(const SettingsView& view);
    friend bool operator==(const SettingsView&, const SettingsView&) = default;
};

// ---- updates.json --------------------------------------------------------------------------

// When the update feed was last checked, in whole seconds since 1970; none means never.
struct Checked {
    QM_KEYS_Checked(QM_RECORD_MEMBER)
    static std::expected<Checked, std::string> from_json(std::string_view bytes);
    // {"checked":seconds} or {"checked":null}.
    std::string to_json() const;
    friend bool operator==(const Checked&, const Checked&) = default;
};

// Whether the automatic check at start-up waits: a time is recorded, `now` is not before it
// and less than 86,400 seconds have passed.
bool update_check_is_recent(const Checked& checked, std::uint64_t now);

// clang-format on

}  // namespace quillmere::records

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
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/forms.hpp"
#include "records/keys.def"
#include "tl-base/json.hpp"
#include "tl-kernel/values.hpp"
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

// The volume printed with one filament, and a build's report: the kernel's records, which the
// build writes and build.json keeps. Feature entries and `bounds` are kept as the values they
// are, so entries with other keys survive reading and writing unchanged.
using ColorUse = tl::kernel::ColorUse;
using Report = tl::kernel::Report;

void write_color_use(std::string& out, const ColorUse& use);
tl::json::Value color_use_value(const ColorUse& use);
// `engine` and `warnings` always; the rest only when present or not empty; a non-finite
// `volume` or `area` as null.
std::string serialize_report(const Report& report);
void serialize_report(std::string& out, const Report& report);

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

// ---- replies to the page -------------------------------------------------------------------
// A reply body is the record's compact JSON text (the writers' rules above), every key of its
// table written in order; a list reply is a JSON array of its records ("[]" when empty).
// Strings escape \b \t \n \f \r in their short forms and other controls as \u00xx.

// The open design as the page shows it. `recipe` is the recipe writer's value (the empty
// recipe at position 0); `palette` the effective palette, never empty when built by the store.
struct ProjectView {
    QM_KEYS_ProjectView(QM_MEMBER)
    friend bool operator==(const ProjectView&, const ProjectView&) = default;
};

// The history keys of `view` from the design's revision list and its cursor (how many
// revisions are in effect): `revision` the one at position `cursor` counted from 1 (none at
// 0), `revisionNumber`, `revisionCount`, `canUndo` and `canRedo`. A cursor beyond the list is
// taken as its end.
void set_position(ProjectView& view, std::span<const std::string> revisions, std::uint64_t cursor);
// The palette the page shows: the recipe's, or the default filament when it has none.
std::vector<Filament> effective_palette(std::span<const Filament> recipe_palette);
// The view's report from the bytes of build.json: none when there is no such file, when it is
// larger than `max_report_bytes` or cannot be read. A view goes out without its report rather
// than failing.
inline constexpr std::size_t max_report_bytes = 8'000'000;
std::optional<Report> view_report(const std::optional<std::string>& build_json);

// One design of the design list; `updated` in whole seconds since 1970, 0 before it.
struct ProjectSummary {
    QM_KEYS_ProjectSummary(QM_MEMBER)
    friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
};

// `updated` from a modification time in seconds since 1970: 0 for a time before 1970.
inline std::uint64_t updated_seconds(std::int64_t seconds_since_1970) {
    return seconds_since_1970 < 0 ? 0 : static_cast<std::uint64_t>(seconds_since_1970);
}

// The reply of `preview_edit`.
struct PreviewResult {
    QM_KEYS_PreviewResult(QM_MEMBER)
    static std::string to_json(const PreviewResult& result);
    friend bool operator==(const PreviewResult&, const PreviewResult&) = default;
};

// The reply of `add_profile`. `asset` is the outline asset's description or null; whatever it
// holds, its `hash` and `kind` keys are never written.
struct ProfileAdded {
    QM_KEYS_ProfileAdded(QM_MEMBER)
    static std::string to_json(const ProfileAdded& result);
    friend bool operator==(const ProfileAdded&, const ProfileAdded&) = default;
};

// An outline asset's record as the page sees it: every key but `hash` and `kind`.
tl::json::Value profile_description(const ProfileAsset& asset);

// ---- AI account, presets and tiers ---------------------------------------------------------

// The state of the user's Vintrel account. Build it with `signed_out` or `from_profile`.
struct AccountStatus {
    QM_KEYS_AccountStatus(QM_MEMBER)
    std::string serialize() const;
    friend bool operator==(const AccountStatus&, const AccountStatus&) = default;
};

// What the service's profile gives the status.
struct AccountProfile {
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::optional<std::int64_t> balance_micros;
    std::optional<std::string> status;
};

// Why a profile request failed: `ends_sign_in` for the account errors of a signed-out account
// or one that must sign in again; `code` the service's error code when it answered one;
// `sentence` the account error's own sentence.
struct AccountProblem {
    bool ends_sign_in = false;
    std::optional<std::string> code;
    std::string sentence;
};

inline constexpr std::string_view sign_in_again_sentence = "Sign in to Vintrel to use Vintrel AI.";

// No usable stored sign-in: signed out, every profile key and `error` null.
AccountStatus account_signed_out(bool configured);
// After asking the service's profile: the profile's keys; or, when the sign-in is no longer
// valid (`ends_sign_in`, or the codes "unauthenticated" and "device_revoked"), signed out
// with the fixed sentence; or, for any other failure, still signed in with the failure's own
// sentence and no profile keys.
AccountStatus account_from_profile(bool configured,
                                   const std::expected<AccountProfile, AccountProblem>& profile);

struct ByokPreset {
    QM_KEYS_ByokPreset(QM_MEMBER)
    friend bool operator==(const ByokPreset&, const ByokPreset&) = default;
};
struct LocalPreset {
    QM_KEYS_LocalPreset(QM_MEMBER)
    friend bool operator==(const LocalPreset&, const LocalPreset&) = default;
};

// The starting values the page offers for new connections.
struct AiPresets {
    QM_KEYS_AiPresets(QM_MEMBER)
    std::string serialize() const;
    friend bool operator==(const AiPresets&, const AiPresets&) = default;
};

// The program's fixed rows: five providers and four local servers, in the page's order.
const AiPresets& ai_presets();

// A tier without its model, reasoning effort and token limits.
struct TierView {
    QM_KEYS_TierView(QM_MEMBER)
    friend bool operator==(const TierView&, const TierView&) = default;
};

// The tiers the user can choose from; `default_` is written as `default`.
struct TierList {
    QM_KEYS_TierList(QM_MEMBER)
    std::string serialize() const;
    friend bool operator==(const TierList&, const TierList&) = default;
};

// The payload of `vintrel-turn`: the design whose hosted turn ended, its cost and the balance
// after it, in millionths of a dollar (a negative balance keeps its sign).
struct TurnUsage {
    QM_KEYS_TurnUsage(QM_MEMBER)
    std::string serialize() const;
    friend bool operator==(const TurnUsage&, const TurnUsage&) = default;
};

// ---- event payloads ------------------------------------------------------------------------

inline constexpr std::string_view model_progress_event = "model-progress";
inline constexpr std::string_view import_progress_event = "import-progress";

// The payload of `model-progress`; `kind` says what `text` holds.
struct ModelProgress {
    QM_KEYS_ModelProgress(QM_MEMBER)
    friend bool operator==(const ModelProgress&, const ModelProgress&) = default;
};

// The payload of `import-progress`.
struct ImportProgress {
    QM_KEYS_ImportProgress(QM_MEMBER)
    friend bool operator==(const ImportProgress&, const ImportProgress&) = default;
};

// An event as it is handed to the desktop shell.
struct Event {
    std::string_view name;
    std::string payload;
    friend bool operator==(const Event&, const Event&) = default;
};

// The two events of one import step, in the order they go out: the sentence as a status of
// `turn_id`, then the counts with the same sentence.
std::array<Event, 2> import_step_events(std::string_view project_id, std::string_view turn_id,
                                        std::uint64_t done, std::uint64_t total,
                                        std::string_view text);

// ---- the other page replies ----------------------------------------------------------------

// One way to put a print object on the bed; lower `score` is better.
struct Orientation {
    QM_KEYS_Orientation(QM_MEMBER)
    friend bool operator==(const Orientation&, const Orientation&) = default;
};

struct ObjectFacts {
    QM_KEYS_ObjectFacts(QM_MEMBER)
    friend bool operator==(const ObjectFacts&, const ObjectFacts&) = default;
};
struct ColorFacts {
    QM_KEYS_ColorFacts(QM_MEMBER)
    friend bool operator==(const ColorFacts&, const ColorFacts&) = default;
};
// The reply of `model_facts`.
struct ModelFacts {
    QM_KEYS_ModelFacts(QM_MEMBER)
    friend bool operator==(const ModelFacts&, const ModelFacts&) = default;
};

// One object of a model file before import; `plate` is written as null when unknown.
struct ImportObjectSummary {
    QM_KEYS_ImportObjectSummary(QM_MEMBER)
    friend bool operator==(const ImportObjectSummary&, const ImportObjectSummary&) = default;
};
// The reply of `inspect_import`.
struct Inspection {
    QM_KEYS_Inspection(QM_MEMBER)
    friend bool operator==(const Inspection&, const Inspection&) = default;
};

// The reply of `system_info`.
struct SystemInfo {
    QM_KEYS_SystemInfo(QM_MEMBER)
    friend bool operator==(const SystemInfo&, const SystemInfo&) = default;
};

// One adapter of the `graphics_info` reply.
struct GpuAdapterRow {
    QM_KEYS_GpuAdapterRow(QM_MEMBER)
    friend bool operator==(const GpuAdapterRow&, const GpuAdapterRow&) = default;
};
// The reply of `graphics_info` and `set_gpu_preference`.
struct GpuState {
    QM_KEYS_GpuState(QM_MEMBER)
    friend bool operator==(const GpuState&, const GpuState&) = default;
};

struct PrinterSummary {
    QM_KEYS_PrinterSummary(QM_MEMBER)
    friend bool operator==(const PrinterSummary&, const PrinterSummary&) = default;
};
// The reply of `bambu_install`.
struct BambuStatus {
    QM_KEYS_BambuStatus(QM_MEMBER)
    friend bool operator==(const BambuStatus&, const BambuStatus&) = default;
};

struct ImageAttachment {
    QM_KEYS_ImageAttachment(QM_MEMBER)
    friend bool operator==(const ImageAttachment&, const ImageAttachment&) = default;
};
struct AttachedPart {
    QM_KEYS_AttachedPart(QM_MEMBER)
    friend bool operator==(const AttachedPart&, const AttachedPart&) = default;
};
// `parts` is written last, and only when the model has parts.
struct ModelAttachment {
    QM_KEYS_ModelAttachment(QM_MEMBER)
    friend bool operator==(const ModelAttachment&, const ModelAttachment&) = default;
};
struct ProfileAttachment {
    QM_KEYS_ProfileAttachment(QM_MEMBER)
    friend bool operator==(const ProfileAttachment&, const ProfileAttachment&) = default;
};

// One entry of the `attach_files` reply, tagged by `kind` (alternatives in AttachmentKind's
// order), written {"kind":…} and then the kind's keys.
struct Attachment {
    std::variant<ImageAttachment, ModelAttachment, ProfileAttachment> value;
    AttachmentKind kind() const { return static_cast<AttachmentKind>(value.index()); }
    void write(std::string& out) const;
    friend bool operator==(const Attachment&, const Attachment&) = default;
};

// A saved export; the reply of `export_model` is null when nothing was saved.
struct ExportResult {
    QM_KEYS_ExportResult(QM_MEMBER)
    friend bool operator==(const ExportResult&, const ExportResult&) = default;
};

// The reply bodies: one record, or a list of them.
#define QM_REPLY_RECORDS(R)                                                                        \
    R(ProjectView) R(ProjectSummary) R(ModelProgress) R(ImportProgress) R(Orientation)             \
    R(ModelFacts) R(Inspection) R(SystemInfo) R(GpuState) R(BambuStatus) R(Attachment)           \
    R(ExportResult)
#define QM_REPLY_BODY(Record)                                                                      \
    std::string reply_body(const Record& record);                                                  \
    std::string reply_body(std::span<const Record> records);
QM_REPLY_RECORDS(QM_REPLY_BODY)
#undef QM_REPLY_BODY
// `export_model`: null when nothing was saved.
std::string reply_body(const std::optional<ExportResult>& result);
// `pick_files`, `copy_assets`: an array of strings.
std::string reply_body(std::span<const std::string> texts);
// Lists whose rows other parts write (`list_profiles`, `detect_local_models`, `list_models`,
// `mix_options`): an array of the values.
std::string reply_body(std::span<const tl::json::Value> rows);

// ---- command and tool arguments ------------------------------------------------------------
// Read from the parsed arguments: an object by its keys (a key given twice refused, unknown
// keys refused unless said otherwise), or an array of the values in key order. The first
// failure is the read's sentence, in the JSON reader's wording; nothing of the record is kept.

// Where `add_profile` puts a new outline: beside the current model. Unknown keys are ignored.
struct Beside {
    QM_KEYS_Beside(QM_MEMBER)
    friend bool operator==(const Beside&, const Beside&) = default;
};

// A colour of a mix: the position of a "spool" choice among the filaments, or a colour key of
// Bambu Studio's mixing kit.
struct MixPart {
    std::variant<std::uint64_t, std::string> value;
    friend bool operator==(const MixPart&, const MixPart&) = default;
};

struct SpoolChoice {
    QM_KEYS_SpoolChoice(QM_MEMBER)
    friend bool operator==(const SpoolChoice&, const SpoolChoice&) = default;
};
struct MixChoice {
    QM_KEYS_MixChoice(QM_MEMBER)
    friend bool operator==(const MixChoice&, const MixChoice&) = default;
};

// How one exported colour is printed, tagged by `kind` ("spool" or "mix").
struct FilamentChoice {
    std::variant<SpoolChoice, MixChoice> value;
    FilamentChoiceKind kind() const { return static_cast<FilamentChoiceKind>(value.index()); }
    friend bool operator==(const FilamentChoice&, const FilamentChoice&) = default;
};

// The `project` argument of `export_model` for a Bambu Studio project.
struct ProjectRequest {
    QM_KEYS_ProjectRequest(QM_MEMBER)
    friend bool operator==(const ProjectRequest&, const ProjectRequest&) = default;
};

// `arguments[key]` of `command`: absent or null is none; a failure is the desktop shell's
// "invalid args `{key}` for command `{command}`: " and the reader's sentence.
std::expected<std::optional<Beside>, std::string> beside_from_arg(std::string_view command,
                                                                  std::string_view key,
                                                                  const tl::json::Value& arguments);
std::expected<std::optional<ProjectRequest>, std::string> project_request_from_arg(
    std::string_view command, std::string_view key, const tl::json::Value& arguments);

struct SectionArgs {
    QM_KEYS_SectionArgs(QM_MEMBER)
    friend bool operator==(const SectionArgs&, const SectionArgs&) = default;
};
// The agent's `render_view` arguments; every key optional.
struct RenderArgs {
    QM_KEYS_RenderArgs(QM_MEMBER)
    friend bool operator==(const RenderArgs&, const RenderArgs&) = default;
};
// The agent's `build_model` arguments; `recipe` and `changes` are read by their own readers.
struct BuildArgs {
    QM_KEYS_BuildArgs(QM_MEMBER)
    friend bool operator==(const BuildArgs&, const BuildArgs&) = default;
};

// The readers' sentence alone on failure.
std::expected<RenderArgs, std::string> read_render_args(const tl::json::Value& arguments);
std::expected<BuildArgs, std::string> read_build_args(const tl::json::Value& arguments);
// As the tool runner answers the agent: "Invalid render_view arguments: " or "Invalid
// build_model arguments: " and the reader's sentence; then a view named together with an
// azimuth or an elevation fails with "Pass `view` or `azimuth` and `elevation`, not both.",
// and anything but exactly one of `recipe` and `changes` with "Pass exactly one of `recipe`
// (complete) or `changes` (edits by id).". The tools check the values themselves.
std::expected<RenderArgs, std::string> render_tool_args(const tl::json::Value& arguments);
std::expected<BuildArgs, std::string> build_tool_args(const tl::json::Value& arguments);

// A feature's extent in a build report, coordinates rounded to hundredths of a millimetre.
struct FeatureExtent {
    QM_KEYS_FeatureExtent(QM_MEMBER)
    friend bool operator==(const FeatureExtent&, const FeatureExtent&) = default;
};

// A value rounded to a multiple of 1/k: value × k rounded half away from zero, divided by k;
// minus zero is zero. Values too large for the product to be finite are kept as they are.
double round_to(double value, double k);

// The entries of a report's `features` list by id (byte order); an entry that is not an
// object with a string `id` and `min` and `max` of at least three numbers is skipped, and of
// two entries with the same id the later stands. `copies` is 1 unless it is a whole number of
// 0 or more. Anything but an array gives no entries.
std::map<std::string, FeatureExtent, std::less<>> read_feature_extents(
    const tl::json::Value& features);

// clang-format on

#undef QM_MEMBER
#undef QM_ENUMERATOR
#undef QM_WORD_TEXT

}  // namespace quillmere::records

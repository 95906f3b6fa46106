// The replies the page receives: the open design, the design list, the edit replies, the AI
// account, presets and tiers, the facts, inspections and statuses of the other commands, and
// the reply bodies they are written into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/events.hpp"
#include "records/page_sentences.hpp"
#include "records/project_files.hpp"
#include "tl-base/json.hpp"

namespace quillmere::records {

// clang-format off

// ---- replies to the page -------------------------------------------------------------------
// A reply body is the record's compact JSON text (the writers' rules in value_sets.hpp), every
// key of its table written in order; a list reply is a JSON array of its records ("[]" when
// empty).
// Strings escape \b \t \n \f \r in their short forms and other controls as \u00xx.

// The open design as the page shows it. `recipe` is the recipe writer's value (the empty
// recipe at position 0); `palette` the effective palette, never empty when built by the store.
struct ProjectView {
    QM_KEYS_ProjectView(QM_RECORD_MEMBER)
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
    QM_KEYS_ProjectSummary(QM_RECORD_MEMBER)
    friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
};

// `updated` from a modification time in seconds since 1970: 0 for a time before 1970.
inline std::uint64_t updated_seconds(std::int64_t seconds_since_1970) {
    return seconds_since_1970 < 0 ? 0 : static_cast<std::uint64_t>(seconds_since_1970);
}

// The reply of `preview_edit`.
struct PreviewResult {
    QM_KEYS_PreviewResult(QM_RECORD_MEMBER)
    static std::string to_json(const PreviewResult& result);
    friend bool operator==(const PreviewResult&, const PreviewResult&) = default;
};

// The reply of `add_profile`. `asset` is the outline asset's description or null; whatever it
// holds, its `hash` and `kind` keys are never written.
struct ProfileAdded {
    QM_KEYS_ProfileAdded(QM_RECORD_MEMBER)
    static std::string to_json(const ProfileAdded& result);
    friend bool operator==(const ProfileAdded&, const ProfileAdded&) = default;
};

// An outline asset's record as the page sees it: every key but `hash` and `kind`.
tl::json::Value profile_description(const ProfileAsset& asset);

// ---- AI account, presets and tiers ---------------------------------------------------------

// The state of the user's Vintrel account. Build it with `signed_out` or `from_profile`.
struct AccountStatus {
    QM_KEYS_AccountStatus(QM_RECORD_MEMBER)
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

inline constexpr std::string_view sign_in_again_sentence = sentences::vintrel_signed_out;

// No usable stored sign-in: signed out, every profile key and `error` null.
AccountStatus account_signed_out(bool configured);
// After asking the service's profile: the profile's keys; or, when the sign-in is no longer
// valid (`ends_sign_in`, or the codes "unauthenticated" and "device_revoked"), signed out
// with the fixed sentence; or, for any other failure, still signed in with the failure's own
// sentence and no profile keys.
AccountStatus account_from_profile(bool configured,
                                   const std::expected<AccountProfile, AccountProblem>& profile);

struct ByokPreset {
    QM_KEYS_ByokPreset(QM_RECORD_MEMBER)
    friend bool operator==(const ByokPreset&, const ByokPreset&) = default;
};
struct LocalPreset {
    QM_KEYS_LocalPreset(QM_RECORD_MEMBER)
    friend bool operator==(const LocalPreset&, const LocalPreset&) = default;
};

// The starting values the page offers for new connections.
struct AiPresets {
    QM_KEYS_AiPresets(QM_RECORD_MEMBER)
    std::string serialize() const;
    friend bool operator==(const AiPresets&, const AiPresets&) = default;
};

// The program's fixed rows: five providers and four local servers, in the page's order.
const AiPresets& ai_presets();

// A tier without its model, reasoning effort and token limits.
struct TierView {
    QM_KEYS_TierView(QM_RECORD_MEMBER)
    friend bool operator==(const TierView&, const TierView&) = default;
};

// The tiers the user can choose from; `default_` is written as `default`.
struct TierList {
    QM_KEYS_TierList(QM_RECORD_MEMBER)
    std::string serialize() const;
    friend bool operator==(const TierList&, const TierList&) = default;
};

// ---- the other page replies ----------------------------------------------------------------

// One way to put a print object on the bed; lower `score` is better.
struct Orientation {
    QM_KEYS_Orientation(QM_RECORD_MEMBER)
    friend bool operator==(const Orientation&, const Orientation&) = default;
};

struct ObjectFacts {
    QM_KEYS_ObjectFacts(QM_RECORD_MEMBER)
    friend bool operator==(const ObjectFacts&, const ObjectFacts&) = default;
};
struct ColorFacts {
    QM_KEYS_ColorFacts(QM_RECORD_MEMBER)
    friend bool operator==(const ColorFacts&, const ColorFacts&) = default;
};
// The reply of `model_facts`.
struct ModelFacts {
    QM_KEYS_ModelFacts(QM_RECORD_MEMBER)
    friend bool operator==(const ModelFacts&, const ModelFacts&) = default;
};

// One object of a model file before import; `plate` is written as null when unknown.
struct ImportObjectSummary {
    QM_KEYS_ImportObjectSummary(QM_RECORD_MEMBER)
    friend bool operator==(const ImportObjectSummary&, const ImportObjectSummary&) = default;
};
// The reply of `inspect_import`.
struct Inspection {
    QM_KEYS_Inspection(QM_RECORD_MEMBER)
    friend bool operator==(const Inspection&, const Inspection&) = default;
};

// The reply of `system_info`.
struct SystemInfo {
    QM_KEYS_SystemInfo(QM_RECORD_MEMBER)
    friend bool operator==(const SystemInfo&, const SystemInfo&) = default;
};

// One adapter of the `graphics_info` reply.
struct GpuAdapterRow {
    QM_KEYS_GpuAdapterRow(QM_RECORD_MEMBER)
    friend bool operator==(const GpuAdapterRow&, const GpuAdapterRow&) = default;
};
// The reply of `graphics_info` and `set_gpu_preference`.
struct GpuState {
    QM_KEYS_GpuState(QM_RECORD_MEMBER)
    friend bool operator==(const GpuState&, const GpuState&) = default;
};

struct PrinterSummary {
    QM_KEYS_PrinterSummary(QM_RECORD_MEMBER)
    friend bool operator==(const PrinterSummary&, const PrinterSummary&) = default;
};
// The reply of `bambu_install`.
struct BambuStatus {
    QM_KEYS_BambuStatus(QM_RECORD_MEMBER)
    friend bool operator==(const BambuStatus&, const BambuStatus&) = default;
};

struct ImageAttachment {
    QM_KEYS_ImageAttachment(QM_RECORD_MEMBER)
    friend bool operator==(const ImageAttachment&, const ImageAttachment&) = default;
};
struct AttachedPart {
    QM_KEYS_AttachedPart(QM_RECORD_MEMBER)
    friend bool operator==(const AttachedPart&, const AttachedPart&) = default;
};
// `parts` is written last, and only when the model has parts.
struct ModelAttachment {
    QM_KEYS_ModelAttachment(QM_RECORD_MEMBER)
    friend bool operator==(const ModelAttachment&, const ModelAttachment&) = default;
};
struct ProfileAttachment {
    QM_KEYS_ProfileAttachment(QM_RECORD_MEMBER)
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
    QM_KEYS_ExportResult(QM_RECORD_MEMBER)
    friend bool operator==(const ExportResult&, const ExportResult&) = default;
};

// The reply of `check_for_update` and `pending_update`, and the "update-available" event.
struct UpdateInfo {
    QM_KEYS_UpdateInfo(QM_RECORD_MEMBER)
    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// ---- the answers their own libraries write: here for the tables' sake, so the page's types and
// the test builds' check of each answer come from one list.

struct ProfileView {
    QM_KEYS_ProfileView(QM_RECORD_MEMBER)
    friend bool operator==(const ProfileView&, const ProfileView&) = default;
};
struct FilamentUse {
    QM_KEYS_FilamentUse(QM_RECORD_MEMBER)
    friend bool operator==(const FilamentUse&, const FilamentUse&) = default;
};
struct PrintSummary {
    QM_KEYS_PrintSummary(QM_RECORD_MEMBER)
    friend bool operator==(const PrintSummary&, const PrintSummary&) = default;
};
struct ObjectPrintSummary {
    QM_KEYS_ObjectPrintSummary(QM_RECORD_MEMBER)
    friend bool operator==(const ObjectPrintSummary&, const ObjectPrintSummary&) = default;
};
struct PrintCheck {
    QM_KEYS_PrintCheck(QM_RECORD_MEMBER)
    friend bool operator==(const PrintCheck&, const PrintCheck&) = default;
};
struct NamedColor {
    QM_KEYS_NamedColor(QM_RECORD_MEMBER)
    friend bool operator==(const NamedColor&, const NamedColor&) = default;
};
struct ProcessProfile {
    QM_KEYS_ProcessProfile(QM_RECORD_MEMBER)
    friend bool operator==(const ProcessProfile&, const ProcessProfile&) = default;
};
struct FilamentProfile {
    QM_KEYS_FilamentProfile(QM_RECORD_MEMBER)
    friend bool operator==(const FilamentProfile&, const FilamentProfile&) = default;
};
struct KitColor {
    QM_KEYS_KitColor(QM_RECORD_MEMBER)
    friend bool operator==(const KitColor&, const KitColor&) = default;
};
struct FilamentKit {
    QM_KEYS_FilamentKit(QM_RECORD_MEMBER)
    friend bool operator==(const FilamentKit&, const FilamentKit&) = default;
};
struct PrinterProfiles {
    QM_KEYS_PrinterProfiles(QM_RECORD_MEMBER)
    friend bool operator==(const PrinterProfiles&, const PrinterProfiles&) = default;
};
struct ColorGroup {
    QM_KEYS_ColorGroup(QM_RECORD_MEMBER)
    friend bool operator==(const ColorGroup&, const ColorGroup&) = default;
};
struct MixComponent {
    QM_KEYS_MixComponent(QM_RECORD_MEMBER)
    friend bool operator==(const MixComponent&, const MixComponent&) = default;
};
struct MixOption {
    QM_KEYS_MixOption(QM_RECORD_MEMBER)
    friend bool operator==(const MixOption&, const MixOption&) = default;
};
struct ColorMixOptions {
    QM_KEYS_ColorMixOptions(QM_RECORD_MEMBER)
    friend bool operator==(const ColorMixOptions&, const ColorMixOptions&) = default;
};
struct CopilotAuth {
    QM_KEYS_CopilotAuth(QM_RECORD_MEMBER)
    friend bool operator==(const CopilotAuth&, const CopilotAuth&) = default;
};
struct ModelChoice {
    QM_KEYS_ModelChoice(QM_RECORD_MEMBER)
    friend bool operator==(const ModelChoice&, const ModelChoice&) = default;
};
struct DetectedServer {
    QM_KEYS_DetectedServer(QM_RECORD_MEMBER)
    friend bool operator==(const DetectedServer&, const DetectedServer&) = default;
};
struct Placement {
    QM_KEYS_Placement(QM_RECORD_MEMBER)
    friend bool operator==(const Placement&, const Placement&) = default;
};

// The reply bodies: one record, or a list of them.
#define QM_REPLY_RECORDS(R)                                                                        \
    R(ProjectView) R(ProjectSummary) R(ModelProgress) R(ImportProgress) R(Orientation)             \
    R(ModelFacts) R(Inspection) R(SystemInfo) R(GpuState) R(BambuStatus) R(Attachment)           \
    R(ExportResult) R(UpdateInfo)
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

// clang-format on

}  // namespace quillmere::records

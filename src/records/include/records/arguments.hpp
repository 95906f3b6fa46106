// The argument records of the page's commands and of the agent's tools, with their readers,
// and the build report's feature extents as the tools read them back.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/value_sets.hpp"
#include "tl-base/json.hpp"

namespace quillmere::records {

// clang-format off

// Read from the parsed arguments: an object by its keys (a key given twice refused, unknown
// keys refused unless said otherwise), or an array of the values in key order. The first
// failure is the read's sentence, in the JSON reader's wording; nothing of the record is kept.

// A loaded spool as the page sends it to ask for colour mixes; never checked as a tray.
struct SpoolRequest {
    QM_KEYS_SpoolRequest(QM_RECORD_MEMBER)
    friend bool operator==(const SpoolRequest&, const SpoolRequest&) = default;
};

// The `spools` argument: an array of SpoolRequest objects (other keys ignored, a missing
// `material` empty) or arrays [color, material].
std::expected<std::vector<SpoolRequest>, std::string> spools_from_value(
    const tl::json::Value& value);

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

// Where `add_profile` puts a new outline: beside the current model. Unknown keys are ignored.
struct Beside {
    QM_KEYS_Beside(QM_RECORD_MEMBER)
    friend bool operator==(const Beside&, const Beside&) = default;
};

// A colour of a mix: the position of a "spool" choice among the filaments, or a colour key of
// Bambu Studio's mixing kit.
struct MixPart {
    std::variant<std::uint64_t, std::string> value;
    friend bool operator==(const MixPart&, const MixPart&) = default;
};

struct SpoolChoice {
    QM_KEYS_SpoolChoice(QM_RECORD_MEMBER)
    friend bool operator==(const SpoolChoice&, const SpoolChoice&) = default;
};
struct MixChoice {
    QM_KEYS_MixChoice(QM_RECORD_MEMBER)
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
    QM_KEYS_ProjectRequest(QM_RECORD_MEMBER)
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
    QM_KEYS_SectionArgs(QM_RECORD_MEMBER)
    friend bool operator==(const SectionArgs&, const SectionArgs&) = default;
};
// The agent's `render_view` arguments; every key optional.
struct RenderArgs {
    QM_KEYS_RenderArgs(QM_RECORD_MEMBER)
    friend bool operator==(const RenderArgs&, const RenderArgs&) = default;
};
// The agent's `build_model` arguments; `recipe` and `changes` are read by their own readers.
struct BuildArgs {
    QM_KEYS_BuildArgs(QM_RECORD_MEMBER)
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
    QM_KEYS_FeatureExtent(QM_RECORD_MEMBER)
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

}  // namespace quillmere::records

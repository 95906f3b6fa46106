// The argument records of commands and of the agent's tools, and the feature extents the tools
// read back from a build report.
#include <cmath>

#include <fmt/format.h>

#include "table.hpp"

namespace quillmere::records {

namespace read {

// The tag may stand anywhere among the keys; every key, the tag included, at most once.
Result<void> FormReader<Choice>::read(const Value& value, FilamentChoice& out, Mode) {
    // Splitting picks the alternative by its tag word; the remaining members are then read into
    // that alternative. The words must stand in the order of the variant's alternatives, because
    // `FilamentChoice::kind` casts the variant's index to the kind.
    auto tagged = tj::split_tagged(
        value, ValueSet<FilamentChoiceKind>::words,
        tag_rules("internally tagged enum FilamentChoice", tj::RepeatedKeys::Refuse));
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    return tj::read_alternative(*tagged, out, Mode::Content);
}

Result<void> FormReader<MixPartForm>::read(const Value& value, MixPart& out, Mode) {
    // Only an unsigned whole number is taken as a position, so -1 and 1.5 fail. The string "3" is
    // kept as a key and is not converted to a number.
    if (value.kind() == tj::Kind::UInt) {
        out.value = value.as_uint();
    } else if (value.is_string()) {
        out.value = value.as_string();
    } else {
        return tj::fail("data did not match any variant of untagged enum MixPart",
                        tj::stop_offset(value));
    }
    return {};
}

Result<void> FormReader<LeadingTriple>::read(const Value& value, std::array<double, 3>& out,
                                             Mode mode) {
    constexpr std::string_view expected = "an array of at least 3 numbers";
    // Checks the length before any element is touched, so the loop below can index without further
    // tests. Of [1, 2, 3, 9] the first three are read and the 9 is never looked at, whatever its
    // type.
    if (!value.is_array() || value.as_array().size() < out.size()) {
        return tj::wrong_type(value, expected, wording(mode));
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const Value& element = value.as_array()[i];
        auto number = tj::read_f64(element, wording(mode).text_of(element));
        if (!number) return std::unexpected(std::move(number.error()));
        // Elements are stored as they are read, so after a failure at the second one `out[0]` has
        // already changed; callers must discard `out` on error.
        out[i] = *number;
    }
    return {};
}

Result<void> FormReader<LenientCount>::read(const Value& value, std::uint64_t& out, Mode) {
    // Never fails: 0 stays 0, while -2, 2.5 or a string gives 1.
    out = value.kind() == tj::Kind::UInt ? value.as_uint() : 1;
    return {};
}

}  // namespace read

namespace {

// Shared by the readers of optional record arguments. Success has two shapes, an empty optional
// for an absent or null key and a filled one for a record, so callers must test both the expected
// and the optional.
template <class R>
std::expected<std::optional<R>, std::string> record_argument(std::string_view command,
                                                             std::string_view key,
                                                             const tl::json::Value& arguments) {
    const tl::json::Value* value = arguments.find(key);
    if (!value || value->is_null()) return std::nullopt;
    auto record = read::read_tree<R>(*value, read::Mode::Argument);
    if (!record) {
        return std::unexpected(
            fmt::format("invalid args `{}` for command `{}`: {}", key, command, record.error()));
    }
    return std::move(*record);
}

}  // namespace

std::expected<std::optional<Beside>, std::string> beside_from_arg(
    std::string_view command, std::string_view key, const tl::json::Value& arguments) {
    return record_argument<Beside>(command, key, arguments);
}

std::expected<std::optional<ProjectRequest>, std::string> project_request_from_arg(
    std::string_view command, std::string_view key, const tl::json::Value& arguments) {
    return record_argument<ProjectRequest>(command, key, arguments);
}

std::expected<RenderArgs, std::string> read_render_args(const tl::json::Value& arguments) {
    return read::read_tree<RenderArgs>(arguments, read::Mode::Argument);
}

std::expected<BuildArgs, std::string> read_build_args(const tl::json::Value& arguments) {
    return read::read_tree<BuildArgs>(arguments, read::Mode::Argument);
}

// Adds the tool's prefix to a reading failure, then applies the rule across keys, which can be
// checked only once the whole record has been read.
std::expected<RenderArgs, std::string> render_tool_args(const tl::json::Value& arguments) {
    auto args = read_render_args(arguments);
    if (!args) return std::unexpected("Invalid render_view arguments: " + args.error());
    if (args->view && (args->azimuth || args->elevation)) {
        return std::unexpected("Pass `view` or `azimuth` and `elevation`, not both.");
    }
    return args;
}

std::expected<BuildArgs, std::string> build_tool_args(const tl::json::Value& arguments) {
    auto args = read_build_args(arguments);
    if (!args) return std::unexpected("Invalid build_model arguments: " + args.error());
    // The two are equal when both are given or both are missing, so this one comparison refuses
    // both cases.
    if (args->recipe.has_value() == args->changes.has_value()) {
        return std::unexpected(
            "Pass exactly one of `recipe` (complete) or `changes` (edits by id).");
    }
    return args;
}

// With k = 100, 12.346 becomes 1234.6, then 1235, then 12.35. NaN and infinity come back
// unchanged.
double round_to(double value, double k) {
    const double scaled = value * k;
    // Beyond 2^53 / k every value is already a multiple of 1/k; the product may not be finite.
    if (!std::isfinite(scaled)) return value;
    const double rounded = std::round(scaled) / k;
    // -0.001 with k = 100 rounds to minus zero, which compares equal to 0.0 and is replaced by
    // plain zero, so no "-0" reaches later output.
    return rounded == 0.0 ? 0.0 : rounded;
}

// Forgiving by design of its loop: an unusable entry is skipped and the rest are still read, so
// the result can have fewer entries than the list and no error is reported.
std::map<std::string, FeatureExtent, std::less<>> read_feature_extents(
    const tl::json::Value& features) {
    std::map<std::string, FeatureExtent, std::less<>> out;
    if (!features.is_array()) return out;
    for (const tl::json::Value& entry : features.as_array()) {
        if (!entry.is_object()) continue;
        // A fresh extent for each entry keeps values of a half-read, skipped entry out of the next
        // one.
        FeatureExtent extent{};
        if (!read::read_struct(entry, extent, read::Mode::Tree)) continue;
        for (double& v : extent.min) v = round_to(v, 100.0);
        for (double& v : extent.max) v = round_to(v, 100.0);
        // A later entry of the same id replaces the earlier one.
        out.insert_or_assign(extent.id, std::move(extent));
    }
    return out;
}

}  // namespace quillmere::records

// The `mix_options` answer: for each wanted colour, the closest mix of the PLA Palette kit and
// the best mix of the user's spools, with their reply records and the readers of the request's
// spools and of `MixPart`, the filament of a mix named in an export request.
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

#include "bambu/cache.hpp"
#include "tl-base/json.hpp"
#include "tl-formats/bambu/mix_search.hpp"

namespace quillmere::bambu {

using tl::formats::bambu::Mix;
using tl::formats::bambu::Spool;

// At most this many wanted colours, and as many spools, in one request.
inline constexpr std::size_t max_mix_requests = 64;
// "Ask for at most 64 colors and spools at a time."
std::string too_many_mix_requests_sentence();

// One element of `spools`: {"color", "material"?} (other keys ignored), or [color] or
// [color, material].
struct SpoolRequest {
    std::string color;
    std::string material;
};
// The elements of the `spools` argument (null reads as none), or the reader's text for the
// dispatcher's argument message.
std::expected<std::vector<SpoolRequest>, std::string> read_spool_requests(
    const tl::json::Value& spools);

struct MixOptionPart {
    std::string key;                     // the kit filament's key, empty for a spool
    std::string color;                   // "#RRGGBB"
    std::optional<std::uint32_t> spool;  // the spool's position in the request
};

struct MixOption {
    std::vector<MixOptionPart> components;
    std::vector<std::uint32_t> ratios;
    std::string predicted;
    double deltaE = 0;  // the distance to one decimal, half away from zero
    std::string accuracy;

    static MixOption from_mix(const Mix& mix);
};

struct ColorMixOptions {
    std::string color;
    std::optional<MixOption> kit;
    std::optional<MixOption> spools;
};

tl::json::Value to_json(const MixOption& option);
tl::json::Value to_json(const ColorMixOptions& options);
// The reply: one array of the records in list order.
std::string to_json_mix_options(std::span<const ColorMixOptions> list);

// A filament of a mix in a request: a palette position (a JSON integer, 0 or more, tried
// first) or a kit filament's key (a JSON text).
using MixPart = std::variant<std::size_t, std::string>;
// "data did not match any variant of untagged enum MixPart" for anything else.
std::expected<MixPart, std::string> read_mix_part(const tl::json::Value& value);

// "“{}” isn't a #RRGGBB color." with the text as received, unless it reads once trimmed.
std::expected<tl::model::Rgb, std::string> read_mix_color(std::string_view text);
// Each spool's colour read as above (the first bad one fails) and its material trimmed.
std::expected<std::vector<Spool>, std::string> parse_spool_colors(
    std::span<const SpoolRequest> spools);
// The work for one colour, on the shared recipe table without any lock.
std::expected<ColorMixOptions, std::string> mix_options_for_color(
    const tl::formats::bambu::MixRecipes& recipes, std::span<const Spool> spools,
    std::string_view color);
// The blocking body: the installation and its recipes under the cache lock, then, without it,
// every spool and colour checked before the colours are searched (on oneTBB, answers in input
// order).
std::expected<std::vector<ColorMixOptions>, std::string> mix_options_for_colors(
    BambuCache& cache, const fs::path& executable, std::span<const std::string> colors,
    std::span<const SpoolRequest> spools);

}  // namespace quillmere::bambu

// What a mix of filaments prints as, and the searches for the mix closest to a wanted colour:
// the closest recipe of a kit and the best pair or triple of the user's spools.
//
// Pure computation on the immutable recipe table; safe from any thread without a lock. Every
// colour difference here is CIE76 (color.hpp), and every tie goes to the first candidate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tl-formats/bambu/color.hpp"
#include "tl-formats/bambu/mixing.hpp"

namespace tl::formats::bambu {

// How a predicted colour was obtained, from the most to the least trustworthy.
enum class MixAccuracy : std::uint8_t { Measured = 0, Interpolated = 1, Estimated = 2 };
// "measured", "interpolated", "estimated".
std::string_view accuracy_word(MixAccuracy accuracy);

// One of the user's spools; a spool is named by its position in the list it came in.
struct Spool {
    std::string material;  // compared byte for byte: "PLA" and "PLA Basic" never mix
    Rgb rgb;
};

struct MixComponent {
    std::optional<std::uint32_t> spool;  // none for a kit filament
    std::string key;                     // the recipe's key for a kit filament, else empty
    Rgb rgb;
    friend bool operator==(const MixComponent&, const MixComponent&) = default;
};

struct Mix {
    std::vector<MixComponent> parts;
    std::vector<std::uint32_t> ratios;  // one per part
    double distance = 0;                // CIE76 from the wanted colour
    MixAccuracy accuracy = MixAccuracy::Estimated;
    Rgb rgb;
};

struct PredictedColor {
    MixAccuracy accuracy;
    Rgb rgb;
    friend bool operator==(const PredictedColor&, const PredictedColor&) = default;
};

// ---- prediction ---------------------------------------------------------------------------
// The colour of a mix. With at least two colours and one ratio each, the components are put in
// colour order, the ratios normalised to a sum of 100 and the table's samples for exactly that
// colour list consulted: an exact sample is measured (even one the file marked interpolated);
// otherwise two colours interpolate linearly along the first ratio (extrapolating along the
// end segment) and three or more take the inverse-square-distance mean of the three samples
// nearest in the first two ratios. Anything else is the power-mean estimate of the inputs as
// passed. Allocates nothing for up to 16 colours (longer lists use a heap scratch buffer).
PredictedColor predict_mix_color(const MixRecipes& recipes, std::span<const Rgb> colors,
                                 std::span<const std::uint32_t> ratios);

// ---- searches -----------------------------------------------------------------------------
// The kit's recipe of two or three components nearest to the target, preferring recipes of the
// kit's material; none when the kit's mode has no such recipe.
std::optional<Mix> closest_kit_mix(const MixRecipes& recipes, Rgb target, MixKit kit);

// The best mix of the spools: a spool of exactly the target colour at once; otherwise every
// pair (ratios 20 … 80 in steps of 5) and triple (every part at least 20) of the up to 8 closest
// distinct colours of each material. None when no material has two distinct colours. Costs
// at most 2,884 predictions per material.
std::optional<Mix> mix_from_spools(const MixRecipes& recipes, Rgb target,
                                   std::span<const Spool> spools);

}  // namespace tl::formats::bambu

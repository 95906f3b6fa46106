// The warning sentences of an analysis and the small text helpers they use. The page sorts
// the sentences by what they contain, so their wording is an interface: change none of it
// without the page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tl-analysis/analysis.hpp"

namespace tl::analysis {

// x with `places` decimals (the exact double rounded, ties to even), then trailing zeros and a
// trailing point removed: 0.8 at 2 places is "0.8", 0.125 is "0.12".
std::string format_decimal(double x, unsigned places);
// "12.3 cm²" from 100 mm² up, else whole mm² and at least "1 mm²".
std::string area_text(double x);
// The feature id after its last "/", dashes and underscores as blanks, trimmed; none for
// 0xFFFF, an index past the list, or an empty result.
std::optional<std::string> feature_label(const model::ModelDoc& document, std::uint16_t feature);

// Overhangs, thin walls, floating parts and bed contact of one object, in that order, each
// prefixed with "name: " when the document has several objects. The part under an overhang or
// near a thin wall is named by `names` when they are given (one per document feature, as the
// user knows it): ", mostly under “Lid”" and " near “Lid”", or no clause where a name is
// blank or missing. Without names the clause carries the feature's `feature_label`. A wall
// that rounds to 0 in hundredths reads "Walls thinner than 0.01 mm".
std::vector<std::string> object_warnings(
    const model::ModelDoc& document, const PrintSettings& settings, std::size_t object,
    const ObjectAnalysis& analysis,
    std::optional<std::span<const std::string>> names = std::nullopt);
// The whole model's colour changes, or none when there are none.
std::optional<std::string> color_change_sentence(const Summary& total, double change_time);

}  // namespace tl::analysis

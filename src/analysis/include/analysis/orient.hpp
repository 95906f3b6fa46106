// The whole model or one print object laid on the bed in the ways worth trying, best first.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tl-analysis/orient.hpp"

namespace quillmere::analysis {

// With `object`, that object ("That print object is no longer in the model." past the end);
// without, every region together as one object. Nothing found gives "No way to put this on the
// bed was found; check the print settings.", also when the settings fail their check.
std::expected<std::vector<tl::analysis::Orientation>, std::string> find_orientations(
    tl::model::ModelDoc document, std::optional<std::uint16_t> object,
    tl::analysis::PrintSettings settings);

}  // namespace quillmere::analysis

// Which palette entries a model prints with: the rule the slot assignment and the model facts
// share.
#pragma once
#include <vector>

#include "tl-model/model.hpp"

namespace quillmere::exports {

// Per palette entry: whether some region has it as its filament or some paint entry (other than
// no_index, below the palette's length) names it. One pass over the paint lists.
std::vector<bool> used_filaments(const tl::model::ModelDoc& model);

}  // namespace quillmere::exports

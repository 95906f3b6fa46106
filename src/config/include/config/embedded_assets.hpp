// The page's built files as the executable carries them.
#pragma once

#include "platform/shell/assets.hpp"

namespace quillmere::config {

// The asset table generated from the front end's build, sorted by key, with the hashes of each
// HTML page's inline scripts. Static data: the spans stay valid for the life of the process.
tl::platform::shell::EmbeddedAssets embedded_assets();

}  // namespace quillmere::config

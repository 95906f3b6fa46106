// Where the desktop looks for Bambu Studio when the settings name no program: on Windows the
// standard installation under ProgramFiles, here the QUILLMERE_BAMBU_STUDIO variable.
#pragma once

#include <optional>
#include <string>

#include "platform/data_dir.hpp"

namespace tl::platform {

// The default program path when it names an existing file: on Linux QUILLMERE_BAMBU_STUDIO, an
// absolute path of the program file; on Windows ProgramFiles\Bambu Studio\bambu-studio.exe.
std::optional<std::string> default_bambu_studio(const Environment& env);

}  // namespace tl::platform

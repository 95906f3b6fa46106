// The file name the export's save dialog suggests.
#pragma once
#include <string>
#include <string_view>

#include "export/export_files.hpp"

namespace quillmere::exports {

// The design's name keeping letters, digits, spaces, hyphens and underscores (the first 65 of
// them), trimmed, "model" when empty; then ".{extension}", or " STL per color.zip" for the STL
// zip. Letters and digits are told by the C library's Unicode classes (C.UTF-8).
std::string default_export_name(std::string_view design_name, ExportFormat format);

}  // namespace quillmere::exports

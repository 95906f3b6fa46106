// File names between the page and the back end. The page speaks JSON, which cannot carry a file
// name that is not UTF-8; such a name travels as a file:// URI with its bytes escaped (as the
// window's drop already sends it), and the commands that take a path read either form.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::app {

// The path a page text names: a file:// URI (no host or "localhost", every %XX a byte) is
// decoded to its bytes; any other text is the path itself.
std::filesystem::path path_from_page(std::string_view text);

// The text the page gets for a path: the path itself when it is UTF-8, else its file:// URI.
std::string path_for_page(const std::filesystem::path& path);

}  // namespace quillmere::app

// The 3MF reader's entry.
#include "tl-formats/threemf.hpp"

namespace tl::formats {

std::expected<ImportedModel, std::string> read_3mf(std::span<const std::uint8_t>) {
    return std::unexpected(std::string("This isn't a readable 3MF file (it isn't a zip package)."));
}

}  // namespace tl::formats

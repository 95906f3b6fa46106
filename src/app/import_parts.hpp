// Storing a prepared import's parts, shared by the import and the attachments.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/desktop.hpp"
#include "imports/prepare.hpp"

namespace quillmere::app {

// Each prepared part described and stored as a model asset of the design, under the store
// lock; the stored records in part order, or the first storage failure.
std::expected<std::vector<records::Asset>, std::string> store_import_parts(
    Desktop& desktop, const std::string& id, const std::string& display,
    const imports::PreparedImport& prepared);

}  // namespace quillmere::app

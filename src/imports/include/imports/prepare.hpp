// Preparing the chosen objects of an imported model: every part repaired into a closed solid in
// parallel, its paint carried across the repair, made a one-region model document with its own
// small palette, and the notes of all parts merged for the user.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Both record tables, included in the order they can share a translation unit.
#include "projects/store.hpp"
#include "tl-formats/imported.hpp"
#include "tl-kernel/values.hpp"
#include "tl-model/model.hpp"

namespace quillmere::imports {

inline constexpr std::size_t max_import_parts = 250;
inline constexpr std::uint64_t max_import_triangles = 500'000;

struct PreparedPart {
    tl::kernel::Report report;        // the repair's: size, triangles, warnings
    std::size_t whole_model_warnings = 0;  // the last warnings, about the whole mesh
    std::optional<std::uint64_t> color;  // import-palette filament of the part's own colour
    std::string name;                 // as read
    tl::model::ModelDoc model;        // one object, one region; palette entry i is colors[i]
    std::vector<std::uint64_t> colors;   // import-palette filaments used, own colour first
    std::uint64_t object = 0;         // position in PreparedImport::object_names
    bool negative = false;
};

struct PreparedImport {
    std::vector<std::string> object_names;
    std::vector<PreparedPart> parts;
    std::vector<std::string> notes;
    std::optional<std::vector<quillmere::recipe::Filament>> palette;
};

struct ImportProgressReport {
    std::string text;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// Both may be called from several pool workers at once.
using ImportProgressCallback = std::function<void(const ImportProgressReport&)>;
using ImportCancelCheck = std::function<bool()>;

// The repair of one imported mesh: the report with the closed mesh, or one lower-case message
// without a final stop. The application's is the kernel's (`default_repair`); tests put a
// stand-in behind it to fail, cancel or stall chosen parts.
struct RepairResult {
    tl::kernel::Report report;
    tl::model::Mesh mesh;
    // The last this many warnings speak of the whole mesh (its units, bodies and size), which
    // one part of several is not.
    std::size_t whole_model_warnings = 0;
};
using RepairFunction = std::function<std::expected<RepairResult, std::string>(
    const tl::model::Mesh& mesh, const ImportCancelCheck& cancel)>;
// The kernel's repair of imported meshes (`tl::kernel::run_repair_job`).
RepairFunction default_repair();

// Sentences: "This file has {n} parts; Quillmere imports up to 250.", "The file has no solid
// parts to import.", "Edit cancelled." (cancellation wins over any part's failure), the first
// failed part's sentence in part order, and the 500,000-triangle refusal. Parts are prepared on
// the shared oneTBB pool into slots sized up front; several parts report "Repairing part {k} of
// {n}…" first with done 0 and then once per finished part but the last. An exception escaping a
// part's work is rethrown to the caller once every part has ended.
std::expected<PreparedImport, std::string> prepare_import(tl::formats::ImportedModel model,
                                                          const ImportProgressCallback& progress,
                                                          const ImportCancelCheck& cancel,
                                                          const RepairFunction& repair = default_repair());

}  // namespace quillmere::imports

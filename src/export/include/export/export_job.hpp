// The blocking half of an export: the revision's model to the files of one format, written
// where the user chose.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/export_files.hpp"
#include "bambu/cache.hpp"
#include "export/filament_slots.hpp"
#include "records/arguments.hpp"

namespace quillmere::exports {

struct ExportJob {
    std::string model_bytes;  // the revision's model document as stored
    std::string design_name;
    std::filesystem::path destination;
    ExportFormat format = ExportFormat::glb;
    std::optional<SlotList> slots;
    std::optional<std::vector<std::uint8_t>> photo;  // the revision's photo.png
    // A Bambu Studio project only: the page's request, the cache and the program it names.
    std::optional<records::ProjectRequest> project;
    bambu::BambuCacheHandle cache;
    std::filesystem::path program;
};

// Decodes the model, assigns the slots (for a Bambu Studio project then chooses the filaments,
// with the photo or a 512 x 512 picture as thumbnail), builds the files and writes them one by one with
// `save_chosen_file`; answers the written paths in order, or the first failure (files written
// before it stay). Runs on the caller's thread, a blocking-pool worker.
std::expected<std::vector<std::string>, std::string> export_job(const ExportJob& job);

}  // namespace quillmere::exports

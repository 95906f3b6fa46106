/*
 * Runs one export from encoded model to saved files and returns their paths. Filament slots are
 * assigned first, because the later steps take palette order as slot order. Names are cleaned
 * next, before a thumbnail, filament choice or writer uses the model. Saving starts only once all
 * files have been built in memory.
 */
#include "export/export_job.hpp"

#include "bambu/filament_choice.hpp"
#include "projects/files.hpp"
#include "render/thumbnail.hpp"

namespace quillmere::exports {

std::expected<std::vector<std::string>, std::string> export_job(const ExportJob& job) {
    auto model = tl::model::ModelDoc::decode(std::span(
        reinterpret_cast<const std::uint8_t*>(job.model_bytes.data()), job.model_bytes.size()));
    if (!model) return std::unexpected(model.error());
    auto slotted = assign_filament_slots(std::move(*model), job.slots);
    if (!slotted) return std::unexpected(slotted.error());
    show_names(*slotted);
    const std::string design_name = shown_name(job.design_name);
    std::optional<BambuProjectChoice> project;
    // If the project or cache is absent, `project` stays empty and `export_files` answers a Bambu
    // export with its request to choose a printer.
    if (job.format == ExportFormat::bambu && job.project && job.cache) {
        // Drawn before the next call, which moves the model out; `chosen->first` then puts a model
        // back for the writers.
        std::vector<std::uint8_t> thumbnail =
            job.photo ? *job.photo : render::render_thumbnail(*slotted, 512, 512);
        auto chosen = bambu::choose_filaments_for_colors(*job.cache, job.program,
                                                         std::move(*slotted), *job.project,
                                                         design_name, std::move(thumbnail));
        if (!chosen) return std::unexpected(chosen.error());
        *slotted = std::move(chosen->first);
        project = BambuProjectChoice{std::move(chosen->second)};
    }
    auto files = export_files(*slotted, job.format, design_name, job.destination,
                              project ? &*project : nullptr, job.photo);
    if (!files) return std::unexpected(files.error());
    std::vector<std::string> written;
    for (const auto& file : *files) {
        auto saved = projects::save_chosen_file(
            file.path, std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()),
            file.beside ? projects::ChosenFile::beside : projects::ChosenFile::replace);
        // The first failed save ends the export; files saved earlier in the loop are not removed
        // here.
        if (!saved) return std::unexpected(saved.error());
        written.push_back(file.path.string());
    }
    return written;
}

}  // namespace quillmere::exports

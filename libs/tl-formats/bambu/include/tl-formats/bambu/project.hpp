// The Bambu Studio project package: one archive in the 3MF layout that Bambu Studio opens as a
// ready project, with one plate, the objects placed, the chosen presets copied in as project
// settings and every colour on a filament slot (or a mix of slots).
//
// Every check runs before the first archive byte, so a refused project leaves no partial
// output. The archive is built in memory, its buffer reserved at 8 bytes per triangle plus
// 256 KiB; the object parts stream from the model into their entries (no second copy of the
// mesh). Blocking: reads presets through the installation's caches and the flush data files.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tl-formats/bambu/install.hpp"
#include "tl-formats/bambu/project_filaments.hpp"
#include "tl-formats/threemf_write.hpp"
#include "tl-model/model.hpp"

namespace tl::formats::bambu {

struct BambuProjectRequest {
    BambuInstallation installation;
    std::string printer;  // printer preset name
    std::string process;  // process preset name
    std::vector<ColorChoice> colors;  // one per palette entry, in palette order
    std::string title;
    std::optional<std::vector<std::uint8_t>> thumbnail;  // PNG; becomes the plate picture
    std::optional<bool> sublayers;  // none: as the process preset says
};

// The archive's bytes or the first failing sentence: the model's own check, the version (2 or
// newer), one colour choice per palette entry, the presets (printer, its merged form, the
// process, both instantiable, the process fitting the printer), the filament slots, the plate;
// then "Could not write the 3MF: {}" for a failure of the archive writer.
std::expected<std::vector<std::uint8_t>, std::string> write_bambu_studio_project(
    const tl::model::ModelDoc& model, const BambuProjectRequest& request);

// ---- the package's texts, for their own tests ----------------------------------------------
std::string project_content_types();
std::string project_relationships(bool thumbnail);
std::string object_relationships(std::size_t groups);
// `placements` holds one translation per group.
std::string root_model_xml(const tl::model::ModelDoc& model, std::span<const ObjectGroup> groups,
                           std::span<const std::array<float, 3>> placements,
                           std::string_view version, std::string_view title);
std::string plate_block_xml(std::span<const ObjectGroup> groups, bool thumbnail);
std::string slice_info_config(std::string_view version);

}  // namespace tl::formats::bambu

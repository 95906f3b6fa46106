// The seven export formats and the files each one makes, built in memory from a model whose
// palette is already in filament-slot order.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tl-formats/bambu/project.hpp"
#include "tl-model/model.hpp"

namespace quillmere::exports {

// One of the seven formats; compares and switches as its `Value`.
struct ExportFormat {
    enum Value : std::uint8_t { bambu, threemf, threemf_standard, stl, stl_colors, obj, glb };
    Value value;
    constexpr ExportFormat(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    // The exact page texts "bambu", "3mf", "3mf-standard", "stl", "stl-colors", "obj", "glb";
    // anything else, another letter case included, is "Choose 3MF, STL, OBJ or GLB.".
    static std::expected<ExportFormat, std::string> deserialize(std::string_view text);
};
// The save dialog's filter label and the extension (without the dot).
std::string_view format_label(ExportFormat format);
std::string_view format_extension(ExportFormat format);

// A text usable inside a file name: control characters, direction marks and
// " * / : < > ? \ | dropped, the first 60 kept characters, white space then trailing full stops
// then white space trimmed; "model" when nothing is left.
std::string export_file_stem(std::string_view text);

// A name as the exported files show it: each control character and direction mark a space. A
// line break in a name would end a line of an OBJ or a slicer's config early, and an override
// would show the slicer another name than the one kept.
std::string shown_name(std::string_view text);
// The model's object and filament names in that form, before any writer sees them.
void show_names(tl::model::ModelDoc& model);

struct ExportFile {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
    // Goes beside the chosen file (an OBJ's material library): written only where no file is.
    bool beside = false;
};

// The material library of an OBJ export to `destination`: its stem with spaces as "_" and
// ".mtl", else "{stem}_2.mtl", "{stem}_3.mtl", … up to 99 when the name is taken, so no file
// the user did not choose is replaced. A taken name is kept only when it is the library that
// the chosen OBJ file, itself being replaced, was exported with (both begin as this writer
// writes them, the OBJ naming it). Looks at the folder and reads the first bytes of at most
// two files per name; refuses with a sentence when every name is taken.
inline constexpr int max_library_tries = 99;
struct ObjLibrary {
    std::string name;
    bool replaces = false;  // the replaced export's own library is there
};
std::expected<ObjLibrary, std::string> obj_library(const std::filesystem::path& destination);

// What the Bambu Studio project writer needs besides the model: the request the filament
// choice formed (presets, one colour choice per palette entry, title, thumbnail).
struct BambuProjectChoice {
    tl::formats::bambu::BambuProjectRequest request;
};

// The files of one export in writing order, or one sentence; nothing is written here. The
// thumbnail is used by the two 3MF formats only (a 512 x 512 picture is drawn when none is
// given). "stl" and "stl-colors" unite regions through the geometry kernel. "bambu" needs
// `project` and writes the Bambu Studio project package.
std::expected<std::vector<ExportFile>, std::string> export_files(
    const tl::model::ModelDoc& model, ExportFormat format, std::string_view design_name,
    const std::filesystem::path& destination, const BambuProjectChoice* project,
    const std::optional<std::vector<std::uint8_t>>& thumbnail);

}  // namespace quillmere::exports

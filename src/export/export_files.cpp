/*
 * Turns a model into the finished bytes of one export, held in memory with the path each file goes
 * to. `export_files` picks a writer by format and passes on a failure as a sentence, so a caller
 * gets either the complete set or none. One table gives the formats their page texts, labels and
 * extensions, and `deserialize` searches it too. Names take one of two paths: `shown_name` for
 * text inside a file, `export_file_stem` for text in a file name. The OBJ branch looks at the
 * destination folder to name its library before it makes the OBJ text.
 */
#include "export/export_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "render/thumbnail.hpp"
#include "tl-base/text.hpp"
#include "tl-formats/glb.hpp"
#include "tl-formats/obj_write.hpp"
#include "tl-formats/stl.hpp"
#include "tl-formats/threemf_write.hpp"
#include "tl-formats/zip_writer.hpp"
#include "tl-kernel/report.hpp"

namespace quillmere::exports {

namespace {

struct FormatRow {
    ExportFormat format;
    std::string_view text;
    std::string_view label;
    std::string_view extension;
};

// Rows stand in the order of `ExportFormat::Value`, because `row_of` uses the value as an index:
// `stl` is 3 and finds the fourth row. A format added to one must go at the same place in the
// other.
constexpr std::array<FormatRow, 7> formats{{
    {ExportFormat::bambu, "bambu", "Bambu Studio project", "3mf"},
    {ExportFormat::threemf, "3mf", "3MF for Bambu Studio and OrcaSlicer", "3mf"},
    {ExportFormat::threemf_standard, "3mf-standard", "3MF with standard colors", "3mf"},
    {ExportFormat::stl, "stl", "STL", "stl"},
    {ExportFormat::stl_colors, "stl-colors", "Zip of STL files, one per color", "zip"},
    {ExportFormat::obj, "obj", "OBJ with materials", "obj"},
    {ExportFormat::glb, "glb", "GLB (binary glTF)", "glb"},
}};

const FormatRow& row_of(ExportFormat format) {
    return formats[format.value];
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string trim_all(std::string_view text) {
    return std::string(tl::text::trim(text));
}

std::string zip_sentence(std::string_view error) {
    return fmt::format("Could not write the zip: {}", error);
}

// Makes one STL per pair of object and filament that has regions. Each pair gets a temporary model
// holding just its regions, which the kernel turns into a mesh; entries follow object order, then
// palette order.
std::expected<std::vector<std::uint8_t>, std::string> stl_zip(const tl::model::ModelDoc& model) {
    tl::formats::ZipWriter zip;
    std::vector<std::string> used;
    for (std::size_t object = 0; object < model.objects.size(); ++object) {
        for (std::size_t filament = 0; filament < model.palette.size(); ++filament) {
            tl::model::ModelDoc part;
            part.palette = model.palette;
            // All objects are copied, not just the current one, so that the object index stored in
            // each region and passed to `object_mesh` keeps its meaning.
            part.objects = model.objects;
            for (const auto& region : model.regions)
                if (region.object == object && region.filament == filament)
                    part.regions.push_back(region);
            // A pair without regions gives no entry, so the numbers can have gaps: an object using
            // the first and third filaments gets entries numbered 1 and 3.
            if (part.regions.empty()) continue;
            auto mesh = tl::kernel::object_mesh(part, static_cast<std::uint16_t>(object));
            if (!mesh) return std::unexpected(mesh.error());
            const std::string colour = export_file_stem(model.palette[filament].name);
            const std::string base =
                model.objects.size() >= 2
                    ? fmt::format("{} - {} {}", export_file_stem(model.objects[object].name),
                                  filament + 1, colour)
                    : fmt::format("{} {}", filament + 1, colour);
            // Objects may share a name, or differ just in characters that `export_file_stem`
            // drops. Two objects "Leg" with a first filament "Red" give "Leg - 1 Red.stl" and then
            // "Leg - 1 Red (2).stl".
            std::string name = base + ".stl";
            for (unsigned counter = 2; std::find(used.begin(), used.end(), name) != used.end();
                 ++counter)
                name = fmt::format("{} ({}).stl", base, counter);
            if (auto started = zip.start_entry(name, {.method = tl::formats::ZipMethod::deflate,
                                                      .level = -1});
                !started)
                return std::unexpected(zip_sentence(started.error()));
            if (auto written = zip.write(tl::formats::write_stl(*mesh)); !written)
                return std::unexpected(zip_sentence(written.error()));
            used.push_back(std::move(name));
        }
    }
    // No name was used, so no pair had regions; a model without objects or with an empty palette
    // ends here too.
    if (used.empty()) return std::unexpected(std::string("The model has nothing to export."));
    auto bytes = std::move(zip).finish();
    if (!bytes) return std::unexpected(zip_sentence(bytes.error()));
    return std::move(*bytes);
}

// Whether the file begins with `prefix`; a FIFO or device is never opened for it.
bool begins_with(const std::filesystem::path& path, std::string_view prefix) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOFOLLOW makes it fail
    // when the last path component is a symbolic link. What does open is read only if `fstat`
    // reports a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info {};
    std::string head(prefix.size(), '\0');
    std::size_t got = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // `read` may return fewer bytes than asked for, so it repeats until the prefix length is
        // filled. End of file or an error stops it, and the short count then makes the result
        // false.
        while (got < head.size()) {
            const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return got == prefix.size() && head == prefix;
}

// The link itself is examined, not its target, so a dangling link counts as taken. So does a path
// whose status can't be read, since that is not reported as `not_found`.
bool name_taken(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::expected<ExportFormat, std::string> ExportFormat::deserialize(std::string_view text) {
    for (const auto& row : formats)
        if (row.text == text) return row.format;
    return std::unexpected(std::string("Choose 3MF, STL, OBJ or GLB."));
}

std::string_view format_label(ExportFormat format) {
    return row_of(format).label;
}

std::string_view format_extension(ExportFormat format) {
    return row_of(format).extension;
}

// Decoding comes first, so the replacement works on valid UTF-8 even when the name holds broken
// bytes.
std::string shown_name(std::string_view text) {
    return tl::text::replace_hidden_characters(tl::text::from_utf8_lossy(text), " ");
}

void show_names(tl::model::ModelDoc& model) {
    for (auto& object : model.objects) object.name = shown_name(object.name);
    for (auto& filament : model.palette) {
        filament.name = shown_name(filament.name);
        // Material texts get the same treatment; a filament without one stays without.
        if (filament.material) filament.material = shown_name(*filament.material);
    }
}

std::string export_file_stem(std::string_view text) {
    std::string kept;
    std::size_t count = 0;
    // Hidden characters go before the count starts, so they use up none of the 60 places.
    const std::string visible = tl::text::replace_hidden_characters(tl::text::from_utf8_lossy(text), "");
    for (char32_t c : tl::text::scalars(visible)) {
        if (count == 60) break;
        if (std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos) continue;
        tl::text::append_utf8(kept, c);
        ++count;
    }
    // Removing full stops can expose a space, hence the second trim: "Lid .." becomes "Lid " and
    // then "Lid".
    std::string stem = trim_all(kept);
    while (!stem.empty() && stem.back() == '.') stem.pop_back();
    stem = trim_all(stem);
    return stem.empty() ? "model" : stem;
}

std::expected<ObjLibrary, std::string> obj_library(const std::filesystem::path& destination) {
    std::string stem = destination.has_stem() ? tl::text::from_utf8_lossy(destination.stem().string())
                                              : std::string("model");
    // The name ends up on the OBJ's `mtllib` line, where some readers split at spaces. "Lamp
    // foot.obj" leads to "Lamp_foot.mtl", then "Lamp_foot_2.mtl".
    std::replace(stem.begin(), stem.end(), ' ', '_');
    const std::filesystem::path folder = destination.parent_path();
    for (int n = 1; n <= max_library_tries; ++n) {
        const std::string name = n == 1 ? stem + ".mtl" : fmt::format("{}_{}.mtl", stem, n);
        if (!name_taken(folder / name)) return ObjLibrary{name, false};
        // Replacing the chosen OBJ file replaces the library it was exported with, no other.
        if (begins_with(destination, "# Quillmere\nmtllib " + name + "\n") &&
            begins_with(folder / name, "# Quillmere\n"))
            return ObjLibrary{name, true};
    }
    return std::unexpected(fmt::format("Every name for the material library beside {} is taken; choose another file name.",
                                       tl::text::from_utf8_lossy(destination.filename().string())));
}

std::expected<std::vector<ExportFile>, std::string> export_files(
    const tl::model::ModelDoc& model, ExportFormat format, std::string_view design_name,
    const std::filesystem::path& destination, const BambuProjectChoice* project,
    const std::optional<std::vector<std::uint8_t>>& thumbnail) {
    std::vector<ExportFile> files;
    switch (format) {
        case ExportFormat::bambu:
            if (!project)
                return std::unexpected(std::string(
                    "Choose a printer, a process and filaments for the Bambu Studio project."));
            {
                // The title and thumbnail travel inside the request, so `design_name` and
                // `thumbnail` go unused for this format.
                auto package = tl::formats::bambu::write_bambu_studio_project(model, project->request);
                if (!package) return std::unexpected(package.error());
                files.push_back({destination, std::move(*package)});
                break;
            }
        case ExportFormat::threemf:
        case ExportFormat::threemf_standard: {
            // Held in a local because the span passed to `write_3mf` owns nothing; the picture has
            // to outlive that call.
            const std::vector<std::uint8_t> picture =
                thumbnail ? *thumbnail : render::render_thumbnail(model, 512, 512);
            // Trimming follows `shown_name`, so a line break at either end of the name, turned
            // into a space, disappears as well.
            auto package = tl::formats::write_3mf(model, trim_all(shown_name(design_name)),
                                                  std::span<const std::uint8_t>(picture),
                                                  format == ExportFormat::threemf_standard);
            if (!package) return std::unexpected(package.error());
            files.push_back({destination, std::move(*package)});
            break;
        }
        case ExportFormat::stl: {
            // `std::nullopt` in place of an object index asks for one mesh of the whole model,
            // where `stl_zip` asks object by object.
            auto mesh = tl::kernel::object_mesh(model, std::nullopt);
            if (!mesh) return std::unexpected(mesh.error());
            files.push_back({destination, tl::formats::write_stl(*mesh)});
            break;
        }
        case ExportFormat::stl_colors: {
            auto archive = stl_zip(model);
            if (!archive) return std::unexpected(archive.error());
            files.push_back({destination, std::move(*archive)});
            break;
        }
        case ExportFormat::obj: {
            // The library name must be settled before `write_obj`, which is given it for the OBJ
            // text.
            auto library = obj_library(destination);
            if (!library) return std::unexpected(library.error());
            auto texts = tl::formats::write_obj(model, library->name);
            files.push_back({destination, bytes_of(texts.obj)});
            // `beside` is set unless the library belongs to the export being replaced. A name that
            // was free when `obj_library` looked is therefore still not overwritten if a file has
            // appeared there since.
            files.push_back({destination.parent_path() / library->name, bytes_of(texts.mtl), !library->replaces});
            break;
        }
        case ExportFormat::glb:
            files.push_back({destination, tl::formats::write_glb(model)});
            break;
    }
    return files;
}

}  // namespace quillmere::exports

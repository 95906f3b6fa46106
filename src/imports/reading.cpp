/*
 * Reads a model file from disk into an ImportedModel and derives display names from its path.
 * read_model_file loads the bytes through read_capped, picks the STL, OBJ or 3MF reader by
 * extension and keeps the file's stamp with the result. For OBJ files the reader calls back into
 * load_material_library, which uses read_capped with a limit of its own. LoadedImport::is_current
 * later compares the kept stamp with a new one to tell whether the loaded data still matches the
 * file.
 */
#include "imports/reading.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "projects/files.hpp"
#include "tl-base/text.hpp"
#include "tl-formats/obj.hpp"
#include "tl-formats/stl.hpp"
#include "tl-formats/threemf.hpp"

namespace quillmere::imports {

namespace {

// Size and modification time, the latter as one count of nanoseconds: 5 s and 7 ns become
// 5000000007. Two writes within the same second can thus still differ.
FileStamp stamp_from(const struct stat& info) {
    const auto seconds = static_cast<std::uint64_t>(info.st_mtim.tv_sec);
    const auto nanos = static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
    return {static_cast<std::uint64_t>(info.st_size), seconds * 1'000'000'000u + nanos};
}

// Closes the descriptor on every path.
struct Descriptor {
    // A failed open gives a negative number, which the destructor leaves alone. Do not copy a
    // Descriptor: both copies would close the same number.
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// ---- names -------------------------------------------------------------------------------------

std::string cut_text(std::string_view text, std::size_t length) {
    // Replaces invalid UTF-8 first, so that the loop below can rely on well-formed sequences.
    std::string clean = tl::text::from_utf8_lossy(text);
    std::size_t count = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        // Each code point begins with a byte that is not a continuation byte.
        if ((static_cast<unsigned char>(clean[i]) & 0xC0) != 0x80) {
            // This byte would begin one code point too many, so the text ends just before it and
            // no character is split. Cutting "añb" to 2 stops at byte 3 and leaves "añ".
            if (count == length) {
                clean.resize(i);
                break;
            }
            ++count;
        }
    }
    return clean;
}

std::string display_name(const fs::path& path) {
    fs::path name = path.filename();
    // A path that ends in a slash has an empty filename, and ".." names no file, so both get a
    // neutral name.
    if (name.empty() || name == "..") return "model";
    return cut_text(name.native(), 80);
}

std::string lower_extension(const fs::path& path) {
    const std::string name = path.filename().native();
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension, so ".stl" has none. ".." needs its own
    // test because its last dot is at position 1.
    if (dot == std::string::npos || dot == 0 || name == "..") return {};
    std::string extension = name.substr(dot + 1);
    // ASCII only and independent of the locale: "Part.STL" gives "stl".
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

std::string file_stem(const fs::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "..") return {};
    const auto dot = name.rfind('.');
    // Without an extension by the rule of lower_extension, the whole name is the stem. Otherwise
    // just the last suffix goes: "part.v2.stl" gives "part.v2".
    if (dot == std::string::npos || dot == 0) return tl::text::from_utf8_lossy(name);
    return tl::text::from_utf8_lossy(std::string_view(name).substr(0, dot));
}

std::string file_stem_name(const fs::path& path) {
    const std::string stem = file_stem(path);
    return stem.empty() ? std::string("model") : cut_text(stem, 80);
}

// ---- files -------------------------------------------------------------------------------------

std::optional<FileStamp> stamp_of(const fs::path& path) {
    // Follows symbolic links, so the stamp is that of the target. Any failure, such as a deleted
    // file, gives nullopt.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return stamp_from(info);
}

bool LoadedImport::is_current(const fs::path& other) const {
    // Paths are compared as written, so another spelling of the same file counts as different.
    // Without a stamp nothing can be confirmed, and the answer is false.
    if (path.compare(other) != 0 || !stamp) return false;
    auto now = stamp_of(other);
    return now && *now == *stamp;
}

// Reads at most limit + 1 bytes; the one byte beyond the limit is what proves a file too large. On
// success the outcome keeps its initial value, while each failure sets it.
CappedRead read_capped(const fs::path& path, std::uint64_t limit) {
    CappedRead out;
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) {
        out.outcome = CappedRead::Outcome::cannot_open;
        // errno is turned into text before anything else runs, because later calls, the close in
        // Descriptor included, may change it.
        out.error = std::strerror(errno);
        return out;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        out.outcome = CappedRead::Outcome::cannot_open;
        out.error = std::strerror(errno);
        return out;
    }
    // Taken from the open descriptor before the first read, so a write during the read shows up
    // later as a different stamp.
    out.stamp = stamp_from(info);
    // Turns down a file that is already too large before any memory is set aside for it.
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > limit) {
        out.outcome = CappedRead::Outcome::too_large;
        return out;
    }
    if (!S_ISREG(info.st_mode)) {
        out.outcome = CappedRead::Outcome::not_regular;
        out.error = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : std::string(projects::not_regular_reason);
        return out;
    }
    // The size stat gave is a hint only: the file may grow or shrink while it is read.
    out.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        // Keeps room in the buffer, because a read of zero bytes would look like the end of the
        // file. If a file stated as 10 bytes has grown, its full 11-byte buffer goes to 4118, or
        // to limit + 1 if that is less.
        if (filled == out.bytes.size()) {
            if (filled > limit) break;
            out.bytes.resize(std::min<std::uint64_t>(limit + 1, filled * 2 + 4096));
        }
        ssize_t got = ::read(file.fd, out.bytes.data() + filled, out.bytes.size() - filled);
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is simply repeated.
            if (errno == EINTR) continue;
            out.outcome = CappedRead::Outcome::cannot_read;
            out.error = std::strerror(errno);
            out.bytes.clear();
            return out;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // Reached when the file grew past the limit after its size was taken.
    if (filled > limit) {
        out.outcome = CappedRead::Outcome::too_large;
        out.bytes.clear();
        return out;
    }
    out.bytes.resize(filled);
    return out;
}

std::optional<std::vector<std::uint8_t>> load_material_library(const fs::path& obj_path,
                                                               std::string_view name) {
    const std::string trimmed(tl::text::trim(name));
    // Either separator counts: libraries written on Windows name their folders with "\".
    const auto slash = trimmed.find_last_of("/\\");
    // Keeps the last component alone, so "textures\wood.mtl" is looked up as "wood.mtl" beside the
    // OBJ file, whatever folder the file names.
    const std::string last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    const fs::path folder = obj_path.parent_path();
    // A bare "model.obj" has no parent path, so no library is loaded for it.
    if (obj_path.filename().empty() || !obj_path.has_parent_path()) return std::nullopt;
    auto read = read_capped(folder / last, max_material_library_bytes);
    // A library that cannot be read gives nullopt, which leaves it to the OBJ reader how to go on
    // without it.
    if (read.outcome != CappedRead::Outcome::read) return std::nullopt;
    return std::move(read.bytes);
}

// Failures to open and excess size are reported before the extension is looked at. Other read
// failures come after it, so a folder without a known extension gets the message about supported
// formats.
std::expected<LoadedImport, std::string> read_model_file(const fs::path& path) {
    const std::string name = display_name(path);
    auto read = read_capped(path, max_model_file_bytes);
    using Outcome = CappedRead::Outcome;
    if (read.outcome == Outcome::cannot_open)
        return std::unexpected(fmt::format("Could not open {}: {}", name, read.error));
    if (read.outcome == Outcome::too_large)
        return std::unexpected(
            fmt::format("{} is larger than {} MB.", name, max_model_file_bytes / 1'000'000));
    const std::string extension = lower_extension(path);
    if (extension != "stl" && extension != "3mf" && extension != "obj")
        return std::unexpected(fmt::format("{}: Quillmere imports STL, 3MF and OBJ files.", name));
    if (read.outcome != Outcome::read)
        return std::unexpected(fmt::format("Could not read {}: {}", name, read.error));

    LoadedImport loaded{.stamp = read.stamp, .path = path, .model = {}};
    // An STL file becomes one object with one unnamed part, without paint or filament, so later
    // steps need no special case for the format.
    if (extension == "stl") {
        auto mesh = tl::formats::read_stl(read.bytes);
        if (!mesh) return std::unexpected(std::move(mesh.error()));
        tl::formats::ImportedObject object;
        object.parts.push_back({.name = {},
                                .mesh = std::move(*mesh),
                                .paint = std::nullopt,
                                .filament = std::nullopt,
                                .negative = false});
        loaded.model.objects.push_back(std::move(object));
        loaded.model.made_by = tl::formats::MadeBy::unknown;
    } else if (extension == "obj") {
        // The callback borrows path and is meant for use during this call.
        auto model = tl::formats::read_obj(
            read.bytes, [&path](std::string_view library) { return load_material_library(path, library); });
        if (!model) return std::unexpected(std::move(model.error()));
        loaded.model = std::move(*model);
    } else {
        auto model = tl::formats::read_3mf(read.bytes);
        if (!model) return std::unexpected(std::move(model.error()));
        loaded.model = std::move(*model);
    }
    return loaded;
}

}  // namespace quillmere::imports

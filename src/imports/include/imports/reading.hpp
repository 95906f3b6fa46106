// Reading a file the user picked into an imported model: the reader chosen by extension, the
// file opened once and read under a cap, and a stamp of the file so that a later command can
// tell whether what it keeps still describes the file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tl-formats/imported.hpp"

namespace quillmere::imports {

namespace fs = std::filesystem;

inline constexpr std::uint64_t max_model_file_bytes = 400'000'000;
inline constexpr std::uint64_t max_material_library_bytes = 67'108'864;

// A file's size in bytes and last-write time in nanoseconds, as stat reports them.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A model file as read. The stamp is absent when it could not be taken.
struct LoadedImport {
    std::optional<FileStamp> stamp;
    fs::path path;
    tl::formats::ImportedModel model;

    // Whether this still describes the file at `path`: the same path component by component,
    // a stamp taken, and the file's size and last-write time now equal to it. One stat.
    bool is_current(const fs::path& other) const;
};

// ---- names -----------------------------------------------------------------------------------

// `text` with bytes that are not UTF-8 replaced, cut to its first `length` code points.
std::string cut_text(std::string_view text, std::size_t length);
// The last path component (extension included) cut to 80 code points; "model" when the path
// has none (a root, or one ending in "..").
std::string display_name(const fs::path& path);
// The text after the file name's last dot in ASCII lower case; empty without a dot or when the
// only dot is the name's first character.
std::string lower_extension(const fs::path& path);
// The file name without its extension, bytes that are not UTF-8 replaced; empty without one.
std::string file_stem(const fs::path& path);
// The file stem cut to 80 code points; "model" when the path has none. Busy jobs name their
// file this way.
std::string file_stem_name(const fs::path& path);

// ---- files -----------------------------------------------------------------------------------

// The stamp of the file at `path` now, or none when stat fails.
std::optional<FileStamp> stamp_of(const fs::path& path);

// The whole content of a regular file, opened once without blocking (a FIFO or device answers
// at once) and read from that handle at most `limit` + 1 bytes.
struct CappedRead {
    enum class Outcome { read, cannot_open, not_regular, too_large, cannot_read };
    Outcome outcome = Outcome::read;
    std::vector<std::uint8_t> bytes;
    std::optional<FileStamp> stamp;  // from the open handle, before reading
    std::string error;               // the system's text for cannot_open and cannot_read
};
CappedRead read_capped(const fs::path& path, std::uint64_t limit);

// The OBJ reader's material libraries: the named file's last component looked up in the OBJ
// file's own folder, a regular file of at most 64 MiB; anything else is a missing library.
std::optional<std::vector<std::uint8_t>> load_material_library(const fs::path& obj_path,
                                                               std::string_view name);

// Reads an STL, OBJ or 3MF file. Sentences: "Could not open {name}: {why}", "{name} is larger
// than 400 MB.", "{name}: Quillmere imports STL, 3MF and OBJ files.", "Could not read {name}:
// {why}", and the readers' own, unchanged. Blocks on the file; run it on the blocking pool.
std::expected<LoadedImport, std::string> read_model_file(const fs::path& path);

}  // namespace quillmere::imports

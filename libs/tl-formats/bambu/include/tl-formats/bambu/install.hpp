// One installed Bambu Studio: where it is, its version, and the index of its preset files.
//
// `BambuInstallation` is the handle every other Bambu Studio reader goes through. Copies are
// cheap and share the index and the two preset caches (presets.hpp). Everything here reads
// files and blocks; nothing takes a lock except the preset caches' own short ones.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tl-base/json.hpp"
#include "tl-formats/bambu/files.hpp"
#include "tl-formats/bambu/preset_map.hpp"

namespace tl::formats::bambu {

// The host named wherever the user is told to install Bambu Studio.
inline constexpr std::string_view bambu_site_host = "bambulab.com";

// "Bambu Studio isn't installed in {folder}. Install it from bambulab.com or choose its folder."
std::string missing_executable_sentence(const fs::path& folder);

struct BambuVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;
    std::uint16_t build = 0;
    // Each number with at least two digits, joined by ".": 2.0.100.1 is "02.00.100.01".
    std::string text() const;
    friend auto operator<=>(const BambuVersion&, const BambuVersion&) = default;
};

// The four lists of the index, in the order the index is walked.
enum class PresetKind : std::uint8_t { PrinterModel, Printer, Process, Filament };
// "printer", "process", "filament"; the printer model is never named ("printer model").
std::string_view kind_word(PresetKind kind);

// The first fixed-version record (the signature BD 04 EF FE followed by structure version 1.0)
// of a Windows program, read in streamed chunks so that memory stays at the chunk size whatever
// the file's size. None when there is no record with its 16 bytes in the file; the failure is
// the system's message of a read error.
std::expected<std::optional<BambuVersion>, std::string> scan_version_resource(
    const fs::path& program, std::size_t chunk_size = 1 << 20);

// Whether a file name is one of the program's: `bambu-studio`, `bambu-studio.exe`, or a name
// ending in ".AppImage", ASCII letter case ignored as Windows ignores it.
bool is_program_file_name(std::string_view name);

class BambuInstallation {
  public:
    // ---- what was found ------------------------------------------------------------------
    // The folder that holds the program file.
    const fs::path& folder() const;
    BambuVersion version() const;
    // folder/resources/profiles/BBL: every preset path lies below it.
    const fs::path& profiles_folder() const;

    // ---- the preset index ----------------------------------------------------------------
    // The preset file of a name of that kind; none when the index does not list it.
    std::optional<fs::path> preset_path(PresetKind kind, std::string_view name) const;
    // The names of a kind in the order of their first appearance in the index.
    std::vector<std::string> preset_names(PresetKind kind) const;

    // The reads every reader of this installation goes through.
    const Files& files() const;

    struct Data;
    explicit BambuInstallation(std::shared_ptr<Data> data) : data_(std::move(data)) {}
    Data& data() const { return *data_; }

  private:
    std::shared_ptr<Data> data_;
};

// The installation of a program file or of its folder.
//
// A path whose last component is `bambu-studio`, `bambu-studio.exe` or ends in ".AppImage"
// (ASCII case ignored in the suffix) names the program and its parent is the folder; any other
// path is the folder, holding `bambu-studio` or else `bambu-studio.exe`. The version is read
// from the fixed-version record of `bambu-studio.exe`, and from the `version` key of BBL.json
// ("02.00.00.74") for the other program files. Reads the program (Windows layout only) and
// BBL.json; the preset files are not opened here.
std::expected<BambuInstallation, std::string> find_bambu_installation(
    const fs::path& path, std::shared_ptr<const Files> files = real_files());

// ---- reading preset values ----------------------------------------------------------------
// A preset value as text: a string unchanged, an array by its first element, true "1", false
// "0", an integer as written ("256"), any other number in shortest form ("1.0"); else none.
std::optional<std::string> setting_text(const tl::json::Value& value);
// Each element's text (an array) or the value's own (anything else), leaving out no-text ones.
std::vector<std::string> setting_texts(const PresetMap& map, std::string_view key);
// The first of setting_texts when there is one and it is not empty.
std::optional<std::string> first_text(const PresetMap& map, std::string_view key);
// The texts of setting_texts, trimmed, that read as decimal numbers.
std::vector<double> setting_numbers(const PresetMap& map, std::string_view key);
// setting_text of the key's value; none for a missing key.
std::optional<std::string> setting_text(const PresetMap& map, std::string_view key);

}  // namespace tl::formats::bambu

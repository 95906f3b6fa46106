// Finding an installation and reading its preset index.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "decimal.hpp"
#include "installation_data.hpp"
#include "tl-base/text.hpp"

namespace tl::formats::bambu {

std::string missing_executable_sentence(const fs::path& folder) {
    return fmt::format("Bambu Studio isn't installed in {}. Install it from {} or choose its folder.",
                       folder.string(), bambu_site_host);
}

std::string BambuVersion::text() const {
    return fmt::format("{:02}.{:02}.{:02}.{:02}", major, minor, patch, build);
}

std::string_view kind_word(PresetKind kind) {
    switch (kind) {
        case PresetKind::Printer: return "printer";
        case PresetKind::Process: return "process";
        case PresetKind::Filament: return "filament";
        case PresetKind::PrinterModel: break;
    }
    return "printer model";
}

// The references returned here point into data_ and are valid only as long as it is.
const fs::path& BambuInstallation::folder() const { return data_->folder; }
BambuVersion BambuInstallation::version() const { return data_->version; }
const fs::path& BambuInstallation::profiles_folder() const { return data_->profiles_folder; }
const Files& BambuInstallation::files() const { return *data_->files; }

// The name must match exactly, letter case included. The path comes straight from the index, and
// nothing here checks that the file exists.
std::optional<fs::path> BambuInstallation::preset_path(PresetKind kind,
                                                       std::string_view name) const {
    auto it = data_->preset_index.find(PresetKey{kind, std::string(name)});
    if (it == data_->preset_index.end()) return std::nullopt;
    return it->second;
}

// Names come in the order the index first listed them, which is why index_order is kept beside the
// lookup map.
std::vector<std::string> BambuInstallation::preset_names(PresetKind kind) const {
    std::vector<std::string> names;
    for (const auto& key : data_->index_order)
        if (key.kind == kind) names.push_back(key.name);
    return names;
}

namespace {

// Folds only A to Z and leaves other bytes alone, so the result doesn't depend on the locale and
// UTF-8 names compare byte for byte outside ASCII.
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    auto tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

bool equals_ascii_nocase(std::string_view text, std::string_view other) {
    return text.size() == other.size() && ends_with_ascii_nocase(text, other);
}

// With the error_code overload, a path that can't be examined counts as not regular instead of
// throwing.
bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

constexpr std::string_view linux_program = "bambu-studio", windows_program = "bambu-studio.exe";

// The program in `folder`, the Linux one first. Windows ignores letter case in file names, so a
// folder copied from there may hold "Bambu-Studio.exe": an exact name is taken at once, else the
// folder's entries are compared ignoring ASCII case. The Windows name when there is none.
fs::path program_in(const fs::path& folder) {
    for (std::string_view name : {linux_program, windows_program}) {
        if (fs::path exact = folder / name; is_regular(exact)) return exact;
        std::error_code ec;
        // A folder that can't be opened sets `ec` and the loop doesn't run; an error while
        // stepping ends it as well.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (equals_ascii_nocase(it->path().filename().string(), name) && is_regular(it->path()))
                return it->path();
    }
    return folder / windows_program;
}

// The sub_path's components below the profiles folder, or none when it could leave it: a
// rooted path, a drive prefix or a ".." component.
std::optional<fs::path> join_sub_path(const fs::path& base, std::string_view sub_path) {
    if (sub_path.empty() || sub_path.front() == '/' || sub_path.front() == '\\') return std::nullopt;
    if (sub_path.size() >= 2 && sub_path[1] == ':') return std::nullopt;
    fs::path joined = base;
    bool any = false;
    std::size_t start = 0;
    // Both slashes separate components, and empty ones and "." are dropped, so
    // "process\\.\\a.json" and "process//a.json" both become process/a.json. The `<=` is harmless
    // at the end: the last part is then empty and the next start passes the size.
    while (start <= sub_path.size()) {
        std::size_t stop = sub_path.find_first_of("/\\", start);
        if (stop == std::string_view::npos) stop = sub_path.size();
        auto part = sub_path.substr(start, stop - start);
        // Refused wherever it stands, even in "a/../b", which would stay inside the folder.
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") {
            joined /= fs::path(std::string(part));
            any = true;
        }
        start = stop + 1;
    }
    // A path made only of "." and separators names no file, so it counts as no path.
    if (!any) return std::nullopt;
    return joined;
}

// "02.00.00.74": four numbers of 0 to 65535.
std::optional<BambuVersion> parse_version_text(std::string_view text) {
    std::uint16_t parts[4];
    for (int i = 0; i < 4; ++i) {
        // The fourth part takes all the remaining text, so "1.2.3.4.5" leaves "4.5", which fails
        // the digit test.
        std::size_t stop = i < 3 ? text.find('.') : text.size();
        if (stop == std::string_view::npos) return std::nullopt;
        auto part = text.substr(0, stop);
        if (part.empty() || part.size() > 5 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        auto value = tl::text::parse_u64(part);
        // Five digits can still be too large for 16 bits: 70000 passes the length test and is
        // refused here.
        if (!value || *value > 0xFFFF) return std::nullopt;
        parts[i] = static_cast<std::uint16_t>(*value);
        text = i < 3 ? text.substr(stop + 1) : std::string_view{};
    }
    return BambuVersion{parts[0], parts[1], parts[2], parts[3]};
}

constexpr std::pair<const char*, PresetKind> index_lists[] = {
    {"machine_model_list", PresetKind::PrinterModel},
    {"machine_list", PresetKind::Printer},
    {"process_list", PresetKind::Process},
    {"filament_list", PresetKind::Filament},
};

}  // namespace

// An AppImage is recognised by its ending alone, whatever the rest of its name; the other two
// names must match in full, ignoring ASCII case.
bool is_program_file_name(std::string_view name) {
    return equals_ascii_nocase(name, linux_program) || equals_ascii_nocase(name, windows_program) ||
           ends_with_ascii_nocase(name, ".AppImage");
}

// Accepts either the program file or the folder that holds it. The program is checked first, then
// a Windows program's version, then the preset index, and the first failure is returned as a
// sentence for the user. On success `files` is kept in the installation for later reads.
std::expected<BambuInstallation, std::string> find_bambu_installation(
    const fs::path& path, std::shared_ptr<const Files> files) {
    fs::path folder, program;
    if (path.has_filename() && is_program_file_name(path.filename().string())) {
        folder = path.has_parent_path() ? path.parent_path() : path;
        program = path;
    } else {
        folder = path;
        program = program_in(folder);
    }
    if (!is_regular(program)) return std::unexpected(missing_executable_sentence(folder));

    std::optional<BambuVersion> version;
    // The program's name decides where the version comes from: the version resource inside a
    // Windows executable, or the index's "version" text for any other program.
    const bool windows = equals_ascii_nocase(program.filename().string(), windows_program);
    if (windows) {
        auto scanned = scan_version_resource(program);
        if (!scanned)
            return std::unexpected(
                fmt::format("Can't read {}: {}", program.string(), scanned.error()));
        version = *scanned;
    }

    fs::path index_path = folder / "resources" / "profiles" / "BBL.json";
    auto missing = [&] {
        return fmt::format("Bambu Studio's printer profiles are missing ({}).", index_path.string());
    };
    // A Windows program without a version stops here, so the fallback to the index's version
    // further down serves only other programs.
    if (windows && !version)
        return std::unexpected(
            fmt::format("Can't tell which version of Bambu Studio {} is.", program.string()));
    // This read must stay ahead of the std::move below, which leaves `files` empty.
    auto text = files->read(index_path, json_file_cap);
    if (!text) return std::unexpected(missing());
    auto document = tl::json::parse(*text);
    if (!document) return std::unexpected(missing());
    auto data = std::make_shared<BambuInstallation::Data>();
    data->folder = folder;
    data->profiles_folder = folder / "resources" / "profiles" / "BBL";
    data->files = std::move(files);
    if (document->is_object()) {
        for (auto [list_key, kind] : index_lists) {
            const auto* list = document->find(list_key);
            if (!list || !list->is_array()) continue;
            for (const auto& entry : list->as_array()) {
                const auto* name = entry.find("name");
                const auto* sub_path = entry.find("sub_path");
                if (!name || !name->is_string() || !sub_path || !sub_path->is_string()) continue;
                auto joined = join_sub_path(data->profiles_folder, sub_path->as_string());
                // An entry whose path could leave the profiles folder is skipped by itself; the
                // rest of the list still loads.
                if (!joined) continue;
                PresetKey key{kind, name->as_string()};
                // When a name is listed twice within a kind, the later path wins but the name
                // keeps its first place in index_order, so preset_names has no duplicates. The key
                // is copied into the map here, which leaves it free to be moved on the next step.
                auto [it, fresh] = data->preset_index.insert_or_assign(key, std::move(*joined));
                if (fresh) data->index_order.push_back(std::move(key));
            }
        }
    }
    // An index that parses but has no usable entry is reported just like a missing one.
    if (data->preset_index.empty()) return std::unexpected(missing());
    if (!version) {
        if (auto* v = document->find("version"); v && v->is_string())
            version = parse_version_text(v->as_string());
    }
    if (!version)
        return std::unexpected(
            fmt::format("Can't tell which version of Bambu Studio {} is.", program.string()));

    data->version = *version;
    return BambuInstallation(std::move(data));
}

// ---- values -------------------------------------------------------------------------------

std::optional<std::string> setting_text(const tl::json::Value& value) {
    // Arrays are opened down to their first element at any depth, so [["a", "b"], "c"] gives "a".
    // An empty array on the way gives none, as do null and objects.
    const tl::json::Value* v = &value;
    while (v->is_array()) {
        if (v->as_array().empty()) return std::nullopt;
        v = &v->as_array().front();
    }
    switch (v->kind()) {
        case tl::json::Kind::String: return v->as_string();
        // Written as digits so that read_decimal sees true as 1, like a preset that stores the
        // text "1".
        case tl::json::Kind::Bool: return std::string(v->as_bool() ? "1" : "0");
        case tl::json::Kind::UInt:
        case tl::json::Kind::Int:
        case tl::json::Kind::Float: return tl::json::write(*v);
        default: return std::nullopt;
    }
}

std::optional<std::string> setting_text(const PresetMap& map, std::string_view key) {
    const auto* value = map.find(key);
    return value ? setting_text(*value) : std::nullopt;
}

// A single value counts as a list of one. Elements without a text are dropped and later ones move
// up: ["a", null, "b"] gives two texts with "b" at position 1, so positions match the preset's
// only when every element has a text.
std::vector<std::string> setting_texts(const PresetMap& map, std::string_view key) {
    std::vector<std::string> texts;
    const auto* value = map.find(key);
    if (!value) return texts;
    if (value->is_array()) {
        for (const auto& element : value->as_array())
            if (auto text = setting_text(element)) texts.push_back(std::move(*text));
    } else if (auto text = setting_text(*value)) {
        texts.push_back(std::move(*text));
    }
    return texts;
}

// An empty first text counts as none, even when later texts aren't empty.
std::optional<std::string> first_text(const PresetMap& map, std::string_view key) {
    auto texts = setting_texts(map, key);
    if (texts.empty() || texts.front().empty()) return std::nullopt;
    return std::move(texts.front());
}

// Unreadable texts are left out, so positions can shift; setting_number_at is the one that keeps a
// text's position and answers NaN for it.
std::vector<double> setting_numbers(const PresetMap& map, std::string_view key) {
    std::vector<double> numbers;
    for (const auto& text : setting_texts(map, key))
        if (auto number = read_decimal(text)) numbers.push_back(*number);
    return numbers;
}

}  // namespace tl::formats::bambu

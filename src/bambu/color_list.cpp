/*
 * Turns Bambu Studio's color code file into filament colors grouped by type, and writes such a
 * list as JSON. A request first reduces the language tag to a key and takes the cache lock; a list
 * already stored under that key is returned at once. Otherwise the file is read, parsed, grouped
 * and sorted, and the result is stored before the lock goes. Lists are shared as const, so a
 * caller can go on reading one, or write it as JSON, without the lock.
 */
#include "bambu/color_list.hpp"

#include <algorithm>

#include "tl-base/json.hpp"
#include "tl-base/text.hpp"
#include "tl-formats/bambu/color_codes.hpp"

namespace quillmere::bambu {

namespace fb = tl::formats::bambu;

namespace {

// The leading space belongs to the suffix: "PLA Basic" loses it and becomes the material "PLA",
// while a type named just "Basic" doesn't match.
constexpr std::string_view basic_suffix = " Basic";

// The rank of a group by its name's first word (up to a space or "-"), byte for byte.
int rank(std::string_view name) {
    // Without a separator the whole name is the word. "PLA-CF" gives "PLA" and rank 0, but "PLA+"
    // equals no entry and falls through to 6.
    auto word = name.substr(0, name.find_first_of(" -"));
    constexpr std::pair<std::string_view, int> ranks[] = {
        {"PLA", 0}, {"PETG", 1}, {"ABS", 2}, {"ASA", 3}, {"TPU", 4},
        {"PC", 5},  {"PVA", 7},  {"Support", 7}};
    for (auto [w, r] : ranks)
        if (word == w) return r;
    // Unlisted words come after "PC" (5) and before "PVA" and "Support" (7), which so stay last.
    return 6;
}

std::optional<std::string> trimmed_text(const tl::json::Value* value) {
    // Null is accepted so that the result of a find can be passed straight in; a missing, non-text
    // or blank value all read as none.
    if (!value || !value->is_string()) return std::nullopt;
    auto text = tl::text::trim(value->as_string());
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::expected<ColorList, std::string> read_list(const BambuInstallation& installation,
                                                const std::string& key) {
    const std::string unreadable = "Bambu Studio's filament colors couldn't be read.";
    auto text = installation.files().read(fb::color_codes_path(installation), fb::json_file_cap);
    if (!text) return std::unexpected(unreadable);
    auto document = tl::json::parse(*text);
    if (!document) return std::unexpected(unreadable);
    ColorList groups;
    const auto* data = document->find("data");
    // A document without a "data" array counts as a successful, empty list, which the caller
    // stores like any other; only a failed read or parse is an error.
    if (!data || !data->is_array()) return groups;
    for (const auto& entry : data->as_array()) {
        auto type = trimmed_text(entry.find("fila_type"));
        if (!type) continue;
        auto rgb = fb::single_entry_color(entry);
        if (!rgb) continue;
        std::optional<std::string> name;
        if (const auto* names = entry.find("fila_color_name"); names && names->is_object()) {
            name = trimmed_text(names->find(key));
            // A blank name in the wanted language counts as missing, so English steps in for it
            // too.
            if (!name) name = trimmed_text(names->find("en"));
        }
        // The last skip comes before any group is made, so every group in the list has at least
        // one color.
        if (!name || type->find("2.85") != std::string::npos) continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const FilamentColors& g) { return g.name == *type; });
        if (group == groups.end()) {
            std::string material = type->ends_with(basic_suffix)
                                       ? type->substr(0, type->size() - basic_suffix.size())
                                       : *type;
            groups.push_back({*type, std::move(material), {}});
            // push_back may move the vector's storage, which would leave the old iterator
            // dangling, so it is taken again.
            group = groups.end() - 1;
        }
        auto hex = tl::model::color_hex(*rgb);
        // Only the color is compared: of two entries in one type with the same color, the first
        // one's name stays.
        bool seen = std::any_of(group->colors.begin(), group->colors.end(),
                                [&](const NamedColor& c) { return c.color == hex; });
        if (!seen) group->colors.push_back({std::move(*name), std::move(hex)});
    }
    // By rank, Basic first within a rank, else in order of first appearance (the position
    // breaks ties, as a stable sort would).
    std::vector<std::size_t> order(groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts positions, not groups, so that x < y can compare first appearances. "PETG Basic", "PLA
    // Matte", "PLA Basic" give the order 2, 1, 0.
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const auto &a = groups[x].name, &b = groups[y].name;
        int ra = rank(a), rb = rank(b);
        if (ra != rb) return ra < rb;
        bool basic_a = a.ends_with(basic_suffix), basic_b = b.ends_with(basic_suffix);
        if (basic_a != basic_b) return basic_a;
        return x < y;
    });
    ColorList sorted;
    sorted.reserve(groups.size());
    for (auto i : order) sorted.push_back(std::move(groups[i]));
    return sorted;
}

}  // namespace

std::string language_key(std::string_view lang) {
    std::string key(lang.substr(0, lang.find_first_of("_-")));
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

std::expected<std::shared_ptr<const ColorList>, std::string> read_filament_color_codes(
    BambuCache& cache, const fs::path& executable, std::string_view lang) {
    std::string key = language_key(lang);
    // Held to the end: the entry pointer leads into the guarded cache, and the new list is stored
    // through it.
    auto locked = cache.lock();
    auto entry = cache.entry_for(locked, executable);
    if (!entry) return std::unexpected(entry.error());
    if (auto it = (*entry)->color_lists.find(key); it != (*entry)->color_lists.end())
        return it->second;
    auto list = read_list((*entry)->installation, key);
    if (!list) return std::unexpected(list.error());
    auto shared = std::make_shared<const ColorList>(std::move(*list));
    (*entry)->color_lists.emplace(key, shared);
    return shared;
}

std::string to_json(const ColorList& list) {
    using tl::json::Value;
    auto out = Value::array();
    for (const auto& group : list) {
        // The references row, colors and c point into the tree being built, so each element is
        // filled before its parent gets the next one.
        auto& row = out.push(Value::object());
        row.add("name", group.name);
        row.add("material", group.material);
        auto& colors = row.add("colors", Value::array());
        for (const auto& color : group.colors) {
            auto& c = colors.push(Value::object());
            c.add("name", color.name);
            c.add("color", color.color);
        }
    }
    return tl::json::write(out);
}

}  // namespace quillmere::bambu

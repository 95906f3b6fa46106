/*
 * Loads the colour names and codes of filaments from a JSON file in the installation's profiles
 * folder. Only entries with an id and exactly one readable colour are kept, in file order. Loading
 * reports no errors: a file that cannot be read or parsed gives an empty list.
 */
#include "tl-formats/bambu/color_codes.hpp"

namespace tl::formats::bambu {

fs::path color_codes_path(const BambuInstallation& installation) {
    return installation.profiles_folder() / "filament" / "filaments_color_codes.json";
}

std::optional<tl::model::Rgb> single_entry_color(const tl::json::Value& entry) {
    const auto* colors = entry.find("fila_color");
    if (!colors || !colors->is_array() || colors->as_array().size() != 1) return std::nullopt;
    const auto& color = colors->as_array().front();
    if (!color.is_string() || color.as_string().size() < 7) return std::nullopt;
    // Characters past the seventh are dropped, so "#FF0000FF" is parsed as "#FF0000".
    return tl::model::parse_color(std::string_view(color.as_string()).substr(0, 7));
}

std::vector<FilamentColorCode> read_color_codes(const BambuInstallation& installation) {
    std::vector<FilamentColorCode> codes;
    auto text = installation.files().read(color_codes_path(installation), json_file_cap);
    if (!text) return codes;
    auto document = tl::json::parse(*text);
    if (!document) return codes;
    const auto* data = document->find("data");
    if (!data || !data->is_array()) return codes;
    for (const auto& entry : data->as_array()) {
        auto rgb = single_entry_color(entry);
        const auto* id = entry.find("fila_id");
        // Id and colour are required; name and code are optional and stay empty when absent or not
        // text. One bad entry does not stop the rest.
        if (!rgb || !id || !id->is_string()) continue;
        // The colour text is regenerated from the parsed value, not copied from the file.
        FilamentColorCode code{id->as_string(), "", tl::model::color_hex(*rgb), ""};
        if (const auto* names = entry.find("fila_color_name"))
            if (const auto* en = names->find("en"); en && en->is_string()) code.name = en->as_string();
        if (const auto* c = entry.find("fila_color_code"); c && c->is_string()) code.code = c->as_string();
        codes.push_back(std::move(code));
    }
    return codes;
}

}  // namespace tl::formats::bambu

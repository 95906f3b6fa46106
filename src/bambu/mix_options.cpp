/*
 * Turns requested colors and the spools at hand into mixing suggestions, and those suggestions
 * into JSON. Colors and spools arrive as text; the reading functions check them and return the
 * first failure as a sentence, so the matching works on parsed values alone. One helper computes
 * the answer for a single color, and both the single-color and the many-color entry points go
 * through it. The many-color one holds the cache lock just long enough to fetch the recipe table,
 * then matches in parallel.
 */
#include "bambu/mix_options.hpp"

#include <cmath>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "tl-base/record.hpp"
#include "tl-base/text.hpp"
#include "tl-model/color.hpp"

namespace quillmere::bambu {

namespace fb = tl::formats::bambu;
namespace json = tl::json;

namespace {

constexpr std::string_view spool_record = "struct SpoolRequest";

// The object and the array form of a spool both read their members through here, so a value that
// isn't text gets the same message in either.
std::expected<std::string, std::string> text_of(const json::Value& value) {
    if (!value.is_string())
        return std::unexpected(
            json::invalid_type(json::describe(value, json::NullText::Null), "a string"));
    return value.as_string();
}

// Accepts an object with "color" and an optional "material", or an array of the same two in that
// order. The color is taken as plain text here; parse_spool_colors checks it later.
std::expected<SpoolRequest, std::string> read_spool(const json::Value& value) {
    SpoolRequest spool;
    if (value.is_object()) {
        bool has_color = false, has_material = false;
        for (const auto& m : value.as_object()) {
            const auto& key = m.key;
            const auto& member = m.value;
            // Other keys are passed over before their values are looked at, so an extra
            // {"weight":5} does no harm whatever its type.
            if (key != "color" && key != "material") continue;
            bool& seen = key == "color" ? has_color : has_material;
            // Tested before the value is read: a second "color" is reported as a duplicate even
            // when it isn't text.
            if (seen) return std::unexpected(json::duplicate_field(key));
            seen = true;
            auto text = text_of(member);
            if (!text) return std::unexpected(text.error());
            (key == "color" ? spool.color : spool.material) = std::move(*text);
        }
        // Has to wait for the end of the loop, since the members may come in any order.
        if (!has_color) return std::unexpected(json::missing_field("color"));
        return spool;
    }
    if (value.is_array()) {
        const auto& items = value.as_array();
        if (items.empty())
            return std::unexpected(json::invalid_length(0, json::with_elements(spool_record, 2)));
        // One or two elements pass; an array of three is refused with its length.
        if (items.size() > 2)
            return std::unexpected(json::invalid_length(items.size(), json::fewer_elements));
        auto color = text_of(items[0]);
        if (!color) return std::unexpected(color.error());
        spool.color = std::move(*color);
        // With the color alone the material keeps its default, as when the object form omits it.
        if (items.size() == 2) {
            auto material = text_of(items[1]);
            if (!material) return std::unexpected(material.error());
            spool.material = std::move(*material);
        }
        return spool;
    }
    // A null element ends up here as an error, unlike a null in place of the whole list.
    return std::unexpected(
        json::invalid_type(json::describe(value, json::NullText::Null), spool_record));
}

std::string hex(tl::model::Rgb rgb) { return tl::model::color_hex(rgb); }

}  // namespace

std::string too_many_mix_requests_sentence() {
    return fmt::format("Ask for at most {} colors and spools at a time.", max_mix_requests);
}

// Expects null or an array: null means no spools and gives an empty list, while another kind has
// to be ruled out by the caller, because as_array follows without a test. The first bad element
// ends the reading.
std::expected<std::vector<SpoolRequest>, std::string> read_spool_requests(
    const json::Value& spools) {
    std::vector<SpoolRequest> requests;
    if (spools.is_null()) return requests;
    for (const auto& element : spools.as_array()) {
        auto spool = read_spool(element);
        if (!spool) return std::unexpected(spool.error());
        requests.push_back(std::move(*spool));
    }
    return requests;
}

MixOption MixOption::from_mix(const Mix& mix) {
    MixOption option;
    for (const auto& part : mix.parts) option.components.push_back({part.key, hex(part.rgb), part.spool});
    option.ratios = mix.ratios;
    option.predicted = hex(mix.rgb);
    // Keeps one decimal by scaling: 2.34 becomes 23.4, rounds to 23 and gives 2.3. The accuracy
    // word is taken from the mix, not from this rounded number.
    option.deltaE = std::round(mix.distance * 10) / 10;
    option.accuracy = std::string(fb::accuracy_word(mix.accuracy));
    return option;
}

json::Value to_json(const MixOption& option) {
    auto value = json::Value::object();
    // The reference returned by add is filled completely before the next member is added to value,
    // so it isn't used after value has grown.
    auto& components = value.add("components", json::Value::array());
    for (const auto& part : option.components) {
        auto item = json::Value::object();
        item.add("key", part.key);
        item.add("color", part.color);
        // Tests whether a spool is set, not its number, so spool 0 is written as 0 and null means
        // none.
        item.add("spool", part.spool ? json::Value(std::uint64_t(*part.spool)) : json::Value());
        components.push(std::move(item));
    }
    auto& ratios = value.add("ratios", json::Value::array());
    for (auto r : option.ratios) ratios.push(json::Value(std::uint64_t(r)));
    value.add("predicted", option.predicted);
    value.add("deltaE", option.deltaE);
    value.add("accuracy", option.accuracy);
    return value;
}

json::Value to_json(const ColorMixOptions& options) {
    auto value = json::Value::object();
    value.add("color", options.color);
    // A side without a mix is written as null rather than left out, so readers find the same three
    // keys in each reply.
    value.add("kit", options.kit ? to_json(*options.kit) : json::Value());
    value.add("spools", options.spools ? to_json(*options.spools) : json::Value());
    return value;
}

std::string to_json_mix_options(std::span<const ColorMixOptions> list) {
    auto value = json::Value::array();
    for (const auto& options : list) value.push(to_json(options));
    return json::write(value);
}

std::expected<MixPart, std::string> read_mix_part(const json::Value& value) {
    // Just the unsigned kind is taken as a position; a number of another kind is not converted and
    // falls through to the error.
    if (value.kind() == json::Kind::UInt) return MixPart(static_cast<std::size_t>(value.as_uint()));
    if (value.is_string()) return MixPart(value.as_string());
    return std::unexpected(std::string("data did not match any variant of untagged enum MixPart"));
}

std::expected<tl::model::Rgb, std::string> read_mix_color(std::string_view text) {
    auto rgb = tl::model::parse_color(tl::text::trim(text));
    // Quotes the text as it was given, though the parser saw it trimmed.
    if (!rgb) return std::unexpected(fmt::format("“{}” isn't a #RRGGBB color.", text));
    return *rgb;
}

// Keeps one entry per request in the same order, so a position in the result is also a position in
// the request. One bad color fails the whole list.
std::expected<std::vector<Spool>, std::string> parse_spool_colors(
    std::span<const SpoolRequest> spools) {
    std::vector<Spool> parsed;
    for (const auto& spool : spools) {
        auto rgb = read_mix_color(spool.color);
        if (!rgb) return std::unexpected(rgb.error());
        parsed.push_back({std::string(tl::text::trim(spool.material)), *rgb});
    }
    return parsed;
}

namespace {

// Reports no failure of its own, which lets the parallel loop below call it without collecting
// errors. The two searches are independent: either may stay unset without affecting the other.
ColorMixOptions options_for(const fb::MixRecipes& recipes, std::span<const Spool> spools,
                            tl::model::Rgb wanted) {
    ColorMixOptions options;
    options.color = hex(wanted);
    if (auto kit = fb::closest_kit_mix(recipes, wanted, fb::palette_kit))
        options.kit = MixOption::from_mix(*kit);
    if (auto mix = fb::mix_from_spools(recipes, wanted, spools))
        options.spools = MixOption::from_mix(*mix);
    return options;
}

}  // namespace

std::expected<ColorMixOptions, std::string> mix_options_for_color(
    const fb::MixRecipes& recipes, std::span<const Spool> spools, std::string_view color) {
    auto wanted = read_mix_color(color);
    if (!wanted) return std::unexpected(wanted.error());
    return options_for(recipes, spools, *wanted);
}

// Problems with the installation or its recipes are reported before those of a spool, and those
// before a bad color.
std::expected<std::vector<ColorMixOptions>, std::string> mix_options_for_colors(
    BambuCache& cache, const fs::path& executable, std::span<const std::string> colors,
    std::span<const SpoolRequest> spools) {
    // Shared ownership keeps the table alive once the lock is gone, even if the cache entry is
    // replaced meanwhile. The entry itself must not be used outside the block.
    std::shared_ptr<const fb::MixRecipes> recipes;
    {
        auto locked = cache.lock();
        auto entry = cache.entry_for(locked, executable);
        if (!entry) return std::unexpected(entry.error());
        auto table = mixing_recipes(**entry);
        if (!table) return std::unexpected(table.error());
        recipes = std::move(*table);
    }
    auto parsed = parse_spool_colors(spools);
    if (!parsed) return std::unexpected(parsed.error());
    // Parsing everything first means the loop body below has nothing left to refuse.
    std::vector<tl::model::Rgb> wanted;
    for (const auto& color : colors) {
        auto rgb = read_mix_color(color);
        if (!rgb) return std::unexpected(rgb.error());
        wanted.push_back(*rgb);
    }
    // Sized up front so that each task writes its own slot: no lock is needed, and the results
    // follow the order of the colors whichever task ends first.
    std::vector<ColorMixOptions> list(wanted.size());
    tbb::parallel_for(std::size_t(0), wanted.size(), [&](std::size_t i) {
        list[i] = options_for(*recipes, *parsed, wanted[i]);
    });
    return list;
}

}  // namespace quillmere::bambu

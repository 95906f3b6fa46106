// Forming and checking a project's filament slots and mixed colours.
#include "tl-formats/bambu/project_filaments.hpp"

#include <stdexcept>
#include <tuple>

#include <fmt/format.h>

#include "tl-formats/bambu/mix_search.hpp"
#include "tl-formats/bambu/mixing.hpp"
#include "tl-formats/bambu/presets.hpp"

namespace tl::formats::bambu {

namespace {

// The switch has no default branch, and PrinterModel leaves it to share the last return, which
// also covers any value outside the cases.
std::string_view plural(PresetKind kind) {
    switch (kind) {
        case PresetKind::Printer: return "printers";
        case PresetKind::Process: return "processes";
        case PresetKind::Filament: return "filaments";
        case PresetKind::PrinterModel: break;
    }
    return "printer models";
}

bool at_least(BambuVersion version, BambuVersion wanted) {
    // Tuples compare major first, then minor, then patch, as numbers. So 2.10.0 counts as newer
    // than 2.9.1, which a comparison of the texts would get wrong.
    auto key = [](BambuVersion v) { return std::tuple(v.major, v.minor, v.patch); };
    return key(version) >= key(wanted);
}

// Expects the spools to have their slots in `built` already. The order of the tests matters: the
// count comes first because components[0] is read later, and the component loop rules out bad
// indexes and mixes before any slot is looked up.
[[nodiscard]] std::expected<void, std::string> check_mix(
    std::span<const tl::model::Filament> palette, std::span<const ColorChoice> colors,
    const ProjectFilaments& built, std::size_t m, const MixChoice& mix, bool& gradient) {
    std::string label = color_label(palette, m);
    std::size_t n = mix.components.size();
    if (n != 2 && n != 3)
        return std::unexpected(fmt::format("{} needs 2 or 3 filaments to mix, not {}.", label, n));
    for (auto c : mix.components) {
        // This must precede the next test, which uses c as an index into `colors`, a list as long
        // as the palette.
        if (c >= palette.size())
            return std::unexpected(
                fmt::format("{} mixes a filament that isn't in the palette.", label));
        if (std::holds_alternative<MixChoice>(colors[c]))
            return std::unexpected(
                fmt::format("{} mixes {}, which is a mix itself; mixes are made of filament spools.",
                            label, color_label(palette, c)));
    }
    // The number of shares must match as well as their sign. For two filaments, {3, 1} passes,
    // while {3, 0} and {1, 1, 1} are refused.
    bool shares = mix.ratios.size() == n;
    for (auto r : mix.ratios) shares = shares && r > 0;
    if (!shares)
        return std::unexpected(
            fmt::format("{} needs a share above 0 for each of its {} filaments.", label, n));
    auto first = mix.components[0];
    std::string t0 = mix_material_type(
        *filament_of_color(built.filaments, built.slot_of_color, first).preset);
    // Comparing each component with the first is enough to show that all types are equal. The
    // first is also compared with itself, which does no harm.
    for (auto c : mix.components) {
        std::string tc =
            mix_material_type(*filament_of_color(built.filaments, built.slot_of_color, c).preset);
        if (tc != t0)
            return std::unexpected(fmt::format(
                "{} mixes {} ({}) with {} ({}); Bambu Studio only mixes filaments of one type.",
                label, color_label(palette, first), t0, color_label(palette, c), tc));
    }
    if (mix.gradient) {
        if (n != 2)
            return std::unexpected(
                fmt::format("{} is a gradient, which mixes exactly 2 filaments.", label));
        // Both ends are exclusive, so a gradient that reaches 0 or 1 is refused. Start may be
        // larger or smaller than end.
        auto inside = [](double v) { return v > 0 && v < 1; };
        if (!inside(mix.gradient->start) || !inside(mix.gradient->end))
            return std::unexpected(fmt::format("{}'s gradient needs shares between 0 and 1.", label));
        // The flag is only ever raised, so one gradient mix marks the whole project, whatever
        // mixes follow.
        gradient = true;
    }
    return {};
}

}  // namespace

std::expected<void, std::string> check_instantiable(PresetKind kind, std::string_view name,
                                                    const PresetMap& preset) {
    // Only the exact text "true" passes. A preset without the setting is treated as a base preset.
    if (setting_text(preset, "instantiation") == "true") return {};
    return std::unexpected(
        fmt::format("“{}” is a base {} preset in Bambu Studio; choose one of its {} instead.", name,
                    kind_word(kind), plural(kind)));
}

std::string mix_material_type(const PresetMap& preset) {
    std::string type = setting_text(preset, "filament_type").value_or("");
    if (setting_text(preset, "filament_is_support") != "1") return type;
    auto id = setting_text(preset, "filament_id");
    // These two ids decide the result before the type is looked at. The suffix keeps support
    // material apart from the normal kind: a support "PLA" becomes "PLA-S", so check_mix won't mix
    // it with "PLA". A support filament of another type keeps its type unchanged.
    if (id == "GFS00") return "PLA-S";
    if (id == "GFS01") return "PA-S";
    if (type == "PA") return "PA-S";
    if (type == "PLA") return "PLA-S";
    return type;
}

std::string color_label(std::span<const tl::model::Filament> palette, std::size_t index) {
    return fmt::format("“{}”", palette[index].name);
}

const ProjectFilament& filament_of_color(std::span<const ProjectFilament> filaments,
                                         std::span<const std::uint32_t> slot_of_color,
                                         std::size_t index) {
    // Slots count from 1, so slot 3 reads filaments[2]. A color that still has slot 0 must not be
    // passed in, because 0 - 1 wraps around to a huge index.
    return filaments[slot_of_color[index] - 1];
}

std::expected<ProjectFilaments, std::string> build_project_filaments(
    const tl::model::ModelDoc& model, const BambuInstallation& installation,
    std::string_view printer, std::span<const ColorChoice> colors, std::optional<bool> sublayers,
    const PresetMap& process) {
    const auto& palette = model.palette;
    // A wrong size is a mistake in the calling code, so it throws. Problems with the user's
    // choices come back as error texts.
    if (colors.size() != palette.size())
        throw std::invalid_argument("build_project_filaments: one choice per palette entry");
    ProjectFilaments built;
    built.slot_of_color.assign(palette.size(), 0);

    std::size_t mixes = 0;
    // The first pass gives slots to spools only, and mixes wait for the second. That lets a mix
    // use a spool that stands later in the palette: for spool, mix, spool the slots are 1, 3 and
    // 2.
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto* name = std::get_if<std::string>(&colors[i]);
        if (!name) {
            ++mixes;
            continue;
        }
        auto preset = merged_preset(installation, PresetKind::Filament, *name);
        if (!preset) return std::unexpected(preset.error());
        if (!*preset)
            return std::unexpected(missing_preset_message(installation, PresetKind::Filament, *name));
        if (auto base = check_instantiable(PresetKind::Filament, *name, ***preset); !base)
            return std::unexpected(base.error());
        auto fits = is_compatible_preset(installation, PresetKind::Filament, *name, printer);
        if (!fits) return std::unexpected(fits.error());
        if (!*fits)
            return std::unexpected(
                fmt::format("The filament “{}” isn't made for the {}.", *name, printer));
        built.filaments.push_back(
            {*name, std::nullopt, **preset, static_cast<std::uint32_t>(i), palette[i].rgb()});
        // Read after the push, the size is the new entry's slot number counted from 1.
        built.slot_of_color[i] = static_cast<std::uint32_t>(built.filaments.size());
    }
    if (built.filaments.empty())
        return std::unexpected(
            std::string("Choose a Bambu Studio filament for at least one of the model's colors."));
    // The mix limit cannot be reached while the palette holds at most 32 entries.
    if (built.filaments.size() > max_project_filaments || mixes > max_project_mixes)
        return std::unexpected(fmt::format(
            "Bambu Studio takes up to {} filaments and {} mixes; this model has {} and {}.",
            max_project_filaments, max_project_mixes, built.filaments.size(), mixes));
    // Without mixes the version test is skipped, so older versions can still take the project. The
    // sublayer fields keep their initial values.
    if (mixes == 0) return built;

    if (!at_least(installation.version(), mixed_colors_version))
        return std::unexpected(
            fmt::format("Mixed colors need Bambu Studio 2.9.1 or newer; Bambu Studio {} is installed.",
                        installation.version().text()));
    // Recipes that fail to load don't stop the export. The color prediction then works from an
    // empty set.
    auto loaded = load_mixing_recipes(installation);
    MixRecipes recipes = loaded ? std::move(*loaded) : MixRecipes{};

    bool gradient = false;
    for (std::size_t m = 0; m < palette.size(); ++m) {
        const auto* mix = std::get_if<MixChoice>(&colors[m]);
        if (!mix) continue;
        if (auto checked = check_mix(palette, colors, built, m, *mix, gradient); !checked)
            return std::unexpected(checked.error());
        std::vector<Rgb> component_colors;
        ProjectMix slots{{}, mix->ratios, mix->gradient};
        for (auto c : mix->components) {
            component_colors.push_back(palette[c].rgb());
            slots.slots.push_back(built.slot_of_color[c]);
        }
        auto predicted = predict_mix_color(recipes, component_colors, mix->ratios);
        // This reference points into the vector that grows in the next statement. The new entry is
        // built from it in full before push_back can move the storage, so it must not be used
        // after that.
        const auto& first = filament_of_color(built.filaments, built.slot_of_color, mix->components[0]);
        // A mix borrows the name and preset of its first component, while its color is the
        // predicted one.
        built.filaments.push_back({first.name, std::move(slots), first.preset,
                                   static_cast<std::uint32_t>(m), predicted.rgb});
        built.slot_of_color[m] = static_cast<std::uint32_t>(built.filaments.size());
    }

    bool preset_on = setting_text(process, "enable_mixed_color_sublayer") == "1";
    // An explicit choice wins. Without one, a gradient turns sublayers on even if the process
    // leaves them off, so the refusal below applies only when the caller switched them off.
    bool on = sublayers ? *sublayers : (preset_on || gradient);
    if (gradient && !on)
        return std::unexpected(
            std::string("Gradient mixes need Bambu Studio's mixed color sublayers; leave them on."));
    built.sublayers = on;
    // Records a departure from the process preset: with the preset off and a gradient present,
    // sublayers are on and this is true.
    built.sublayers_changed = on != preset_on;
    return built;
}

}  // namespace tl::formats::bambu

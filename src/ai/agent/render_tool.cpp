/*
 * Turns the arguments of a render call into a picture of the model with a text that explains it.
 * The first step checks the arguments and settles direction, caption and section plane without
 * touching the model. The second collects overlays, focus, captions and text lines in one request,
 * draws it, and completes the text with what only the drawing knows. It relies on the checks of
 * the first step, so a view has to be resolved before it is rendered. Refusals come back as
 * sentences instead of pictures.
 */
#include "render_tool.hpp"

#include <cmath>
#include <deque>
#include <numbers>

#include <fmt/format.h>

#include "recipe/queries.hpp"
#include "render/view.hpp"

namespace quillmere::agent {

namespace {

constexpr double max_offset = 20000;
constexpr const char* axis_letters[] = {"x", "y", "z"};
constexpr const char* axis_capitals[] = {"X", "Y", "Z"};

struct NamedView {
    std::string_view name;
    std::string_view caption;
};
// A name is accepted only if it stands here and `render::view_direction` knows it too, so a new
// view has to be added in both places.
constexpr NamedView named_views[] = {
    {"front", "FRONT view (looking toward +Y; right = +X, up = +Z)"},
    {"back", "BACK view (looking toward -Y; right = -X, up = +Z)"},
    {"left", "LEFT view (looking toward +X; right = -Y, up = +Z)"},
    {"right", "RIGHT view (looking toward -X; right = +Y, up = +Z)"},
    {"top", "TOP view (looking down; right = +X, up = +Y)"},
    {"bottom", "BOTTOM view (looking up; right = +X, up = -Y)"},
    {"iso", "Three-quarter view from front-right above"},
};

// Changes ASCII letters only, independent of the locale; bytes of other UTF-8 characters pass
// through unchanged.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

std::expected<ResolvedView, std::string> resolve_render_view(const records::RenderArgs& args) {
    ResolvedView view;
    // The section comes first because the default view below depends on its axis.
    if (args.section) {
        const std::string axis = ascii_lower(args.section->axis);
        // 3 means that no axis matched; 0, 1 and 2 stand for x, y and z and later index the
        // direction vector.
        unsigned index = 3;
        for (unsigned i = 0; i < 3; ++i)
            if (axis == axis_letters[i]) index = i;
        if (index == 3) return std::unexpected("`section.axis` must be x, y or z.");
        const double offset = args.section->offset;
        // The finite test is needed besides the range test, since a NaN compares false with every
        // limit and would slip through.
        if (!std::isfinite(offset) || std::fabs(offset) > max_offset)
            return std::unexpected("`section.offset` must be a coordinate in mm.");
        view.section.emplace(index, offset);
    }

    // One angle is enough to choose a free view; the other then counts as 0.
    if (args.azimuth || args.elevation) {
        if (args.view) return std::unexpected("Pass `view` or `azimuth` and `elevation`, not both.");
        const double azimuth = args.azimuth.value_or(0.0);
        const double elevation = args.elevation.value_or(0.0);
        if (!std::isfinite(azimuth) || !std::isfinite(elevation) || std::fabs(elevation) > 90)
            return std::unexpected(
                "`azimuth` is in degrees; `elevation` is between -90 and 90 degrees.");
        const double a = azimuth * std::numbers::pi / 180.0;
        const double e = elevation * std::numbers::pi / 180.0;
        // A unit vector from the model toward the eye. Azimuth 0 with elevation 0 gives (0, -1,
        // 0), the front; azimuth 90 gives (1, 0, 0), the right side; elevation 90 gives (0, 0, 1),
        // straight above, the last two up to rounding.
        view.direction = {std::cos(e) * std::sin(a), -std::cos(e) * std::cos(a), std::sin(e)};
        view.label = fmt::format("AZIMUTH {} ELEVATION {}", format_measure(azimuth),
                                 format_measure(elevation));
        view.caption = fmt::format(
            "View from azimuth {}\u00b0, elevation {}\u00b0 (azimuth 0 = front, 90 = right side)",
            format_measure(azimuth), format_measure(elevation));
        view.axis_view = false;
    } else {
        // Indexed by the section axis: without a `view`, a section across x is seen from the
        // right, across y from the front and across z from the top, so the default faces the cut.
        static constexpr const char* facing[] = {"right", "front", "top"};
        const std::string name = ascii_lower(
            args.view ? std::string_view(*args.view)
                      : (view.section ? std::string_view(facing[view.section->first]) : "iso"));
        const auto direction = render::view_direction(name);
        const NamedView* named = nullptr;
        for (const auto& entry : named_views)
            if (entry.name == name) named = &entry;
        if (!direction || !named)
            return std::unexpected(
                "`view` must be front, back, left, right, top, bottom or iso.");
        view.direction = *direction;
        view.caption = std::string(named->caption);
        view.label = ascii_upper(name);
        view.axis_view = name != "iso";
    }

    if (view.section) {
        const auto& d = view.direction;
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Compares the component along the section axis with the vector's length, so the direction
        // need not be a unit vector. The limit of 0.05 is an angle of about 2.9 degrees to the
        // plane: for a z section, elevation 2 gives 0.035 and is refused, elevation 3 gives 0.052
        // and passes.
        if (std::fabs(d[view.section->first]) < 0.05 * length) {
            return std::unexpected(fmt::format(
                "This view sees the section plane {} = {} edge-on; choose a view facing it (or "
                "leave `view` out).",
                axis_letters[view.section->first], format_measure(view.section->second)));
        }
    }
    return view;
}

std::expected<AgentView, std::string> render_agent_view(
    std::shared_ptr<tl::kernel::EngineCache> engine_cache, const tl::kernel::AssetLoader& loader,
    const recipe::Recipe& recipe, const tl::model::ModelDoc& model,
    const std::optional<FeatureBounds>& build_bounds, const records::RenderArgs& args,
    const ResolvedView& view, const tl::kernel::CancelCallback& cancel) {
    std::vector<std::string> lines;
    // `saved` only chooses the words here; the caller has to pass the recipe and model that match
    // it.
    lines.push_back(fmt::format("{} of {}, orthographic.", view.caption,
                                args.saved ? "the saved model" : "the draft"));
    render::ViewOptions request;
    request.direction = view.direction;
    request.width = 800;
    request.height = 600;
    request.grid = view.axis_view;
    // A deque keeps its elements in place when it grows at the end, so the pointers in the
    // overlays stay valid; a vector could move them. It must also live until the drawing is done.
    std::deque<tl::model::ModelDoc> solids;  // the overlays point into it

    if (args.feature) {
        const std::string& path = *args.feature;
        const recipe::Feature* feature = recipe::find_feature(recipe, path);
        if (!feature) return std::unexpected(no_feature_sentence(path));
        const bool shown = part_is_shown(recipe, path);
        std::optional<Placed> bounds;
        // The build's map is used only for a shown part, as a hidden one was not built.
        if (shown && build_bounds) {
            if (auto it = build_bounds->find(path); it != build_bounds->end()) bounds = it->second;
        }
        if (!bounds) {
            // Fallback for a hidden part, a missing map or a path the map lacks: the placements
            // are evaluated again from a recipe in which the part is shown. This costs a compile,
            // so it runs only when needed.
            if (auto with_shown = recipe::with_part_shown(recipe, path)) {
                auto map = build_recipe_model(*engine_cache, *with_shown);
                if (auto it = map.find(path); it != map.end()) bounds = it->second;
            }
        }
        if (!bounds) return std::unexpected(fmt::format("`{}` has no size yet: build it first.", path));
        const std::string suffix =
            feature->name ? fmt::format(" (\"{}\")", *feature->name) : std::string();
        request.focus = render::FocusBox{bounds->min, bounds->max};
        const std::string extent = format_bounds_text(*bounds);
        if (shown) {
            request.highlight = path;
            lines.push_back(fmt::format("Zoomed to `{}`{}, outlined in magenta; it spans {}.", path,
                                        suffix, extent));
        } else {
            // A hidden part is not in the drawn model, so there is nothing to outline. It is
            // evaluated alone and laid over the picture, and a failure here ends the call, since
            // the part was asked for by name.
            auto solid = build_feature_view_model(engine_cache, loader, recipe, path, cancel);
            if (!solid) return std::unexpected(std::move(solid.error()));
            solids.push_back(std::move(*solid));
            const bool cutter =
                feature->op == recipe::Op::Cut || feature->op == recipe::Op::Intersect;
            request.overlays.push_back({&solids.back(), cutter});
            lines.push_back(fmt::format(
                "Zoomed to the hidden feature `{}`{}, drawn see-through; it would span {}.", path,
                suffix, extent));
        }
    }

    if (args.xray) {
        const auto candidates = list_hidden_and_cutting_parts(recipe.features);
        std::uint64_t cutters = 0, hidden = 0;
        // The limit counts candidates tried, not solids drawn, so one that fails still uses up a
        // place.
        for (std::size_t i = 0; i < candidates.size() && i < XRAY_LIMIT; ++i) {
            const auto& [path, cutter] = candidates[i];
            auto solid = build_feature_view_model(engine_cache, loader, recipe, path, cancel);
            // One part that cannot be evaluated does not spoil the picture; it is left out and not
            // counted. A cancellation also ends up here, and the test before the drawing reports
            // it.
            if (!solid) continue;
            solids.push_back(std::move(*solid));
            request.overlays.push_back({&solids.back(), cutter});
            ++(cutter ? cutters : hidden);
        }
        std::vector<std::string> parts;
        if (cutters > 0)
            parts.push_back(fmt::format(
                "the tools of {} hole(s) or intersection(s) in see-through cyan", cutters));
        if (hidden > 0)
            parts.push_back(fmt::format("{} hidden feature(s) see-through in their colors", hidden));
        if (parts.empty()) {
            lines.push_back("X-ray: the model has no holes' tools or hidden features to show.");
        } else {
            const std::string more =
                candidates.size() > XRAY_LIMIT
                    ? fmt::format(" (the first {} of {})", XRAY_LIMIT, candidates.size())
                    : std::string();
            lines.push_back(fmt::format("X-ray: {}{}; fainter where they are behind a surface.",
                                        fmt::join(parts, " and "), more));
        }
    }

    // Captions are collected in a fixed order: view label, then section, then X-RAY.
    request.captions.push_back(view.label);
    if (view.section) {
        const auto [axis, offset] = *view.section;
        request.captions.push_back(
            fmt::format("SECTION {} = {}", axis_capitals[axis], format_measure(offset)));
        request.section = render::SectionPlane{axis, offset};
        const std::string at = format_measure(offset);
        lines.push_back(fmt::format(
            "Section at {} = {}: everything with {} {} {} (the eye's side) is cut away; the cut "
            "faces are flat and hatched, in their filament colors.",
            axis_letters[axis], at, axis_letters[axis], view.direction[axis] < 0 ? "<" : ">", at));
    }
    if (args.xray) request.captions.push_back("X-RAY");

    // Last chance to stop: the drawing call takes no cancel callback.
    if (cancel && cancel()) return std::unexpected(std::string(tl::kernel::cancelled_sentence));
    auto drawn = render::render_view(model, request);

    if (view.axis_view) {
        // The grid step is known only after drawing, so this line is put in afterwards, right
        // behind the opening line, which is always there. The bed is mentioned only when the view
        // is level and sees it as a line.
        lines.insert(lines.begin() + 1,
                     fmt::format("Grid lines every {} mm{}.", format_measure(drawn.grid_step),
                                 view.direction[2] == 0 ? "; the dark line is the bed (z = 0)" : ""));
    }
    std::vector<std::string> filaments;
    for (const auto& entry : model.palette)
        filaments.push_back(fmt::format("{} {}", entry.name, entry.color));
    lines.push_back(fmt::format("Filaments: {}.", fmt::join(filaments, ", ")));
    // The captions are moved out only now, after the drawing has used them, so the caller gets the
    // same ones that were passed to it.
    return AgentView{std::move(drawn.png), fmt::format("{}", fmt::join(lines, "\n")),
                     std::move(request.captions)};
}

}  // namespace quillmere::agent

#include <fmt/format.h>

#include "messages.hpp"
#include "tl-base/text.hpp"
#include "tl-model/model.hpp"

namespace tl::model {

namespace {

std::unexpected<std::string> failure(std::string_view sentence) {
    return std::unexpected(std::string(sentence));
}

// White space in the Unicode sense only; bytes that are not UTF-8 are never white space, so such
// an id is never blank.
bool blank(std::string_view id) {
    return text::is_utf8(id) && text::trim(id).empty();
}

// Every entry is no_index or below `limit` (at most 4096 here): adding 1 wraps no_index to 0
// and turns "below limit" into "at most limit". Branch-free so that it vectorises.
bool indices_ok(const std::vector<std::uint16_t>& list, std::size_t limit) {
    const auto top = static_cast<std::int32_t>(limit);
    std::int32_t bad = 0;
    for (std::uint16_t i : list) bad |= static_cast<std::uint16_t>(i + 1) > top;
    return bad == 0;
}

}  // namespace

std::expected<void, std::string> ModelDoc::validate() const {
    if (palette.empty() || palette.size() > max_filaments) return failure(msg::filament_count);
    // At most 32 ids: comparing with each earlier one costs less than building a set.
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const Filament& f = palette[i];
        if (blank(f.id)) return failure(msg::filament_id);
        for (std::size_t j = 0; j < i; ++j) {
            if (palette[j].id == f.id) return failure(msg::filament_id);
        }
        if (!parse_color(f.color)) {
            return std::unexpected(fmt::format(msg::filament_color, f.id, f.color));
        }
    }
    if (objects.empty() || objects.size() > max_objects) return failure(msg::object_count);
    if (features.size() > max_features) return failure(msg::feature_count);
    if (regions.empty()) return failure(msg::no_geometry);
    if (regions.size() > max_regions) return failure(msg::region_count);
    for (const ModelRegion& region : regions) {
        if (region.object >= objects.size() || region.filament >= palette.size()) {
            return failure(msg::region_reference);
        }
        const std::size_t triangles = region.mesh.triangles.size();
        if (triangles < min_region_triangles) return failure(msg::region_solid);
        if (auto checked = region.mesh.check(); !checked) return checked;
        if (region.feature_refs.size() != triangles ||
            !indices_ok(region.feature_refs, features.size())) {
            return failure(msg::feature_refs);
        }
        if (region.paint &&
            (region.paint->size() != triangles || !indices_ok(*region.paint, palette.size()))) {
            return failure(msg::paint);
        }
    }
    if (vertex_count() > max_vertices || triangle_count() > max_triangles) {
        return failure(msg::model_totals);
    }
    return {};
}

}  // namespace tl::model

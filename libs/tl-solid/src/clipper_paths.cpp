/*
 * Converts rings between floating-point lengths and Clipper's integer grid, multiplying by the
 * scale on the way in and dividing by it on the way out.
 */
#include "clipper_paths.hpp"

#include <cmath>

namespace tl::solid::detail {

ClipperLib::Paths to_clipper(const Polygons& polygons, Status& status) {
    status = Status::NoError;
    ClipperLib::Paths out;
    out.reserve(polygons.size());
    for (const SimplePolygon& ring : polygons) {
        // Skipped before its points are read, so a non-finite point in such a ring sets no fault.
        if (ring.size() < 3) continue;
        ClipperLib::Path path;
        path.reserve(ring.size());
        for (const Vec2& p : ring) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                status = Status::NonFiniteVertex;
                return {};
            }
            const double x = p.x * kClipperScale, y = p.y * kClipperScale;
            // Scaling a huge finite value can give infinity, which is refused here before
            // std::llround, whose result is unspecified out of range.
            if (!(std::abs(x) <= kClipperLimit) || !(std::abs(y) <= kClipperLimit)) {
                status = Status::VertexOutOfBounds;
                return {};
            }
            // Rounds to the nearest grid unit: 1.2345678 becomes 1234568.
            path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(x)),
                              static_cast<ClipperLib::cInt>(std::llround(y)));
        }
        out.push_back(std::move(path));
    }
    return out;
}

Polygons from_clipper(const ClipperLib::Paths& paths) {
    Polygons out;
    out.reserve(paths.size());
    for (const ClipperLib::Path& path : paths) {
        SimplePolygon ring;
        ring.reserve(path.size());
        for (const ClipperLib::IntPoint& p : path)
            ring.push_back({double(p.X) / kClipperScale, double(p.Y) / kClipperScale});
        out.push_back(std::move(ring));
    }
    return out;
}

}  // namespace tl::solid::detail

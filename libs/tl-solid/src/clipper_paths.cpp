#include "clipper_paths.hpp"

#include <cmath>

namespace tl::solid::detail {

ClipperLib::Paths to_clipper(const Polygons& polygons) {
    // Keep every coordinate inside the range where Clipper's arithmetic is exact.
    constexpr double kLimit = double(ClipperLib::hiRange) / 2;
    ClipperLib::Paths out;
    out.reserve(polygons.size());
    for (const SimplePolygon& ring : polygons) {
        if (ring.size() < 3) continue;
        ClipperLib::Path path;
        path.reserve(ring.size());
        bool ok = true;
        for (const Vec2& p : ring) {
            const double x = p.x * kClipperScale, y = p.y * kClipperScale;
            if (!(std::abs(x) <= kLimit) || !(std::abs(y) <= kLimit)) {
                ok = false;
                break;
            }
            path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(x)),
                              static_cast<ClipperLib::cInt>(std::llround(y)));
        }
        if (ok) out.push_back(std::move(path));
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

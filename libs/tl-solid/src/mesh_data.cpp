/*
 * Gives solids their placement arithmetic and their mesh bookkeeping: composed transforms, sines
 * and cosines in degrees, a shared slot for edge structure, and the measuring and joining of
 * meshes. Meshes that share topology point to one cell; each access first copies that pointer
 * under the mesh's own lock and then reads or fills the cell under the cell's lock. The box is
 * stored, not derived on demand, so it has to be refreshed after positions change.
 */
#include "mesh_data.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace tl::solid {

// The result applies `inner` first, then `outer`. The first three columns are directions and take
// only the linear part of `outer`.
Mat3x4 compose(const Mat3x4& outer, const Mat3x4& inner) {
    Mat3x4 out;
    for (int c = 0; c < 3; ++c) {
        const Vec3 v = inner.col[c];
        out.col[c] = outer.col[0] * v.x + outer.col[1] * v.y + outer.col[2] * v.z;
    }
    // The last column is a position, so it also picks up the translation of `outer`.
    out.col[3] = outer.apply(inner.col[3]);
    return out;
}

namespace {
// Sine and cosine through the angle's nearest quarter turn and a remainder in [-45, 45]
// degrees, so that quarter turns come out exact.
std::pair<double, double> sin_cos(double degrees) {
    // Must come first: converting a NaN to int for the switch below would be undefined.
    if (!std::isfinite(degrees)) return {std::nan(""), std::nan("")};
    double turns = std::fmod(degrees, 360.0);
    // `fmod` keeps the sign of its argument, so -90 becomes 270 here and selects quarter 3.
    if (turns < 0) turns += 360.0;
    const double q = std::round(turns / 90.0);
    const double rad = (turns - q * 90.0) * (std::numbers::pi / 180.0);
    const double s = std::sin(rad), c = std::cos(rad);
    // An angle of 350 rounds to quarter 4, which wraps to 0 with remainder -10. For 120 the
    // quarter is 1 and the remainder 30, so the sine is cos 30 and the cosine is -sin 30.
    switch (static_cast<int>(q) % 4) {
        case 0:
            return {s, c};
        case 1:
            return {c, -s};
        case 2:
            return {-s, -c};
        default:
            return {-c, s};
    }
}
}  // namespace

double sind(double degrees) {
    return sin_cos(degrees).first;
}
double cosd(double degrees) {
    return sin_cos(degrees).second;
}

}  // namespace tl::solid

namespace tl::solid::detail {

std::shared_ptr<SharedTopology::Cell> SharedTopology::cell() const {
    const std::lock_guard lock(mutex_);
    return cell_;
}

void SharedTopology::share_with(SharedTopology& copy) const {
    std::shared_ptr<Cell> shared;
    {
        // This lock is released before the copy's is taken. Holding both could deadlock two
        // threads sharing in opposite directions.
        const std::lock_guard lock(mutex_);
        // An existing cell is reused, so earlier copies and this one go on sharing the same
        // structure.
        if (!cell_) cell_ = std::make_shared<Cell>();
        shared = cell_;
    }
    const std::lock_guard lock(copy.mutex_);
    copy.cell_ = std::move(shared);
}

std::shared_ptr<const Topology> SharedTopology::get() const {
    const std::shared_ptr<Cell> c = cell();
    // Null thus has two meanings: nothing is shared, or no sharer has filled the cell yet.
    if (!c) return nullptr;
    const std::lock_guard lock(c->mutex);
    return c->top;
}

std::shared_ptr<const Topology> SharedTopology::keep(std::shared_ptr<const Topology> top) const {
    const std::shared_ptr<Cell> c = cell();
    if (!c) return top;
    const std::lock_guard lock(c->mutex);
    // Callers must go on with the returned pointer, as `top` may have been moved from or passed
    // over.
    if (!c->top) c->top = std::move(top);
    return c->top;
}

void MeshData::update_bbox() {
    if (pos.empty()) {
        bbox = {};
        return;
    }
    // Each block's box from its first position on, on the pool, joined in block order: a min or
    // max that keeps the first of equals (and passes over a NaN after the first) gives the
    // box of one pass in order.
    auto add = [](Box& b, const Vec3& p) {
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
    };
    constexpr std::size_t kGrain = 1u << 14;
    // Rounded up: 20000 positions make two blocks, of 16384 and 3616.
    std::vector<Box> block((pos.size() + kGrain - 1) / kGrain);
    parallel_blocks(pos.size(), kGrain, Cancel(), [&](std::size_t b, std::size_t e) {
        Box box{pos[b], pos[b]};
        for (std::size_t k = b + 1; k < e; ++k) add(box, pos[k]);
        // Each block writes only its own slot, so no lock is needed; this relies on blocks
        // starting at multiples of kGrain.
        block[b / kGrain] = box;
    });
    Box b = block.front();
    for (std::size_t k = 1; k < block.size(); ++k) {
        add(b, block[k].min);
        add(b, block[k].max);
    }
    bbox = b;
}

// Sums signed tetrahedra from the centre to each triangle, six times too large until the division.
// In a closed mesh the parts outside the solid cancel; a mesh facing inward gives a negative
// volume.
double MeshData::volume() const {
    // Relative to the box centre, which keeps the triple products small.
    const Vec3 c = (bbox.min + bbox.max) * 0.5;
    return deterministic_sum(tri.size(),
                             [&](std::size_t t) {
                                 const Vec3 a = pos[tri[t][0]] - c, b = pos[tri[t][1]] - c,
                                            d = pos[tri[t][2]] - c;
                                 return dot(a, cross(b, d));
                             }) /
           6.0;
}

double MeshData::surface_area() const {
    return deterministic_sum(tri.size(),
                             [&](std::size_t t) {
                                 const Vec3 a = pos[tri[t][0]];
                                 return length(cross(pos[tri[t][1]] - a, pos[tri[t][2]] - a));
                             }) /
           2.0;
}

// The two meshes must be distinct, since `from` is read while `into` grows. The box of `into` is
// left as it was, so the caller has to update it.
void append_mesh(MeshData& into, const MeshData& from) {
    const auto offset = static_cast<std::int32_t>(into.pos.size());
    into.pos.insert(into.pos.end(), from.pos.begin(), from.pos.end());
    for (const Tri& t : from.tri) into.tri.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
    into.tri_source.insert(into.tri_source.end(), from.tri_source.begin(), from.tri_source.end());
    for (const std::int32_t v : from.contacts) into.contacts.push_back(v + offset);
    if (into.num_prop > 3) {
        const std::size_t extra = into.extra();
        // Counted in rows, and before anything is appended: 10 values at 2 a row put the first new
        // row at 5.
        const auto prop_offset = static_cast<std::int32_t>(into.prop.size() / extra);
        if (from.num_prop == into.num_prop) {
            into.prop.insert(into.prop.end(), from.prop.begin(), from.prop.end());
            for (const Tri& t : from.tri_prop)
                into.tri_prop.push_back(
                    {t[0] + prop_offset, t[1] + prop_offset, t[2] + prop_offset});
        } else {
            // A mesh without these properties contributes one zero row shared by its corners.
            into.prop.insert(into.prop.end(), extra, 0.0);
            into.tri_prop.insert(into.tri_prop.end(), from.tri.size(),
                                 Tri{prop_offset, prop_offset, prop_offset});
        }
    }
}

}  // namespace tl::solid::detail

// Convex hull by incremental construction with conflict lists (quickhull order: the farthest
// outside point of a face goes next). Every visibility decision is an exact orientation sign,
// so coplanar and duplicate points can neither fold the hull nor leave gaps: a point joins
// only when it is strictly outside some face, and its new faces replace exactly the faces it
// strictly sees.
#include <algorithm>
#include <cmath>

#include "node.hpp"
#include "predicates.hpp"

namespace tl::solid {

namespace {

struct Face {
    std::array<std::int32_t, 3> v;   // counter-clockwise seen from outside
    std::array<std::int32_t, 3> nb;  // neighbour across edge v[i] -> v[i+1]
    std::vector<std::int32_t> outside;
    bool alive = true;
};

class Hull {
  public:
    Hull(std::vector<Vec3> points, const detail::Cancel& cancel)
        : pts_(std::move(points)), cancel_(cancel) {}

    // False when the points span no volume or the work was cancelled (see `cancelled`).
    bool build() {
        if (!simplex()) return false;
        for (std::size_t f = 0; f < faces_.size(); ++f) {
            while (faces_[f].alive && !faces_[f].outside.empty()) {
                if ((++steps_ & 63) == 0 && cancel_()) {
                    cancelled_ = true;
                    return false;
                }
                add_point(static_cast<std::int32_t>(f));
            }
        }
        return true;
    }
    bool cancelled() const { return cancelled_; }

    std::shared_ptr<detail::MeshData> mesh() const {
        auto m = std::make_shared<detail::MeshData>();
        std::vector<std::int32_t> index(pts_.size(), -1);
        for (const Face& f : faces_) {
            if (!f.alive) continue;
            detail::Tri t;
            for (int i = 0; i < 3; ++i) {
                std::int32_t& k = index[f.v[i]];
                if (k < 0) {
                    k = static_cast<std::int32_t>(m->pos.size());
                    m->pos.push_back(pts_[f.v[i]]);
                }
                t[i] = k;
            }
            m->tri.push_back(t);
        }
        m->tri_source.assign(m->tri.size(), detail::reserve_ids(1));
        return m;
    }

  private:
    bool sees(const Face& f, std::int32_t p) const {
        return detail::orient3d(pts_[f.v[0]], pts_[f.v[1]], pts_[f.v[2]], pts_[p]) < 0;
    }

    double distance(const Face& f, std::int32_t p) const {
        const Vec3 a = pts_[f.v[0]];
        const Vec3 n = cross(pts_[f.v[1]] - a, pts_[f.v[2]] - a);
        return dot(pts_[p] - a, n);
    }

    bool simplex() {
        const auto n = static_cast<std::int32_t>(pts_.size());
        if (n < 4) return false;
        std::int32_t p0 = 0, p1 = -1, p2 = -1, p3 = -1;
        double best = 0;
        for (std::int32_t i = 1; i < n; ++i) {
            const Vec3 d = pts_[i] - pts_[p0];
            if (dot(d, d) > best) best = dot(d, d), p1 = i;
        }
        if (p1 < 0) return false;
        best = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const Vec3 c = cross(pts_[p1] - pts_[p0], pts_[i] - pts_[p0]);
            if (dot(c, c) > best) best = dot(c, c), p2 = i;
        }
        if (p2 < 0) return false;
        best = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const double o = std::abs(detail::orient3d(pts_[p0], pts_[p1], pts_[p2], pts_[i]));
            if (o > best) best = o, p3 = i;
        }
        if (p3 < 0) return false;
        if (detail::orient3d(pts_[p0], pts_[p1], pts_[p2], pts_[p3]) < 0) std::swap(p1, p2);
        // Faces of the tetrahedron with p3 below (p0, p1, p2); neighbours by shared edges.
        faces_ = {Face{{p0, p1, p2}, {1, 2, 3}, {}}, Face{{p0, p3, p1}, {3, 2, 0}, {}},
                  Face{{p1, p3, p2}, {1, 3, 0}, {}}, Face{{p0, p2, p3}, {0, 2, 1}, {}}};
        for (std::int32_t i = 0; i < n; ++i) {
            if (i == p0 || i == p1 || i == p2 || i == p3) continue;
            assign(i, 0, 4);
        }
        return true;
    }

    // Gives point p to the first face in [from, to) that sees it; points seen by none are
    // inside or on the hull and are dropped.
    void assign(std::int32_t p, std::size_t from, std::size_t to) {
        for (std::size_t f = from; f < to; ++f)
            if (faces_[f].alive && sees(faces_[f], p)) {
                faces_[f].outside.push_back(p);
                return;
            }
    }

    void add_point(std::int32_t start) {
        Face& sf = faces_[start];
        std::int32_t eye = sf.outside.front();
        double far = distance(sf, eye);
        for (std::int32_t p : sf.outside) {
            const double d = distance(sf, p);
            if (d > far)
                far = d, eye = p;  // outward normals: outside points lie at positive distance
        }
        // The faces the eye sees form a disc; collect it and its horizon.
        std::vector<std::int32_t> visible{start};
        faces_[start].alive = false;
        std::vector<std::pair<std::int32_t, int>> horizon;  // (visible face, edge)
        for (std::size_t k = 0; k < visible.size(); ++k) {
            const std::int32_t f = visible[k];
            for (int e = 0; e < 3; ++e) {
                const std::int32_t g = faces_[f].nb[e];
                if (!faces_[g].alive) continue;
                if (sees(faces_[g], eye)) {
                    faces_[g].alive = false;
                    visible.push_back(g);
                } else {
                    horizon.push_back({f, e});
                }
            }
        }
        // A visible face reached twice (through two neighbours) was marked once; horizon edges
        // whose outer face was later found visible are not horizon edges after all.
        std::erase_if(horizon,
                      [&](const auto& h) { return !faces_[faces_[h.first].nb[h.second]].alive; });

        const std::size_t first_new = faces_.size();
        if (start_of_.size() < pts_.size()) start_of_.assign(pts_.size(), -1);
        for (const auto& [f, e] : horizon) {
            const std::int32_t u = faces_[f].v[e], v = faces_[f].v[(e + 1) % 3];
            const std::int32_t outer = faces_[f].nb[e];
            const auto nf = static_cast<std::int32_t>(faces_.size());
            faces_.push_back(Face{{u, v, eye}, {outer, -1, -1}, {}});
            for (int k = 0; k < 3; ++k)
                if (faces_[outer].nb[k] == f) faces_[outer].nb[k] = nf;
            start_of_[u] = nf;
        }
        for (std::size_t nf = first_new; nf < faces_.size(); ++nf) {
            Face& face = faces_[nf];
            const std::int32_t next = start_of_[face.v[1]];  // the new face leaving v
            face.nb[1] = next;
            faces_[next].nb[2] = static_cast<std::int32_t>(nf);
        }
        for (std::size_t nf = first_new; nf < faces_.size(); ++nf) start_of_[faces_[nf].v[0]] = -1;

        for (std::int32_t f : visible) {
            std::vector<std::int32_t> points = std::move(faces_[f].outside);
            faces_[f].outside.clear();
            for (std::int32_t p : points)
                if (p != eye) assign(p, first_new, faces_.size());
        }
    }

    std::vector<Vec3> pts_;
    detail::Cancel cancel_;
    std::vector<Face> faces_;
    std::vector<std::int32_t> start_of_;
    std::size_t steps_ = 0;
    bool cancelled_ = false;
};

detail::Evaluated hull_of(std::vector<Vec3> points, const detail::Cancel& cancel) {
    std::erase_if(points, [](const Vec3& p) {
        return !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z);
    });
    std::sort(points.begin(), points.end(), [](const Vec3& a, const Vec3& b) {
        return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
    });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    for (const Vec3& p : points)
        if (std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}) > detail::kMaxCoordinate)
            return detail::Evaluated::fail(Status::VertexOutOfBounds);
    if (points.size() > std::size_t(detail::kMaxCorners / 6))
        return detail::Evaluated::fail(Status::ResultTooLarge);
    Hull hull(std::move(points), cancel);
    if (!hull.build()) {
        if (hull.cancelled()) return detail::Evaluated::fail(Status::Cancelled);
        return {};
    }
    auto m = hull.mesh();
    m->update_bbox();
    return {Status::NoError, std::move(m)};
}

}  // namespace

Solid Solid::hull(std::span<const Vec3> points) {
    return detail::make_solid(hull_of({points.begin(), points.end()}, detail::Cancel()));
}

Solid Solid::hull() const {
    const detail::Evaluated e = detail::evaluate(*this);
    if (!e.ok()) return detail::make_solid(detail::Evaluated::fail(e.status));
    if (!e.has_mesh()) return Solid();
    return detail::make_solid(hull_of(e.mesh->pos, detail::cancel_of(*this)));
}

}  // namespace tl::solid

// Solids that touch at a vertex, along an edge or over a face, generated from a seed: on
// integer corners every result is checked against the exact answer (six times the volume as a
// rational, the bodies a contact must give), with the touching face a few ulps off or turned
// against tolerance, and every result is fed back through A ∪ A, A ∩ A, A − A, A − ∅ and
// A ∪ ∅, which must give the result itself (or nothing). Solids overlapping with faces flush
// are checked by how their results add up.
//
// QM_CONTACT_CASES (default 1500) sets how many scenes are generated; QM_CONTACT_SEED the seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "boolean_checks.hpp"
#include "contact_scenes.hpp"

namespace tl::solid {
namespace {

using test::Contact;
using test::ContactScene;

std::size_t env_count(const char* name, std::size_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : fallback;
}

// Faults by class, with the first few scenes of each.
struct Findings {
    std::map<std::string, std::size_t> count;
    std::vector<std::string> examples;
    void add(const std::string& kind, const std::string& scene, const std::string& detail) {
        if (++count[kind] <= 12) examples.push_back(kind + " in " + scene + ": " + detail);
    }
    std::size_t total() const {
        std::size_t n = 0;
        for (const auto& [k, c] : count) n += c;
        return n;
    }
    std::string report() const {
        std::ostringstream o;
        for (const auto& [k, c] : count) o << c << " " << k << "\n";
        for (const std::string& e : examples) o << "  " << e << "\n";
        return o.str();
    }
};

bool same_mesh(const Solid& x, const Solid& y) {
    const Mesh64 a = x.to_mesh(), b = y.to_mesh();
    return a.vert_properties == b.vert_properties && a.tri_verts == b.tri_verts;
}

// The same solid twice gives itself, or nothing; so does a solid with nothing.
void check_identities(const Solid& r, const std::string& scene, Findings& f) {
    if (r.status() != Status::NoError || r.is_empty()) return;
    const Solid copy = Solid::from_mesh(r.to_mesh());
    const struct {
        const char* name;
        Solid result;
    } same[] = {{"A ∪ A", r + r},          {"A ∩ A", r ^ r},
                {"A ∪ copy of A", r + copy}, {"A ∩ copy of A", r ^ copy},
                {"A − ∅", r - Solid()},    {"A ∪ ∅", r + Solid()}};
    for (const auto& [name, result] : same)
        if (!same_mesh(result, r)) {
            std::ostringstream o;
            o << name << ": " << result.num_tri() << " triangles, volume " << result.volume()
              << ", where A has " << r.num_tri() << " and " << r.volume();
            const bool reshaped = result.num_tri() != r.num_tri() ||
                                  std::abs(result.volume() - r.volume()) > 1e-12 * std::abs(r.volume()) ||
                                  !test::membrane_fault(result).empty() ||
                                  test::bodies(result, 0) != test::bodies(r, 0);
            f.add(reshaped ? "identity failures changing the shape" : "identity failures", scene,
                  o.str());
        }
    for (const Solid& none : {r - r, r - copy})
        if (!none.is_empty())
            f.add("identity failures", scene,
                  "A − A left " + std::to_string(none.num_tri()) + " triangles");
}

struct Expected {
    const char* name;
    Solid result;
    std::int64_t six;    // six times the volume
    std::size_t bodies;  // pieces of volume, each of genus 0
};

// Overlapping solids have no answer by construction, but their results must add up: the
// union and the intersection to both solids, each difference to its solid less the
// intersection, and the union taken back to either solid to the same.
void check_flush_scene(const ContactScene& s, Findings& f) {
    const Solid u = s.a + s.b, n = s.a ^ s.b, ab = s.a - s.b, ba = s.b - s.a;
    const double va = s.a.volume(), vb = s.b.volume(), vn = n.volume();
    const struct {
        const char* name;
        Solid result;
        double volume;
    } rows[] = {{"A ∪ B", u, va + vb - vn},       {"A ∩ B", n, vn},
                {"A − B", ab, va - vn},           {"B − A", ba, vb - vn},
                {"(A ∪ B) − B", u - s.b, va - vn}, {"(A ∪ B) − A", u - s.a, vb - vn},
                {"(A ∪ B) ∩ A", u ^ s.a, va}};
    const double scale = 1 + va + vb;
    for (const auto& [name, result, volume] : rows) {
        const std::string where = std::string(name) + " of " + s.what;
        if (result.status() != Status::NoError) {
            f.add("failed operations", where, std::string(status_name(result.status())));
            continue;
        }
        const std::string fault = manifold_fault(result);
        if (!fault.empty()) {
            f.add("results not closed and manifold", where, fault);
            continue;
        }
        const std::string sheet = test::membrane_fault(result);
        if (!sheet.empty()) f.add("membranes", where, sheet);
        if (std::abs(result.volume() - volume) > 1e-9 * scale) {
            std::ostringstream o;
            o << "volume " << result.volume() << ", where the others make it " << volume;
            f.add(s.exact ? "wrong answers on exact input" : "wrong answers within tolerance",
                  where, o.str());
        }
        check_identities(result, where, f);
    }
}

void check_scene(const ContactScene& s, Findings& f) {
    if (s.contact == Contact::flush) return check_flush_scene(s, f);
    const Solid u = s.a + s.b, n = s.a ^ s.b, ab = s.a - s.b, ba = s.b - s.a;
    std::vector<Expected> rows = {{"A ∪ B", u, s.six_a + s.six_b, s.union_bodies()},
                                  {"A ∩ B", n, 0, 0},
                                  {"A − B", ab, s.six_a, 1},
                                  {"B − A", ba, s.six_b, 1}};
    if (s.exact) {
        // A result keeps its contacts: taking either solid back out, or keeping only it.
        rows.push_back({"(A ∪ B) − B", u - s.b, s.six_a, 1});
        rows.push_back({"(A ∪ B) − A", u - s.a, s.six_b, 1});
        rows.push_back({"(A ∪ B) ∩ A", u ^ s.a, s.six_a, 1});
    }
    const double scale = 1 + (s.six_a + s.six_b) / 6.0;
    for (const Expected& e : rows) {
        const std::string where = std::string(e.name) + " of " + s.what;
        if (e.result.status() != Status::NoError) {
            f.add("failed operations", where, std::string(status_name(e.result.status())));
            continue;
        }
        const std::string fault = manifold_fault(e.result);
        if (!fault.empty()) {
            f.add("results not closed and manifold", where, fault);
            continue;
        }
        const std::string sheet = test::membrane_fault(e.result);
        if (!sheet.empty()) f.add("membranes", where, sheet);
        const test::Bodies b = test::bodies(e.result, 1e-9 * scale);
        if (s.exact) {
            const test::SixVolume six(e.result.to_mesh());
            std::ostringstream o;
            // Crossings are rounded, so the volume is exact to a rounding.
            if (std::abs(six.approx() - double(e.six)) > 1e-12 * 6 * scale)
                o << "six times the volume " << six.approx() << ", exactly " << e.six << " (off by "
                  << six.approx() - double(e.six) << "); ";
            if (e.bodies == 0 && !e.result.is_empty())
                o << "left " << e.result.num_tri() << " triangles; ";
            if (b.count != e.bodies || b.genus != 0)
                o << b.count << " bodies of genus " << b.genus << ", exactly " << e.bodies
                  << " of genus 0";
            if (!o.str().empty()) f.add("wrong answers on exact input", where, o.str());
        } else {
            std::ostringstream o;
            if (std::abs(e.result.volume() - e.six / 6.0) > 1e-9 * scale)
                o << "volume " << e.result.volume() << " for " << e.six / 6.0 << "; ";
            // A face moved by a rounding is the same face; a touch along a side may close.
            const bool either = (s.contact == Contact::apart_in_plane ||
                                 s.contact == Contact::low_in_plane || s.contact == Contact::vertex ||
                                 s.contact == Contact::edge) &&
                                e.bodies == 2;
            if ((b.count != e.bodies && !(either && b.count == 1)) || b.genus != 0)
                o << b.count << " bodies of genus " << b.genus << " for " << e.bodies;
            if (!o.str().empty()) f.add("wrong answers within tolerance", where, o.str());
        }
        check_identities(e.result, where, f);
    }
}

TEST(ContactFuzz, TouchingSolidsGiveTheExactAnswerAndTheirOwnIdentities) {
    const std::size_t n = env_count("QM_CONTACT_CASES", 1500);
    test::ContactSceneMaker maker(static_cast<std::uint32_t>(env_count("QM_CONTACT_SEED", 105)));
    Findings f;
    std::optional<std::size_t> only;
    if (const char* v = std::getenv("QM_CONTACT_ONLY"); v && *v) only = std::strtoull(v, nullptr, 10);
    std::map<std::string, std::size_t> made;
    for (std::size_t i = 0; i < n; ++i) {
        const ContactScene s = maker.next();
        ++made[std::string(test::name(s.contact)) + (s.exact ? "" : " (inexact)")];
        if (only && i != *only) continue;
        const std::size_t before = f.total();
        check_scene(s, f);
        if (f.total() != before) std::cout << "scene " << i << ": " << s.what << "\n";
        if (only) std::cout << test::mesh_text(s.a) << "\n" << test::mesh_text(s.b) << "\n";
    }
    std::ostringstream o;
    for (const auto& [k, c] : made) o << c << " scenes touching at " << k << "\n";
    std::cout << o.str() << f.report();
    EXPECT_EQ(f.total(), 0u) << f.report();
}

// Scenes the generator once found wrong, each as its two meshes (doubles written exactly).
struct ContactRow {
    const char* name;
    std::vector<double> a_pos;
    std::vector<std::uint64_t> a_tri;
    std::vector<double> b_pos;
    std::vector<std::uint64_t> b_tri;
    Contact contact;
    bool exact;
};

void PrintTo(const ContactRow& row, std::ostream* os) { *os << row.name; }

Solid from_lists(const std::vector<double>& pos, const std::vector<std::uint64_t>& tri) {
    Mesh64 m;
    m.vert_properties = pos;
    m.tri_verts = tri;
    return Solid::from_mesh(m);
}

const ContactRow kContactRows[] = {
    // Each result united and intersected with itself was cut again as coincident faces and
    // came back with its triangles in another order.
    {"a tetrahedron and its mirror image through the middle of one of its edges",
     {-2, 2, 1, 1, 1, -1, 0, -4, 3, 0, 0, 4},
     {0, 1, 2, 0, 3, 1, 1, 3, 2, 0, 2, 3},
     {2, -6, 6, -1, -5, 8, 0, 0, 4, 0, -4, 3},
     {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2},
     Contact::edge,
     true},
    // The face's normal has two equal largest components: the two sides, a rounding apart,
    // were filed under different axes and never met as a sheet.
    {"a hull standing on a whole face at 45 degrees of a pyramid, its corners 1 ulp off it",
     {-0x1p+2, -0x1p+2, -0x1.8p+1, 0x0p+0, -0x1p+0, 0x1.8p+1, -0x1.8p+1, 0x1.8p+1, -0x1.8p+1,
      -0x1p+0, -0x1p+2, 0x0p+0, -0x1p+0, 0x1p+1, -0x1p+0},
     {0, 1, 2, 0, 3, 1, 1, 3, 4, 2, 1, 4, 0, 2, 4, 3, 0, 4},
     {-0x1.4p+2, 0x1.4p+2, 0x1p+2, -0x1.fffffffffffffp-1, 0x0p+0, 0x1p+2, 0x0p+0,
      -0x1.0000000000001p+0, 0x1.7ffffffffffffp+1, -0x1.0000000000001p+2, -0x1.0000000000001p+2,
      -0x1.8000000000001p+1, -0x1.0000000000001p+1, 0x0p+0, 0x1.0000000000001p+1,
      -0x1.fffffffffffffp-1, -0x1.0000000000001p+2, 0x0p+0},
     {0, 1, 2, 0, 3, 1, 0, 2, 4, 2, 3, 4, 3, 0, 4, 2, 1, 5, 1, 3, 5, 3, 2, 5},
     Contact::face,
     false},
    // Corners two subnormal steps off zero, beside a box's faces through zero: products of
    // such differences fell below the normal doubles and the exact signs lost them.
    {"a wedge on a slid copy of a box's face, its corners on zero moved to subnormals",
     {0x0p+0, -0x1p+1, 0x0p+0, 0x0p+0, -0x1p+1, 0x1p+1, 0x0p+0, 0x0p+0, 0x0p+0, 0x1p+1, -0x1p+1,
      0x0p+0, 0x1p+1, 0x0p+0, 0x1p+1, 0x0p+0, 0x0p+0, 0x1p+1, 0x1p+1, -0x1p+1, 0x1p+1, 0x1p+1,
      0x0p+0, 0x0p+0},
     {0, 1, 2, 1, 0, 3, 0, 2, 3, 4, 2, 5, 2, 1, 5, 1, 4, 5, 4, 1, 6, 1, 3, 6, 3, 4, 6, 2, 4, 7, 4,
      3, 7, 3, 2, 7},
     {-0x1p+1, -0x1p+2, -0x1.8p+1, 0x0.0000000000002p-1022, -0x1.ffffffffffffep+0, 0x1p+2,
      -0x0.0000000000002p-1022, -0x0.0000000000002p-1022, 0x1p+2, -0x1p+0, -0x1p+2, -0x1p+2,
      -0x0.0000000000002p-1022, -0x1.ffffffffffffep+0, 0x1.ffffffffffffep+0,
      -0x0.0000000000002p-1022, -0x0.0000000000002p-1022, 0x1.ffffffffffffep+0},
     {0, 1, 2, 0, 3, 1, 1, 3, 4, 2, 1, 4, 2, 4, 5, 4, 3, 5, 0, 2, 5, 3, 0, 5},
     Contact::apart_in_plane,
     false},
    // The box's upright edge from (0, 12, −6) to (0, 12, 0) lies along the hull's side down
    // to (0, 12, −8): seen from above both are one point, where the perturbation alone says
    // whether the edge passes below the hull's corners. Read from an interpolated height, the
    // answer tied and said no, and (A ∪ B) − B kept 53 of the hull's 687.5.
    {"a box and a hull standing on part of its face, the box's upright edge along the hull's",
     {0, 0, -6, 0, 0, 0, 0, 12, -6, 12, 0, -6, 0, 12, 0, 12, 12, 0, 12, 12, -6, 12, 0, 0},
     {0, 1, 2, 0, 2, 3, 1, 0, 3, 2, 1, 4, 1, 5, 4, 5, 2, 4, 2, 5, 6, 5, 3, 6, 3, 2, 6, 5, 1, 7, 1,
      3, 7, 3, 5, 7},
     {-11, 9, -14, 0, 12, -8, 0, 0, 0, 0, 12, 0, -11, 15, -7, -11, 20, -19},
     {0, 1, 2, 2, 1, 3, 0, 2, 4, 2, 3, 4, 3, 1, 5, 4, 3, 5, 1, 0, 5, 0, 4, 5},
     Contact::part_face,
     true},
    // The union has a saddle where the uncovered parts of the two feet, in one plane and
    // facing opposite ways, meet at a corner: no direction moves both inwards, and the normal
    // moved the tetrahedron's part outwards, so (A ∪ B) − A kept 96 of it and (A ∪ B) ∩ A
    // lost as much.
    {"a tetrahedron and a hull on part of its face in the plane x = y, the foot across its side",
     {-24, -24, -18, -18, -18, -6, -24, 0, 6, 12, 12, 12, 0, 0, 0},
     {0, 1, 2, 2, 1, 3, 0, 3, 1, 0, 2, 4, 2, 3, 4, 3, 0, 4},
     {-24, -24, -18, 17, 14, 5, 19, 2, 12, 12, 12, 12, 0, 0, 0, -24, -24, -12},
     {0, 1, 2, 1, 3, 2, 0, 3, 4, 3, 1, 4, 1, 0, 4, 0, 2, 5, 2, 3, 5, 3, 0, 5},
     Contact::part_face,
     true},
    // The union has a saddle where A's uncovered face in the plane y = -3 meets B's uncovered
    // foot, facing the other way. Turned to lean as far as it could into A's face there, the
    // direction turned B's foot and side fully backwards: (A ∪ B) − A lost 1.85 of B's 108
    // and (A ∪ B) ∩ A gained 1.24 over A's 322 (six times the volumes).
    {"a hull and a hull standing on a slid copy of one of its faces, meeting at a saddle",
     {-3, -3, 4, 0, -3, -2, 3, 2, 2, -4, 0, -1, -2, 2, 3, -3, -3, 3},
     {0, 1, 2, 3, 2, 1, 3, 0, 4, 0, 2, 4, 2, 3, 4, 3, 1, 5, 1, 0, 5, 0, 3, 5},
     {-3, -5, 1, 1, -3, -4, 2, -4, 5, -2, -3, 2, -2, -3, 1, -3, -4, 4},
     {0, 1, 2, 1, 3, 2, 3, 1, 4, 1, 0, 4, 0, 2, 5, 2, 3, 5, 3, 4, 5, 4, 0, 5},
     Contact::part_face,
     true},
};

class ContactRegression : public ::testing::TestWithParam<ContactRow> {};

TEST_P(ContactRegression, GivesTheAnswerOfItsContact) {
    const ContactRow& row = GetParam();
    ContactScene s;
    s.what = row.name;
    s.contact = row.contact;
    s.exact = row.exact;
    s.a = from_lists(row.a_pos, row.a_tri);
    s.b = from_lists(row.b_pos, row.b_tri);
    s.six_a = std::llround(6 * s.a.volume());
    s.six_b = std::llround(6 * s.b.volume());
    Findings f;
    check_scene(s, f);
    EXPECT_EQ(f.total(), 0u) << f.report();
}

INSTANTIATE_TEST_SUITE_P(Rows, ContactRegression, ::testing::ValuesIn(kContactRows));

}  // namespace
}  // namespace tl::solid

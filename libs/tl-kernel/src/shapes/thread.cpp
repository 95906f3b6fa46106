// Threaded rods along z with ISO metric (60°) or trapezoidal (30°) profiles, and the cutters
// of threaded holes. The body is a stack of planar sections, one per angular step, each the
// thread profile shifted by the lead for its angle and limited by the chamfer or countersink
// line; neighbouring sections are stitched by walking both in z.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "../json_lookup.hpp"
#include "refuse.hpp"
#include "tl-kernel/generators.hpp"

namespace tl::kernel {
namespace {

using shapes::bad_dimensions;
using shapes::refuse;

constexpr double pi = std::numbers::pi;

struct PitchRow {
    double diameter, pitch;
};
// Rows must stay in rising diameter order, because table_pitch keeps the last row that fits and
// doesn't stop early.
constexpr PitchRow iso_pitches[] = {
    {1, 0.25},  {1.2, 0.25}, {1.4, 0.3}, {1.6, 0.35}, {1.8, 0.35}, {2, 0.4},   {2.5, 0.45},
    {3, 0.5},   {3.5, 0.6},  {4, 0.7},   {5, 0.8},    {6, 1},      {7, 1},     {8, 1.25},
    {10, 1.5},  {12, 1.75},  {14, 2},    {16, 2},     {18, 2.5},   {20, 2.5},  {22, 2.5},
    {24, 3},    {27, 3},     {30, 3.5},  {33, 3.5},   {36, 4},     {39, 4},    {42, 4.5},
    {45, 4.5},  {48, 5},     {52, 5},    {56, 5.5},   {60, 5.5},   {64, 6},
};
constexpr PitchRow trapezoid_pitches[] = {
    {8, 1.5}, {9, 2}, {12, 3}, {16, 4}, {22, 5}, {30, 6}, {40, 7}, {48, 8}, {60, 9}, {70, 10},
};

// Returns the pitch of the largest listed diameter that isn't above the given one: an iso diameter
// of 9 gets the row for 8, so 1.25. A diameter below the first row gets the first row's pitch. The
// 1e-9 lets a diameter that rounding left a hair under a row still match it.
template <std::size_t N>
double table_pitch(const PitchRow (&table)[N], double diameter) {
    double pitch = table[0].pitch;
    for (const PitchRow& row : table) {
        if (row.diameter <= diameter + 1e-9) pitch = row.pitch;
    }
    return pitch;
}

struct Section {
    std::vector<std::pair<double, double>> points;  // (z, r), z rising
};

// The body as the sections see it: profile, end line and the phase of each angular step.
struct ThreadBody {
    // P is the pitch, e the outer and h the inner thread radius. l and m are the half widths of
    // the flats at e and h, as fractions of P. The body spans z from -a to a, and o is the radius
    // of the end line where |z| equals half_length.
    double P, e, h, l, m, a, o, half_length, lead;
    bool internal;
    std::uint64_t steps;

    // Radius of the endless profile shifted up by c. With the iso fractions and P = 1, a period is
    // e up to 0.0625, slopes to h at 0.375, stays there until 0.625 and is back at e from 0.9375.
    double profile_radius(double z, double c) const {
        double w = std::fmod(z - c, P);
        // fmod keeps the sign of its first argument, so a negative phase is moved up into the
        // period.
        if (w < 0) w += P;
        const double flank = (0.5 - m - l) * P;
        if (w < l * P) return e;
        if (w < (0.5 - m) * P) return e + (h - e) * (w - l * P) / flank;
        if (w < (0.5 + m) * P) return h;
        if (w < (1 - l) * P) return h + (e - h) * (w - (0.5 + m) * P) / flank;
        return e;
    }
    // A 45° line. For a rod the allowed radius grows by 1 for each 1 away from the end; for a
    // cutter the least radius grows the same way towards the end and beyond it.
    double end_line(double z) const {
        return internal ? o + (std::fabs(z) - half_length) : o + (half_length - std::fabs(z));
    }
    double radius(double z, double c) const {
        const double r = profile_radius(z, c), end = end_line(z);
        return internal ? std::max(r, end) : std::min(r, end);
    }

    // Builds the outline for angular step j. A full turn shifts it by the lead, a whole number of
    // pitches, so step `steps` would equal step 0; thread_mesh relies on this when it joins the
    // last section to the first.
    Section section(std::uint64_t j) const {
        const double c = static_cast<double>(j) * lead / static_cast<double>(steps);
        const double corners[4] = {l * P, (0.5 - m) * P, (0.5 + m) * P, (1 - l) * P};
        // The end line has a kink at z = 0, so 0 must be a position for both lines to be straight
        // between neighbouring positions.
        std::vector<double> zs{-a, 0, a};
        // One spare period on each side covers rounding in the division; corners outside the body
        // are filtered out below.
        const auto first = static_cast<long long>(std::floor((-a - c) / P)) - 1;
        const auto last = static_cast<long long>(std::ceil((a - c) / P)) + 1;
        for (long long k = first; k <= last; ++k) {
            for (double x : corners) {
                const double z = P * static_cast<double>(k) + x + c;
                if (z > -a && z < a) zs.push_back(z);
            }
        }
        std::sort(zs.begin(), zs.end());
        std::vector<double> kept;
        kept.reserve(zs.size() * 2);
        for (double z : zs) {
            if (kept.empty() || z - kept.back() > 1e-9) kept.push_back(z);
        }
        // Where the profile crosses the end line between two positions, the crossing is a
        // corner of the section too.
        std::vector<double> with_crossings;
        with_crossings.reserve(kept.size() + 8);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (i > 0) {
                const double z0 = kept[i - 1], z1 = kept[i];
                const double d0 = profile_radius(z0, c) - end_line(z0);
                const double d1 = profile_radius(z1, c) - end_line(z1);
                // Both lines are straight between two positions, so linear interpolation finds the
                // crossing: d0 = -0.1 and d1 = 0.3 put it a quarter of the way along. A zero
                // difference needs no extra point, as the crossing is then already a position.
                if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0))
                    with_crossings.push_back(z0 + (z1 - z0) * d0 / (d0 - d1));
            }
            with_crossings.push_back(kept[i]);
        }
        return section_polyline(with_crossings, c);
    }

    // The (z, r) points of the positions, dropping every point that lies on the straight
    // line through its neighbours.
    Section section_polyline(const std::vector<double>& zs, double c) const {
        Section out;
        out.points.reserve(zs.size());
        for (double z : zs) {
            const std::pair<double, double> next{z, radius(z, c)};
            // Dropping a point gives the previous one a new neighbour, so the test repeats. The
            // first point is never dropped and the last is always added, which leaves the caps
            // their rim.
            while (out.points.size() >= 2) {
                const auto& [z0, r0] = out.points[out.points.size() - 2];
                const auto& [z1, r1] = out.points.back();
                const double on_line = r0 + (next.second - r0) * (z1 - z0) / (next.first - z0);
                if (std::fabs(r1 - on_line) > 1e-9) break;
                out.points.pop_back();
            }
            out.points.push_back(next);
        }
        return out;
    }
};

// Sections may have different point counts, so offsets holds where each one starts in the vertex
// list. Neighbouring strips and the caps share these vertices by index, which closes the mesh
// without merging points.
ShapeResult<solid::Solid> thread_mesh(const std::vector<Section>& sections, double a) {
    const std::size_t u = sections.size();
    std::vector<Vec3d> vertices;
    std::vector<std::uint32_t> offsets(u);
    for (std::size_t j = 0; j < u; ++j) {
        offsets[j] = static_cast<std::uint32_t>(vertices.size());
        const double phi = static_cast<double>(j) * 2 * pi / static_cast<double>(u);
        const double cs = std::cos(phi), sn = std::sin(phi);
        for (const auto& [z, r] : sections[j].points) vertices.push_back({r * cs, r * sn, z});
    }
    const auto bottom = static_cast<std::uint32_t>(vertices.size());
    vertices.push_back({0, 0, -a});
    vertices.push_back({0, 0, a});

    std::vector<std::array<std::uint32_t, 3>> triangles;
    // A strip takes one triangle per step on either side, so strips and caps together come to
    // twice the profile points, within this reserve.
    triangles.reserve(vertices.size() * 2 + 2 * u);
    for (std::size_t j = 0; j < u; ++j) {
        const auto& A = sections[j].points;
        const auto& B = sections[(j + 1) % u].points;
        const std::uint32_t oa = offsets[j], ob = offsets[(j + 1) % u];
        std::size_t i = 0, k = 0;
        while (i + 1 < A.size() || k + 1 < B.size()) {
            const auto ai = static_cast<std::uint32_t>(oa + i);
            const auto bk = static_cast<std::uint32_t>(ob + k);
            // Steps up on the side whose next point is lower; ties go to A. When A is used up the
            // loop condition guarantees that B has a point left, and the short circuit keeps A[i +
            // 1] from being read past its end.
            if (i + 1 == A.size() || (k + 1 < B.size() && B[k + 1].first < A[i + 1].first)) {
                triangles.push_back({ai, bk, bk + 1});
                ++k;
            } else {
                triangles.push_back({ai, bk, ai + 1});
                ++i;
            }
        }
        // The cap triangles run in opposite directions around the axis so that the bottom one
        // faces down and the top one up, matching the outward strips.
        triangles.push_back({bottom, ob, oa});
        triangles.push_back({bottom + 1, static_cast<std::uint32_t>(oa + A.size() - 1),
                             static_cast<std::uint32_t>(ob + B.size() - 1)});
    }
    return mesh_to_solid(std::move(vertices), std::move(triangles));
}

}  // namespace

// Only types and the number of starts are checked here with their own sentences; thread_solid
// checks how the dimensions fit together. Profile and diameter must be read before the pitch,
// since its default depends on both.
ShapeResult<ThreadParams> read_thread_params(const json::Value& shape) {
    ThreadParams t;
    if (const json::Value* profile = member(shape, "profile")) {
        if (!profile->is_string() ||
            (profile->as_string() != "iso" && profile->as_string() != "trapezoid"))
            return refuse("profile must be iso or trapezoid");
        t.profile = profile->as_string() == "iso" ? ThreadProfile::Iso : ThreadProfile::Trapezoid;
    }
    if (const json::Value* internal = member(shape, "internal")) {
        if (!internal->is_bool()) return refuse("internal must be true or false");
        t.internal = internal->as_bool();
    }
    auto diameter = read_number(shape, "diameter");
    if (!diameter) return std::unexpected(std::move(diameter.error()));
    t.diameter = *diameter;
    auto pitch = read_optional_number(shape, "pitch");
    if (!pitch) return std::unexpected(std::move(pitch.error()));
    // The outer value is the read result, the inner one says whether a pitch was given at all.
    if (*pitch) {
        t.pitch = **pitch;
    } else if (t.profile == ThreadProfile::Trapezoid) {
        // Below the table the pitch is a fifth of the diameter but at least 0.5: diameter 6 gives
        // 1.2, diameter 2 gives 0.5.
        t.pitch = t.diameter < 8 ? std::max(t.diameter / 5, 0.5)
                                 : table_pitch(trapezoid_pitches, t.diameter);
    } else {
        t.pitch = table_pitch(iso_pitches, t.diameter);
    }
    auto length = read_number(shape, "length");
    if (!length) return std::unexpected(std::move(length.error()));
    t.length = *length;
    auto clearance = read_optional_number(shape, "clearance");
    if (!clearance) return std::unexpected(std::move(clearance.error()));
    t.clearance = clearance->value_or(t.internal ? 0.3 : 0);
    if (member(shape, "starts")) {
        auto starts = read_count(shape, "starts", 1, 8);
        if (!starts) return std::unexpected(std::move(starts.error()));
        t.starts = *starts;
    }
    auto segments = read_generator_segments(shape);
    if (!segments) return std::unexpected(std::move(segments.error()));
    t.segments = *segments;
    return t;
}

ShapeResult<solid::Solid> thread_solid(const ThreadParams& t) {
    if (auto bad = bad_dimensions({t.diameter, t.pitch, t.length})) return *bad;
    // Written as a negated range so that NaN is refused too.
    if (!(t.pitch >= 0.2 && t.pitch <= t.diameter / 2))
        return refuse("pitch must be between 0.2 mm and half the diameter");
    if (!(t.clearance >= 0 && t.clearance <= 1))
        return refuse("clearance must be between 0 and 1 mm");
    if (t.starts < 1 || t.starts > 8) return refuse("starts must be between 1 and 8");
    if (t.length / t.pitch > 500)
        return refuse("the thread is too long for its pitch (over 500 turns)");

    const bool iso = t.profile == ThreadProfile::Iso;
    ThreadBody body{};
    body.P = t.pitch;
    body.internal = t.internal;
    // Clearance is measured on the diameter, so each side gets half: an internal thread of
    // diameter 10 with 0.3 has e = 5.15.
    body.e = t.diameter / 2 + (t.internal ? t.clearance / 2 : -t.clearance / 2);
    body.h = body.e - (iso ? 0.5412658773652741 : 0.5) * t.pitch;
    if (body.h < 0.1 * t.diameter) return refuse("the clearance is too large for this diameter");
    // These fractions belong with the depth factors above. The iso flank is 0.3125 P wide over a
    // depth of 0.5413 P, 30° on each side; the trapezoidal one is 0.134 P over 0.5 P, 15° on each
    // side. Changing one alone changes the thread angle.
    body.l = iso ? 0.0625 : 0.18301270189221933;
    body.m = iso ? 0.125 : 0.18301270189221933;
    body.half_length = t.length / 2;
    body.a = t.length / 2 + (t.internal ? 0.5 : 0);
    // A rod's end face lies just below the thread root, with h / 2 keeping it positive for coarse
    // pitches. A cutter's line passes e shortly before the end of the length, so the hole opens
    // wider than the thread.
    body.o = t.internal ? body.e + 0.1 * t.pitch
                        : std::max(body.h - 0.1 * t.pitch, body.h / 2);
    body.lead = t.pitch * static_cast<double>(t.starts);
    // Estimated points per section: four corners in each of the 2a / P periods, plus some spare.
    const double n_z = body.a * 8 / t.pitch + 8;
    // The default is 64 steps, or 16 per start from five starts on, lowered to keep about 30000
    // points but never below 24. At length 20 and pitch 1.5 a rod has n_z of about 61, which
    // allows 489, so 64 stands. Only a given segment count can reach the refusal below.
    const std::uint64_t u =
        t.segments ? *t.segments
                   : std::max<std::uint64_t>(
                         24, std::min(static_cast<std::uint64_t>(std::floor(30000 / n_z)),
                                      std::max<std::uint64_t>(64, 16 * t.starts)));
    if (n_z * static_cast<double>(u) * 2 > 400000)
        return refuse("the shape is too detailed: use fewer segments");
    body.steps = u;

    std::vector<Section> sections;
    sections.reserve(u);
    for (std::uint64_t j = 0; j < u; ++j) sections.push_back(body.section(j));
    return thread_mesh(sections, body.a);
}

}  // namespace tl::kernel

// Generated shapes: Catmull-Clark subdivision, lofts and sweeps, involute gears, helical
// springs and threaded rods.
//
// Every reader and builder answers the value or one lower-case sentence without a full stop,
// like the other shape builders. None of them keeps state or runs anything in parallel itself,
// so their meshes do not depend on the thread count; only the solid engine's own work (from
// mesh, Booleans) runs on the pool, and it is deterministic too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tl-kernel/shapes.hpp"

namespace tl::kernel {

using Vec3d = std::array<double, 3>;

// ---- subdivision ---------------------------------------------------------------------------

// A polygon mesh: faces are index lists of 3 or more corners, counter-clockwise seen from
// outside, every index below the vertex count (the callers guarantee both).
struct PolyMesh {
    std::vector<Vec3d> positions;
    std::vector<std::vector<std::uint32_t>> faces;
};

// `levels` rounds of Catmull-Clark subdivision followed by the projection of every vertex of
// valence 3 or more onto the limit surface; level 0 returns the mesh as it is. A mesh of nv
// vertices, ne edges and nf faces becomes nv + ne + nf vertices and one quad per old corner
// each round, so a closed quad mesh grows fourfold. Boundary vertices stay where they are and
// boundary edge points sit at the midpoints. The result does not depend on the edge map's
// random seed. Cost: O(corners) per level.
PolyMesh subdivide(PolyMesh mesh, std::uint32_t levels);

// ---- lofts and sweeps ----------------------------------------------------------------------

// Rings of equal point counts (3 to 4096, at most 1024 rings) skinned into a closed mesh: the
// bottom cap, one quad per ring edge between consecutive rings, the top cap; subdivided, split
// into triangles (quads along their shorter diagonal, other faces by the polygon
// triangulation) and made a solid whichever way the rings run.
ShapeResult<solid::Solid> loft_mesh(const std::vector<std::vector<Vec3d>>& rings,
                                    std::uint32_t subdivision);
// Horizontal outlines at strictly rising z ("loft rings must increase in Z").
ShapeResult<solid::Solid> loft_solid(const std::vector<std::pair<double, Points>>& rings,
                                     std::uint32_t subdivision);
// A round tube through the section centres, each ring of 24 points perpendicular to the
// central-difference tangent; the frame is carried from section to section so the tube does
// not twist.
ShapeResult<solid::Solid> sweep_solid(
    const std::vector<std::pair<std::array<double, 3>, double>>& sections,
    std::uint32_t subdivision);
// The 24 points c + r (cos(15k°) N + sin(15k°) B), k = 0 to 23.
std::vector<Vec3d> sweep_ring_points(const Vec3d& center, const Vec3d& normal,
                                     const Vec3d& binormal, double radius);
// The face's corners as (p · u, p · v).
std::vector<solid::Vec2> face_projection(const std::vector<std::uint32_t>& face,
                                         const std::vector<Vec3d>& vertices, const Vec3d& u,
                                         const Vec3d& v);

// ---- gears ---------------------------------------------------------------------------------

struct GearParams {
    std::uint64_t teeth = 0;
    double module = 0;     // mm
    double thickness = 0;  // face width along z, mm
    double pressure = 20;  // degrees
    double bore = 0;       // hole diameter, mm; 0: none
    double helix = 0;      // degrees
    double backlash = 0.1; // mm
};

// `teeth` (rounded, 6 to 200), `module`, `thickness`, then `pressure`, `bore`, `helix` and
// `backlash` with their defaults.
ShapeResult<GearParams> read_gear_params(const json::Value& shape);
// The tooth ring, counter-clockwise, tooth 0 centred on +x: the flanks are where the rolled
// basic rack (with its tip fillet) leaves the blank, sampled adaptively within
// clamp(0.008·module, 0.003, 0.03) mm. Cost: about 500 rack evaluations per profile radius,
// a few dozen radii per gear whatever the tooth count.
ShapeResult<Points> gear_outline(const GearParams& params);
// The half angular thickness of the gear's tooth at radius r (radians), from the same rack;
// the parameters must have passed `gear_outline`'s checks.
double gear_tooth_half_angle(const GearParams& params, double r);
// The outline with its bore extruded to the thickness, centred on z, twisted for a helix so
// that the middle section is the untwisted outline.
ShapeResult<solid::Solid> gear_solid(const GearParams& params);

// ---- springs and threads -------------------------------------------------------------------

// `segments` of a spring or a thread: none when absent, else rounded and within 8 to 256
// ("segments must be a number", "segments must be between 8 and 256").
ShapeResult<std::optional<std::uint64_t>> read_generator_segments(const json::Value& shape);

// ---- springs -------------------------------------------------------------------------------

enum class SpringEnds { Ground, Open };

struct SpringParams {
    double radius = 0;  // axis to wire centre, mm
    double wire = 0;    // wire diameter, mm
    double pitch = 0;   // rise per turn, mm
    double turns = 0;
    SpringEnds ends = SpringEnds::Ground;
    std::optional<std::uint64_t> segments;  // path steps per turn, 8 to 256
};

ShapeResult<SpringParams> read_spring_params(const json::Value& shape);
// A circle of the wire swept along the helix, capped; ground ends ease the pitch to 1.1 × the
// wire over the end turn and are cut flat 0.05 × the wire inside the path's ends, so a ground
// spring of 2 turns or more stands (turns − 1)·pitch + wire tall. The triangle estimate is
// capped at 400,000 before anything is built.
ShapeResult<solid::Solid> spring_solid(const SpringParams& params);

// ---- threads -------------------------------------------------------------------------------

enum class ThreadProfile { Iso, Trapezoid };

struct ThreadParams {
    double diameter = 0;  // nominal, mm
    double length = 0;    // mm
    double pitch = 0;     // mm
    bool internal = false;
    double clearance = 0;  // on the diameter, mm
    ThreadProfile profile = ThreadProfile::Iso;
    std::uint64_t starts = 1;
    std::optional<std::uint64_t> segments;  // angular steps per turn, 8 to 256
};

// The pitch defaults to the coarse pitch of the ISO or trapezoid table for the diameter; the
// clearance to 0.3 mm for a cutter and 0 for a rod.
ShapeResult<ThreadParams> read_thread_params(const json::Value& shape);
// A threaded rod along z with 45° chamfered ends, or (internal) the cutter of its hole: the
// thread grown by the clearance, 0.5 mm longer at each end and countersunk at both faces. The
// vertex estimate is capped at 400,000 before anything is built.
ShapeResult<solid::Solid> thread_solid(const ThreadParams& params);

}  // namespace tl::kernel

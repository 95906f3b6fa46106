// The 64-bit mesh record: how triangle meshes go into and come out of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "tl-solid/status.hpp"

namespace tl::solid {

// A triangle mesh with per-vertex properties, grouped into runs of triangles that share a
// source id. Positions are the first three properties of every vertex row.
//
// On the way in (`Solid::from_mesh`) only `num_prop`, `vert_properties` and `tri_verts` are
// required; the other lists may be left empty. On the way out (`Solid::to_mesh`) every list
// but `run_transform`, `face_id` and `halfedge_tangent` is filled.
struct Mesh64 {
    // Values per vertex, at least 3 (x, y, z first).
    std::uint32_t num_prop = 3;
    // num_prop values per vertex, vertex after vertex.
    std::vector<double> vert_properties;
    // Three vertex indices per triangle, counter-clockwise seen from outside.
    std::vector<std::uint64_t> tri_verts;
    // Vertex merge_from_vert[i] is the same point of the surface as vertex merge_to_vert[i]
    // (vertices that differ only in their extra properties). Equal lengths.
    std::vector<std::uint64_t> merge_from_vert, merge_to_vert;
    // Offsets into tri_verts where each run begins, followed by one end entry equal to
    // tri_verts.size(). On the way in the end entry may be left out.
    std::vector<std::uint64_t> run_starts;
    // One source id per run.
    std::vector<std::uint32_t> run_source_id;
    // Accepted on the way in for their length checks only (12 values per run, one id per
    // triangle, four values per triangle corner); the engine keeps none of them.
    std::vector<double> run_transform;
    std::vector<std::uint64_t> face_id;
    std::vector<double> halfedge_tangent;

    std::size_t num_vert() const { return num_prop ? vert_properties.size() / num_prop : 0; }
    std::size_t num_tri() const { return tri_verts.size() / 3; }

    // A record from whole rows, refused with an invalid-input error when `num_prop` is below 3
    // or when either list is not a whole number of rows.
    static std::expected<Mesh64, SolidError> create(std::vector<double> vert_properties,
                                                    std::vector<std::uint64_t> tri_verts,
                                                    std::uint32_t num_prop = 3);
};

}  // namespace tl::solid

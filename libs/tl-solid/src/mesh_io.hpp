// Mesh records into and out of the engine's own mesh.
#pragma once

#include "mesh_data.hpp"
#include "tl-solid/mesh.hpp"

namespace tl::solid::detail {

// Checks a record and builds the closed mesh it describes (see `Solid::from_mesh`).
Evaluated import_mesh(const Mesh64& mesh, const Cancel& cancel);

// The record of a mesh, triangles grouped into runs by ascending source id.
Mesh64 export_mesh(const MeshData& mesh);

}  // namespace tl::solid::detail

// Mesh records into and out of the engine's own mesh.
#pragma once

#include <atomic>
#include <cstdint>

#include "mesh_data.hpp"
#include "tl-solid/mesh.hpp"

namespace tl::solid::detail {

// Checks a record and builds the closed mesh it describes (see `Solid::from_mesh`).
Evaluated import_mesh(const Mesh64& mesh, const Cancel& cancel);

// How many imports have started in this process: lets a test wait until an import is running
// before it cancels it.
extern std::atomic<std::uint64_t> imports_started;

// The record of a mesh, triangles grouped into runs by ascending source id.
Mesh64 export_mesh(const MeshData& mesh);

}  // namespace tl::solid::detail

// The GLB writer: a built model as binary glTF 2.0.
#pragma once
#include <cstdint>
#include <vector>

#include "tl-model/model.hpp"

namespace tl::formats {

// One node and mesh per object with usable triangles, one primitive per colour used on it (a
// triangle's paint, else its region's filament), one material per palette entry in order of
// first use. Positions stay in millimetres, Z up; the root node scales them to metres and turns
// Z up into glTF's Y up. Normals are smoothed across edges whose faces differ by at most 40
// degrees and split beyond. u16 indices for primitives of at most 65,535 vertices, u32 beyond.
// Unusable triangles are skipped and out-of-range colours fall back; cannot fail. The file is
// assembled in one buffer of its exact size.
std::vector<std::uint8_t> write_glb(const tl::model::ModelDoc& model);

}  // namespace tl::formats

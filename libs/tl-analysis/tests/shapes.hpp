// Small meshes with known answers for the analysis tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tl-model/model.hpp"

namespace tl::analysis::testing {

// An axis-aligned box, 8 corners and 12 triangles wound outwards (inwards when `inward`).
model::Mesh box(std::array<float, 3> lo, std::array<float, 3> hi, bool inward = false);
// A UV sphere with `slices` around and `stacks` from pole to pole, wound outwards (inwards when
// `inward`), poles on the z axis.
model::Mesh sphere(std::array<double, 3> centre, double radius, int slices, int stacks,
                   bool inward = false);
// Both meshes in one: the triangles of `b` after those of `a`.
model::Mesh join(model::Mesh a, const model::Mesh& b);

struct Part {
    model::Mesh mesh;
    std::uint16_t object = 0;
    std::uint16_t filament = 0;
};
// A document with one region per part, as many objects and filaments as the parts name.
model::ModelDoc document(std::vector<Part> parts);

}  // namespace tl::analysis::testing

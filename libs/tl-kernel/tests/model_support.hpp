// Imported models for the kernel's tests: cubes as model meshes, painted or not.
#pragma once

#include <memory>
#include <optional>

#include "tl-kernel/assets.hpp"
#include "tl-model/mesh.hpp"

namespace tl::kernel::tests {

// The cube [0, s]^3 + offset as a model mesh, outward; triangles 2 and 3 are the top.
inline model::Mesh cube_mesh(float s = 10, float dx = 0) {
    model::Mesh m;
    m.vertices = {{dx, 0, 0}, {dx + s, 0, 0}, {dx + s, s, 0}, {dx, s, 0},
                  {dx, 0, s}, {dx + s, 0, s}, {dx + s, s, s}, {dx, s, s}};
    m.triangles = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                   {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    return m;
}

// An imported model of one cube of side `s`; with `top_paint` its top carries that paint index
// and the other triangles none.
inline std::shared_ptr<const ImportedModel> cube_model(
    float s = 10, std::optional<std::uint16_t> top_paint = std::nullopt) {
    ImportedPart part;
    part.mesh = cube_mesh(s);
    if (top_paint) {
        part.paint = std::vector<std::uint16_t>(12, 0xFFFF);
        (*part.paint)[2] = (*part.paint)[3] = *top_paint;
    }
    auto model = std::make_shared<ImportedModel>();
    model->parts.push_back(std::move(part));
    return model;
}

}  // namespace tl::kernel::tests

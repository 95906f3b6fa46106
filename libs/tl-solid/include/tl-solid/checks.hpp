// The check of a solid's mesh that the tests and the kernel's debug checks share.
#pragma once

#include <string>

#include "tl-solid/solid.hpp"

namespace tl::solid {

// Empty when the solid's mesh is a closed oriented manifold as the engine keeps it: no
// triangle repeats a vertex, every directed edge is used once and its reverse once, and the
// record is accepted again with the same triangles and vertices. Otherwise what is wrong.
std::string manifold_fault(const Solid& s);

}  // namespace tl::solid

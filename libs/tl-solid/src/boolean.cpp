// Booleans. The general case (surfaces that cross) belongs to the Boolean core; here are the
// cases decided by emptiness and bounding boxes alone, which are exact.
#include <algorithm>
#include <numeric>

#include "node.hpp"

namespace tl::solid {

namespace detail {

namespace {

bool apart(const Box& a, const Box& b) {
  return a.max.x < b.min.x || b.max.x < a.min.x || a.max.y < b.min.y || b.max.y < a.min.y ||
         a.max.z < b.min.z || b.max.z < a.min.z;
}

// Whether no two boxes touch or overlap (a sweep along x).
bool all_apart(const std::vector<MeshPtr>& meshes) {
  std::vector<std::size_t> order(meshes.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return meshes[a]->bbox.min.x < meshes[b]->bbox.min.x;
  });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Box& a = meshes[order[i]]->bbox;
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      const Box& b = meshes[order[j]]->bbox;
      if (b.min.x > a.max.x) break;
      if (!apart(a, b)) return false;
    }
  }
  return true;
}

Evaluated concatenate(const std::vector<MeshPtr>& meshes) {
  std::vector<Solid> parts;
  for (const MeshPtr& m : meshes) parts.push_back(make_solid(Evaluated{Status::NoError, m}));
  return evaluate(Solid::compose(parts));
}

}  // namespace

Evaluated apply_boolean(OpType op, const std::vector<Evaluated>& operands, const Cancel&) {
  if (operands.empty()) return {};
  std::vector<MeshPtr> meshes;
  switch (op) {
    case OpType::Add:
      for (const Evaluated& e : operands)
        if (e.has_mesh()) meshes.push_back(e.mesh);
      if (meshes.empty()) return {};
      if (meshes.size() == 1) return {Status::NoError, meshes.front()};
      if (all_apart(meshes)) return concatenate(meshes);
      break;
    case OpType::Subtract: {
      if (!operands.front().has_mesh()) return {};
      const MeshPtr& first = operands.front().mesh;
      bool cuts = false;
      for (std::size_t i = 1; i < operands.size(); ++i)
        cuts = cuts || (operands[i].has_mesh() && !apart(first->bbox, operands[i].mesh->bbox));
      if (!cuts) return {Status::NoError, first};
      break;
    }
    case OpType::Intersect:
      for (const Evaluated& e : operands) {
        if (!e.has_mesh()) return {};
        meshes.push_back(e.mesh);
      }
      if (meshes.size() == 1) return {Status::NoError, meshes.front()};
      for (std::size_t i = 0; i < meshes.size(); ++i)
        for (std::size_t j = i + 1; j < meshes.size(); ++j)
          if (apart(meshes[i]->bbox, meshes[j]->bbox)) return {};
      break;
  }
  // Surfaces that may cross need the Boolean core.
  return Evaluated::fail(Status::InvalidConstruction);
}

}  // namespace detail

Solid Solid::boolean(const Solid& other, OpType op) const {
  const Solid both[] = {*this, other};
  return batch_boolean(both, op);
}

Solid Solid::batch_boolean(std::span<const Solid> solids, OpType op) {
  if (solids.empty()) return Solid();
  auto node = std::make_shared<detail::Node>();
  node->kind = detail::Node::Kind::Boolean;
  node->op = op;
  for (const Solid& s : solids) node->children.push_back(s.node());
  return Solid(std::move(node));
}

}  // namespace tl::solid

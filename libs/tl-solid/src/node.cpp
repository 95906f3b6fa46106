#include "node.hpp"

namespace tl::solid::detail {

NodePtr Node::leaf(Evaluated evaluated) {
  auto node = std::make_shared<Node>();
  node->kind = Kind::Leaf;
  node->result = std::move(evaluated);
  node->done.store(true, std::memory_order_release);
  return node;
}

namespace {

Evaluated compute(const Node& node, const Cancel& cancel) {
  switch (node.kind) {
    case Node::Kind::Leaf:
      return node.result;
    case Node::Kind::Transform: {
      Evaluated child = evaluate(node.children.front(), cancel);
      if (!child.ok()) return child;
      return apply_transform(child.mesh, node.matrix, cancel);
    }
    case Node::Kind::Boolean: {
      std::vector<Evaluated> operands;
      operands.reserve(node.children.size());
      for (const NodePtr& child : node.children) {
        Evaluated e = evaluate(child, cancel);
        if (!e.ok()) return e;
        operands.push_back(std::move(e));
      }
      return apply_boolean(node.op, operands, cancel);
    }
  }
  return Evaluated::fail(Status::InvalidConstruction);
}

}  // namespace

Evaluated evaluate(const NodePtr& node, const Cancel& cancel) {
  if (!node) return {};
  if (node->done.load(std::memory_order_acquire)) return node->result;
  // Parents lock before their children and the graph has no cycles, so this cannot deadlock;
  // other threads asking for the same node wait here for the first one's result.
  std::lock_guard lock(node->mutex);
  if (node->done.load(std::memory_order_acquire)) return node->result;
  if (cancel()) return Evaluated::fail(Status::Cancelled);
  Evaluated result = compute(*node, cancel);
  if (result.status == Status::Cancelled) return result;
  node->result = result;
  node->done.store(true, std::memory_order_release);
  return result;
}

Cancel cancel_of(const Solid& solid) {
  return solid.context() ? Cancel(solid.context()->flag()) : Cancel();
}

Evaluated evaluate(const Solid& solid) {
  return evaluate(solid.node(), cancel_of(solid));
}

Solid make_solid(Evaluated evaluated) { return Solid(Node::leaf(std::move(evaluated))); }

Solid make_solid(std::shared_ptr<MeshData> mesh) {
  if (mesh) mesh->update_bbox();
  return make_solid(Evaluated{Status::NoError, std::move(mesh)});
}

}  // namespace tl::solid::detail

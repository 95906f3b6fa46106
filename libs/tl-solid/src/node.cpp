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

bool pending(const NodePtr& n, Node::Kind kind) {
    return n && n->kind == kind && !n->done.load(std::memory_order_acquire);
}

// The operands of a Boolean node with pending Booleans of the same kind spliced in, as one
// batch: (a + b) + c is a + b + c, (a - b) - c is a - (b + c), and the cutters of a difference
// are a union. Chains of thousands of operations thus run as a few large Booleans.
std::vector<NodePtr> flatten(const Node& node) {
    std::vector<NodePtr> out;
    auto splice_union = [&](const NodePtr& start, std::vector<NodePtr>& into) {
        std::vector<NodePtr> stack{start};
        while (!stack.empty()) {
            NodePtr n = stack.back();
            stack.pop_back();
            if (pending(n, Node::Kind::Boolean) && n->op == OpType::Add) {
                for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
                    stack.push_back(*it);
            } else {
                into.push_back(std::move(n));
            }
        }
    };
    switch (node.op) {
        case OpType::Add:
            for (const NodePtr& c : node.children) splice_union(c, out);
            break;
        case OpType::Intersect: {
            std::vector<NodePtr> stack(node.children.rbegin(), node.children.rend());
            while (!stack.empty()) {
                NodePtr n = stack.back();
                stack.pop_back();
                if (pending(n, Node::Kind::Boolean) && n->op == OpType::Intersect)
                    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
                        stack.push_back(*it);
                else
                    out.push_back(std::move(n));
            }
            break;
        }
        case OpType::Subtract: {
            // Walk down the chain of first operands, collecting every level's cutters.
            std::vector<const Node*> chain{&node};
            while (!chain.back()->children.empty() &&
                   pending(chain.back()->children.front(), Node::Kind::Boolean) &&
                   chain.back()->children.front()->op == OpType::Subtract)
                chain.push_back(chain.back()->children.front().get());
            if (chain.back()->children.empty()) return {};
            out.push_back(chain.back()->children.front());
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                for (std::size_t i = 1; i < (*it)->children.size(); ++i)
                    splice_union((*it)->children[i], out);
            break;
        }
    }
    return out;
}

Evaluated compute(const Node& node, const Cancel& cancel) {
    switch (node.kind) {
        case Node::Kind::Leaf:
            return node.result;
        case Node::Kind::Transform: {
            Evaluated child = evaluate(node.children.front(), cancel);
            if (!child.ok()) return child;
            return apply_transform(child.mesh, node.matrix, cancel);
        }
        case Node::Kind::Simplify: {
            Evaluated child = evaluate(node.children.front(), cancel);
            if (!child.ok()) return child;
            return apply_simplify(child.mesh, node.tolerance, cancel);
        }
        case Node::Kind::Boolean: {
            std::vector<Evaluated> operands;
            const std::vector<NodePtr> children = flatten(node);
            operands.reserve(children.size());
            for (const NodePtr& child : children) {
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

Solid make_solid(Evaluated evaluated) {
    return Solid(Node::leaf(std::move(evaluated)));
}

Solid make_solid(std::shared_ptr<MeshData> mesh) {
    if (mesh) mesh->update_bbox();
    return make_solid(Evaluated{Status::NoError, std::move(mesh)});
}

}  // namespace tl::solid::detail

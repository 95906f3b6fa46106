#include "node.hpp"

#include <tbb/task_arena.h>

#include <utility>

namespace tl::solid::detail {

NodePtr Node::leaf(Evaluated evaluated) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::Leaf;
    node->result = std::move(evaluated);
    node->done.store(true, std::memory_order_release);
    return node;
}

Node::~Node() {
    // A node that frees its last child would free that child's children from inside its own
    // destructor, as deep as the chain goes: the children of every node freed here are taken
    // over instead, so each destructor frees childless nodes only.
    std::vector<std::shared_ptr<const Node>> stack = std::move(children);
    while (!stack.empty()) {
        std::shared_ptr<const Node> n = std::move(stack.back());
        stack.pop_back();
        // The last owner may take the node apart: nobody else can reach it any more.
        if (n.use_count() == 1) {
            auto& grand = const_cast<Node&>(*n).children;
            for (auto& g : grand) stack.push_back(std::move(g));
            grand.clear();
        }
    }
}

namespace {

bool done(const Node* n) {
    return n->done.load(std::memory_order_acquire);
}

// Whether an operand of a Boolean of kind `op` joins its parent's batch: a pending Boolean of
// the same kind that nothing but the parent holds. A solid with a handle of its own, or shared
// by several solids, is evaluated on its own once and its result reused; so how a graph is
// batched depends on the graph and its handles alone, never on which thread got where first.
bool splices(const NodePtr& child, OpType op) {
    return child->kind == Node::Kind::Boolean && child->op == op && child.use_count() == 1 &&
           !done(child.get());
}

// The nodes of a union reachable from `start` through spliced unions, in order.
void splice(const NodePtr& start, OpType op, std::vector<NodePtr>& into) {
    std::vector<const NodePtr*> stack{&start};
    while (!stack.empty()) {
        const NodePtr& n = *stack.back();
        stack.pop_back();
        if (splices(n, op)) {
            for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
                stack.push_back(&*it);
        } else {
            into.push_back(n);
        }
    }
}

// The operands of a Boolean node with spliced Booleans of the same kind taken in, as one
// batch: (a + b) + c is a + b + c, (a - b) - c is a - (b + c), and the cutters of a difference
// are a union. Chains of thousands of operations thus run as a few large Booleans.
std::vector<NodePtr> batch_operands(const Node& node) {
    std::vector<NodePtr> out;
    switch (node.op) {
        case OpType::Add:
        case OpType::Intersect:
            for (const NodePtr& c : node.children) splice(c, node.op, out);
            break;
        case OpType::Subtract: {
            // Walk down the chain of first operands, collecting every level's cutters.
            std::vector<const Node*> chain{&node};
            while (!chain.back()->children.empty() &&
                   splices(chain.back()->children.front(), OpType::Subtract))
                chain.push_back(chain.back()->children.front().get());
            if (chain.back()->children.empty()) return {};
            out.push_back(chain.back()->children.front());
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                for (std::size_t i = 1; i < (*it)->children.size(); ++i)
                    splice((*it)->children[i], OpType::Add, out);
            break;
        }
    }
    return out;
}

// What a node's operation needs evaluated first. Read under the node's lock: once its result
// is stored, another thread may let its children go.
std::vector<NodePtr> operands(const Node& node) {
    switch (node.kind) {
        case Node::Kind::Leaf:
            return {};
        case Node::Kind::Transform:
        case Node::Kind::Simplify:
            return {node.children.front()};
        case Node::Kind::Boolean:
            return batch_operands(node);
    }
    return {};
}

// The node's own operation on its evaluated operands.
Evaluated run_operation(const Node& node, const std::vector<NodePtr>& ops, const Cancel& cancel) {
    std::vector<Evaluated> in;
    in.reserve(ops.size());
    for (const NodePtr& op : ops) {
        if (!done(op.get())) return Evaluated::fail(Status::Cancelled);
        in.push_back(op->result);
    }
    switch (node.kind) {
        case Node::Kind::Leaf:
            return node.result;
        case Node::Kind::Transform:
            if (!in.front().ok()) return in.front();
            return apply_transform(in.front().mesh, node.matrix, cancel);
        case Node::Kind::Simplify:
            if (!in.front().ok()) return in.front();
            return apply_simplify(in.front().mesh, node.tolerance, cancel);
        case Node::Kind::Boolean:
            return apply_boolean(node.op, in, cancel);
    }
    return Evaluated::fail(Status::InvalidConstruction);
}

// A finished Boolean or simplification needs its operands no more: they go, so that a chain
// evaluated step by step holds each step's mesh alone rather than every mesh before it.
// Transforms keep their one operand, which a later transform folds into its own matrix.
std::vector<NodePtr> release_operands(const Node& node) {
    if (node.kind != Node::Kind::Boolean && node.kind != Node::Kind::Simplify) return {};
    return std::exchange(const_cast<Node&>(node).children, {});
}

}  // namespace

Evaluated evaluate(const NodePtr& root, const Cancel& cancel) {
    if (!root) return {};
    if (done(root.get())) return root->result;
    // Post-order on an explicit stack: a node is pushed, then its pending operands above it;
    // when it comes up again they are all done (or the evaluation was cancelled). The stack
    // holds references: a node finished by another thread lets its operands go, and they
    // must outlive this walk.
    struct Frame {
        NodePtr node;
        bool expanded;
    };
    std::vector<Frame> stack;
    stack.push_back({root, false});
    while (!stack.empty()) {
        const Node& n = *stack.back().node;
        if (done(&n)) {
            stack.pop_back();
            continue;
        }
        if (cancel()) return Evaluated::fail(Status::Cancelled);
        // Threads asking for this node wait here for the first one's result. The operation
        // runs isolated: while it waits for its own parallel loops, this thread takes no
        // outside task (which might ask for this very node and wait on the lock it holds).
        std::unique_lock lock(n.mutex);
        if (done(&n)) {
            lock.unlock();
            stack.pop_back();
            continue;
        }
        std::vector<NodePtr> ops = operands(n);
        if (!stack.back().expanded) {
            lock.unlock();
            stack.back().expanded = true;
            for (auto it = ops.rbegin(); it != ops.rend(); ++it)
                if (!done(it->get())) stack.push_back({std::move(*it), false});
            continue;
        }
        Evaluated result;
        tbb::this_task_arena::isolate([&] { result = run_operation(n, ops, cancel); });
        if (result.status == Status::Cancelled) return result;
        n.result = std::move(result);
        n.done.store(true, std::memory_order_release);
        std::vector<NodePtr> released = release_operands(n);
        lock.unlock();
        // The operands (and whatever only they held) are freed here, outside the lock.
        ops.clear();
        released.clear();
        stack.pop_back();
    }
    return root->result;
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

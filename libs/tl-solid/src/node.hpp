// The deferred-work graph behind `Solid` handles.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "mesh_data.hpp"
#include "tl-solid/solid.hpp"

namespace tl::solid::detail {

// One solid: either a finished mesh (a leaf) or an operation on other nodes that runs on first
// demand. Nodes are immutable once made apart from their once-computed result; a finished
// Boolean or simplification then lets its operands go, so that a chain forced step by step
// holds one mesh rather than every mesh before it. A node's children are therefore read under
// its mutex, or through the one unfinished parent that alone holds it. Graphs may be as deep
// as the user builds them (a chain of 100,000 operations is one node per operation), so
// nothing walks them by recursion: evaluation keeps its own stack, and destruction takes over
// the children of every node it frees.
struct Node {
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    enum class Kind { Leaf, Transform, Boolean, Simplify };

    Kind kind = Kind::Leaf;
    // Transform: child under `matrix`.
    Mat3x4 matrix;
    // Transform: one child; Boolean: the operands in order (none once the result is stored).
    std::vector<std::shared_ptr<const Node>> children;
    OpType op = OpType::Add;
    // Simplify: one child, and how far its surface may move.
    double tolerance = 0;

    // The stored result; `done` is set once it is final (never for a cancelled evaluation).
    // `mutex` is held only while this node's own operation runs, never while its operands are
    // evaluated, and that operation runs isolated from other oneTBB work (see evaluate).
    mutable std::mutex mutex;
    mutable std::atomic<bool> done{false};
    mutable Evaluated result;

    static std::shared_ptr<const Node> leaf(Evaluated evaluated);
    static std::shared_ptr<const Node> leaf(MeshPtr mesh) { return leaf(Evaluated{{}, mesh}); }
    static std::shared_ptr<const Node> failed(Status status) {
        return leaf(Evaluated::fail(status));
    }
};

using NodePtr = std::shared_ptr<const Node>;

// The node's result, computing it (and what it depends on) under `cancel` if needed. Safe to
// call from any number of threads; each node is computed once, by the first caller to reach
// it, while the others wait for it. Operands run before the operation that needs them, from
// an explicit stack, so the depth of the graph costs heap and no call stack.
Evaluated evaluate(const NodePtr& node, const Cancel& cancel);

// The evaluation of one solid handle: under its own context.
Evaluated evaluate(const Solid& solid);

// The cancellation check of a handle's context (none: never cancelled).
Cancel cancel_of(const Solid& solid);

// A handle of a finished result (the mesh's box is computed here).
Solid make_solid(Evaluated evaluated);
Solid make_solid(std::shared_ptr<MeshData> mesh);

// Applying `m` to a finished mesh (the Transform node's work).
Evaluated apply_transform(const MeshPtr& mesh, const Mat3x4& m, const Cancel& cancel);

// How many pairwise Booleans that need real work have started in this process: lets a test
// wait until a Boolean is running before it cancels it.
extern std::atomic<std::uint64_t> boolean_pairs_started;

// The Boolean of two finished meshes (either may be null: empty).
Evaluated boolean_pair(const MeshPtr& a, const MeshPtr& b, OpType op, const Cancel& cancel);

// The Boolean node's work, given its evaluated operands.
Evaluated apply_boolean(OpType op, const std::vector<Evaluated>& operands, const Cancel& cancel);

// The Simplify node's work on a finished mesh.
Evaluated apply_simplify(const MeshPtr& mesh, double tolerance, const Cancel& cancel);

}  // namespace tl::solid::detail

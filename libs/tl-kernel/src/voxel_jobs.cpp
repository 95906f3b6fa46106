// Telling the data-parallel pool's worker threads from the application's own threads, and the
// runners of the two long voxel jobs.
#include <tbb/task_scheduler_observer.h>

#include "tl-kernel/voxel.hpp"

namespace tl::kernel {
namespace {

thread_local bool is_pool_worker = false;

// The data-parallel pool is oneTBB's default arena, where the kernel's and the solid engine's
// parallel loops run. This observer marks every worker thread as it enters that arena; oneTBB's
// thread index cannot tell workers from application threads, since a thread that once ran a
// parallel loop keeps its slot.
class PoolWorkerMarker : public tbb::task_scheduler_observer {
  public:
    PoolWorkerMarker() { observe(true); }
    ~PoolWorkerMarker() override { observe(false); }
    void on_scheduler_entry(bool is_worker) override {
        if (is_worker) is_pool_worker = true;
    }
};

// Active from the program's start, before any worker exists, so every worker is marked at its
// first entry into an arena.
PoolWorkerMarker marker;

}  // namespace

bool on_pool_thread() {
    return is_pool_worker;
}

std::expected<solid::Solid, std::string> run_blend_job(const CancelCallback& cancel,
                                                       const solid::Solid& parts, double voxel,
                                                       std::uint32_t smoothing) {
    return run_voxel_job(cancel, [&](const CancelToken& token) {
        return blend_parts(parts, voxel, smoothing, token);
    });
}

std::expected<RepairOutput, std::string> run_repair_job(const CancelCallback& cancel,
                                                        const model::Mesh& mesh) {
    return run_voxel_job(cancel,
                         [&](const CancelToken& token) { return repair_mesh(mesh, token); });
}

}  // namespace tl::kernel

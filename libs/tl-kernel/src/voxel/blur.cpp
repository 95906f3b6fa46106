// The separable Gaussian blur of a field. Every output value is summed tap by tap in one fixed
// order by one task, so the blur gives the same bits at any thread count.

#include <algorithm>
#include <cmath>
#include <deque>

#include "tl-kernel/voxel_fields.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::kernel {

// Blurs a voxel field in place with three one-dimensional passes, along x, then y, then z, that
// share one set of normalised weights. Taps beyond the grid read the nearest edge value. Since
// each pass overwrites its own input, it works from copies: a row, a slice, or a sliding window of
// slices. Cancellation is tested between passes and before each z slice, and leaves the field
// partly blurred.
std::vector<float> gaussian_weights(std::uint32_t r, double sigma) {
    std::vector<float> weights(2 * std::size_t(r) + 1);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const double d = double(i) - double(r);
        weights[i] = float(std::exp(-(d * d) / (2 * sigma * sigma)));
    }
    return weights;
}

std::expected<void, std::string> blur_field(VoxelField& field, const VoxelGrid& grid,
                                            double sigma, const CancelToken& token) {
    // Written as a negation so that a NaN sigma also leaves the field unchanged.
    if (!(sigma > 0)) return {};
    // Three sigmas to each side: sigma 1.5 gives r = 5 and 11 taps.
    const auto r = std::uint32_t(std::ceil(3 * sigma));
    std::vector<float> w = gaussian_weights(r, sigma);
    // Adding -0.0f returns the other operand unchanged, even a negative zero, which a start of
    // +0.0f would not.
    float total = -0.0f;
    for (float v : w) total += v;
    for (float& v : w) v /= total;
    const std::size_t taps = w.size();
    const std::int64_t nx = grid.nx, ny = grid.ny, nz = grid.nz, ir = r;
    const std::size_t slice = std::size_t(nx * ny);

    parallel::parallel_costly_blocks(
        std::size_t(ny * nz), 16, parallel::Cancel(), [&](std::size_t first, std::size_t last) {
            std::vector<float> copy{};
            copy.resize(std::size_t(nx));
            for (std::size_t row = first; row < last; ++row) {
                float* values = field.data() + row * std::size_t(nx);
                // Later voxels of the row still need the input values that earlier ones have
                // overwritten.
                std::copy(values, values + nx, copy.begin());
                for (std::int64_t i = 0; i < nx; ++i) {
                    float sum = -0.0f;
                    // With r = 2 the voxel i = 0 reads 0, 0, 0, 1, 2.
                    for (std::size_t t = 0; t < taps; ++t)
                        sum += w[t] * copy[std::size_t(
                                          std::clamp(i + std::int64_t(t) - ir, std::int64_t(0),
                                                     nx - 1))];
                    values[i] = sum;
                }
            }
        });
    if (auto checked = token.check(); !checked) return checked;

    parallel::parallel_tasks(std::size_t(nz), [&](std::size_t k) {
        std::vector<float> copy(slice);
        float* values = field.data() + k * slice;
        std::copy(values, values + slice, copy.begin());
        for (std::int64_t j = 0; j < ny; ++j) {
            float* row = values + j * nx;
            // The row is accumulated into, so its input, already saved in `copy`, must be cleared
            // first.
            std::fill(row, row + nx, 0.0f);
            for (std::size_t t = 0; t < taps; ++t) {
                const float* from =
                    copy.data() +
                    std::clamp(j + std::int64_t(t) - ir, std::int64_t(0), ny - 1) * nx;
                for (std::int64_t i = 0; i < nx; ++i) row[i] += w[t] * from[i];
            }
        }
    });
    if (auto checked = token.check(); !checked) return checked;

    // The window holds the input slices k − r … k + r (clamped) of the slice being written; the
    // slices above k are still unblurred along z when they are copied in.
    std::deque<std::vector<float>> window;
    // With r = 2 and five slices the window starts as slices 0, 0, 0, 1, 2.
    for (std::int64_t t = 0; t < std::int64_t(taps); ++t) {
        const std::int64_t from = std::min(nz - 1, std::max(t - ir, std::int64_t(0)));
        const float* source = field.data() + std::size_t(from) * slice;
        window.emplace_back(source, source + slice);
    }
    const std::size_t run = 4 * std::size_t(nx);
    for (std::int64_t k = 0; k < nz; ++k) {
        if (auto checked = token.check(); !checked) return checked;
        float* values = field.data() + std::size_t(k) * slice;
        // Tasks take four rows each, the last one perhaps fewer: 60 values with nx = 10 make runs
        // of 40 and 20.
        parallel::parallel_tasks((slice + run - 1) / run, [&](std::size_t part) {
            const std::size_t begin = part * run, end = std::min(slice, begin + run);
            std::fill(values + begin, values + end, 0.0f);
            for (std::size_t t = 0; t < taps; ++t) {
                const float* from = window[t].data();
                for (std::size_t p = begin; p < end; ++p) values[p] += w[t] * from[p];
            }
        });
        if (k + 1 < nz) {
            std::vector<float> reused = std::move(window.front());
            window.pop_front();
            // Even when clamped, `next` is at least k + 1, so the slice copied has not been
            // written yet. The dropped front slice lends its buffer.
            const std::int64_t next = std::min(nz - 1, ir + k + 1);
            const float* source = field.data() + std::size_t(next) * slice;
            std::copy(source, source + slice, reused.begin());
            window.push_back(std::move(reused));
        }
    }
    return {};
}

}  // namespace tl::kernel

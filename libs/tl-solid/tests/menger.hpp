// The bars a Menger sponge is cut with: for each level, three families of square bars 29.7
// long (longer than the 27 mm cube, so that their ends lie outside it) along z, y and x.
#pragma once

#include <vector>

#include "tl-solid/solid.hpp"

namespace tl::solid::test {

inline std::vector<Solid> menger_bars(int levels) {
    std::vector<Solid> bars;
    for (int level = 1, cells = 1; level <= levels; ++level, cells *= 3) {
        const double cell = 27.0 / (3 * cells);
        for (int a = 0; a < cells; ++a)
            for (int b = 0; b < cells; ++b) {
                const double ca = -13.5 + (3 * a + 1.5) * cell, cb = -13.5 + (3 * b + 1.5) * cell;
                bars.push_back(Solid::cube({cell, cell, 29.7}, true).translate({ca, cb, 0}));
                bars.push_back(Solid::cube({cell, 29.7, cell}, true).translate({ca, 0, cb}));
                bars.push_back(Solid::cube({29.7, cell, cell}, true).translate({0, ca, cb}));
            }
    }
    return bars;
}

// The sponge of the given level: the 27 mm cube, centred, minus the batch union of its bars.
inline Solid menger_sponge(int levels) {
    return Solid::cube({27, 27, 27}, true) - Solid::batch_boolean(menger_bars(levels), OpType::Add);
}

}  // namespace tl::solid::test

#include "tl-solid/memory.hpp"

// A C library header first: it is what defines __GLIBC__ for the test below.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tl::solid {

void retain_freed_memory() {
#if defined(__GLIBC__)
    // Large blocks from the heap instead of their own mappings, and no trimming of the heap's
    // top: both return pages to the system that the next Boolean would fault in again.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace tl::solid

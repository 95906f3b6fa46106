// How the process's allocator should treat the engine's buffers.
#pragma once

namespace tl::solid {

// Asks the C library to keep freed memory for reuse rather than hand it back to the system.
// A Boolean allocates and frees buffers of many megabytes in quick succession; memory handed
// back is paid for again in page faults at its next use, which on some machines costs more
// than the Boolean itself. Process-wide: call once at startup, from the executable.
void retain_freed_memory();

}  // namespace tl::solid

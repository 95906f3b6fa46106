// Random values from the kernel (getrandom(2)).
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace tl::platform {

// Fills `out` from the kernel's generator; waits only while the generator is not yet seeded,
// early in boot.
void random_bytes(std::span<std::byte> out);

// A fresh version-4 UUID in its hyphenated lower-case text form, 36 characters.
std::string new_uuid_v4();

}  // namespace tl::platform

// A solid's status as the user's sentence, and the check that runs a solid's pending work under
// a run's cancellable context before the kernel trusts it.
#pragma once

#include <expected>
#include <string>

#include "tl-solid/context.hpp"
#include "tl-solid/solid.hpp"
#include "tl-solid/status.hpp"

namespace tl::kernel {

// "the result is too large; use fewer or simpler features" (ResultTooLarge), "Edit cancelled."
// (Cancelled), "a shape has an invalid coordinate" (NonFiniteVertex), else "the geometry engine
// could not compute this ({name})", the name being the status's or "invalid input: {text}".
std::string solid_error_message(const solid::SolidError& error);

// Runs the solid's pending work under `context` (a copy carries it) and answers nothing, the
// status's sentence, or "Edit cancelled." when the context is or becomes cancelled.
[[nodiscard]] std::expected<void, std::string> check_solid(const solid::Solid& solid,
                                             const solid::ExecutionContext& context);

}  // namespace tl::kernel

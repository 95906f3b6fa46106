// Solid status sentences and the context-checked evaluation.
#include "tl-kernel/solid_status.hpp"

#include "tl-kernel/values.hpp"

namespace tl::kernel {

// Invalid-input errors skip the switch, so they, like the statuses without a sentence of their
// own, carry the engine's message in the general sentence.
std::string solid_error_message(const solid::SolidError& error) {
    if (!error.is_invalid_input()) {
        switch (error.status()) {
            case solid::Status::ResultTooLarge:
                return "the result is too large; use fewer or simpler features";
            case solid::Status::Cancelled:
                return std::string(cancelled_sentence);
            case solid::Status::NonFiniteVertex:
                return "a shape has an invalid coordinate";
            default:
                break;
        }
    }
    return "the geometry engine could not compute this (" + error.message() + ")";
}

// Succeeds only if the solid reports no error both when bound to the context and on its own.
std::expected<void, std::string> check_solid(const solid::Solid& solid,
                                             const solid::ExecutionContext& context) {
    if (context.is_cancelled()) return std::unexpected(std::string(cancelled_sentence));
    const solid::Status copy_status = solid.with_context(context).status();
    // Asked again because a cancel may arrive while the status is being computed; it must be
    // reported as a cancel and not as whatever status the solid was left with.
    if (context.is_cancelled()) return std::unexpected(std::string(cancelled_sentence));
    if (copy_status != solid::Status::NoError)
        return std::unexpected(solid_error_message(solid::SolidError::of_status(copy_status)));
    const solid::Status status = solid.status();
    if (status != solid::Status::NoError)
        return std::unexpected(solid_error_message(solid::SolidError::of_status(status)));
    return {};
}

}  // namespace tl::kernel

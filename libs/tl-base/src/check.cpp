/*
 * Reports a broken invariant by throwing InvariantViolation with the place, condition and
 * explanation.
 */
#include "tl-base/check.hpp"

namespace tl {

void invariant_failed(const char* file, int line, const char* condition, const std::string& what) {
    throw InvariantViolation(std::string(file) + ":" + std::to_string(line) + ": " + condition + " failed: " + what);
}

}  // namespace tl

// Checks of what the code relies on but does not prove: on in the builds that run tests (debug,
// test and ThreadSanitizer builds define QM_DEBUG_CHECKS) and compiled out of release builds,
// where the condition and the text are not even evaluated. A failed check throws, so a test
// sees it as the failure it is instead of reading on from a broken state.
#pragma once

#include <stdexcept>
#include <string>

namespace tl {

class InvariantViolation : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// Throws InvariantViolation with "{file}:{line}: {condition} failed: {what}".
[[noreturn]] void invariant_failed(const char* file, int line, const char* condition, const std::string& what);

}  // namespace tl

#if QM_DEBUG_CHECKS
#define TL_DEBUG_CHECK(condition, what) \
    ((condition) ? static_cast<void>(0) : ::tl::invariant_failed(__FILE__, __LINE__, #condition, (what)))
#else
#define TL_DEBUG_CHECK(condition, what) static_cast<void>(0)
#endif

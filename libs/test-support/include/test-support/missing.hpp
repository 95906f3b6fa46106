#pragma once
// A test that needs something from outside the tree (a program, a package, a corpus, a fake
// built elsewhere) skips without it when a developer runs it by hand. Under CI=true the set-up
// installs all of these, so a missing one is a broken set-up and the test fails instead:
//
//     if (!fs::exists(corpus)) QM_SKIP_MISSING() << "no corpus: run scripts/formats-corpus";
//
// Like GTEST_SKIP, it returns from the current function.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace qm::testing {

inline bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

inline ::testing::TestPartResult::Type missing_result() {
    return under_ci() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline const char* missing_heading() {
    return under_ci() ? "Missing under CI=true, where the set-up installs it" : "Skipped";
}

}  // namespace qm::testing

#define QM_SKIP_MISSING()                                                                    \
    return ::testing::internal::AssertHelper(::qm::testing::missing_result(), __FILE__,      \
                                             __LINE__, ::qm::testing::missing_heading()) = \
               ::testing::Message()

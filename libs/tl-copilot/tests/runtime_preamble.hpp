// What the tests of clients run on a tl::runtime::Runtime include first. GCC 12 mistakes the
// coroutine frames' own allocator for a mismatch; the warning is off for the rest of the test
// file, so this comes before any header that makes a coroutine frame.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <gtest/gtest.h>

#include "tl-base/json.hpp"
#include "tl-runtime/runtime.hpp"

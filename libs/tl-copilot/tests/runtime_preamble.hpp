// What the tests of clients run on a tl::runtime::Runtime include first: the test framework,
// the JSON values and the runtime.
#pragma once

#include <gtest/gtest.h>

#include "tl-base/json.hpp"
#include "tl-runtime/runtime.hpp"

// The slicer-style packages of threemf_fixtures.py, written once per test suite into a scratch
// folder that lives as long as the suite.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "tools.hpp"

namespace tl::formats::testing {

class SlicerPackages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new Scratch;
        const std::string script = std::string(QM_SOURCE_DIR) + "/libs/tl-formats/tests/threemf_fixtures.py";
        std::string output;
        ASSERT_EQ(run(scratch_->dir(), "python3 '" + script + "' .", &output), 0) << output;
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    inline static Scratch* scratch_ = nullptr;
};

}  // namespace tl::formats::testing

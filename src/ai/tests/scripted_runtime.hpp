// The fixture of the tests that run the engine against the scripted fake runtime: a runtime
// for the tasks, the fake put in the real program's place, and its log.
#pragma once

#include <gtest/gtest.h>
#include "test-support/missing.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_script.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::ai::testing {

struct ScriptedRuntimeTest : ::testing::Test {
    tl::runtime::Runtime rt;
    std::optional<tl::copilot::testing::FakeScript> fake;

    void SetUp() override {
#ifndef QM_AUTOMATION
        QM_SKIP_MISSING() << "the fake runtime is read only by test builds (QM_AUTOMATION=ON)";
#endif
    }
    // One table for every start of the program; `methods` is the body of its "methods" object.
    void script(const std::string& methods) {
        fake.emplace(R"([{"methods": {)" + methods + "}}]");
        ::setenv("QM_TEST_COPILOT_PROGRAM", QM_COPILOT_FAKE, 1);
        ::setenv("QM_FAKE_COPILOT_SCRIPT", fake->script().c_str(), 1);
        ::setenv("QM_FAKE_COPILOT_LOG", fake->log().c_str(), 1);
    }
    // The parameters of each call of `method`, in order.
    std::vector<std::string> calls_of(std::string_view method) const {
        std::vector<std::string> out;
        std::string prefix = "call " + std::string(method) + " ";
        for (const auto& line : fake->log_lines())
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }
};

}  // namespace quillmere::ai::testing

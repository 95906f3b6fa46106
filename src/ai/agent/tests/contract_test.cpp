#include <gtest/gtest.h>

#include "ai/agent/tool_contract.hpp"

namespace quillmere::agent {
namespace {

TEST(ToolNames, PicturesAddTheRenderTool) {
    EXPECT_EQ(agent_tool_names(false), (std::vector<std::string>{"get_model", "build_model"}));
    EXPECT_EQ(agent_tool_names(true),
              (std::vector<std::string>{"get_model", "build_model", "render_view"}));
}

}  // namespace
}  // namespace quillmere::agent

// The agent's three tools as the agent runtime is told about them: names, descriptions and
// JSON Schema parameter objects (word for word what the model reads), and the handler each
// definition carries into the tool runner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "tl-base/json.hpp"

namespace quillmere::agent {

struct ToolContext;

enum class ToolKind : std::uint8_t { get_model = 0, build_model = 1, render_view = 2 };
std::string_view tool_name(ToolKind kind);

// What a definition calls: the turn's context shared with the other tools, and its kind.
struct ToolHandler {
    std::shared_ptr<ToolContext> context;
    ToolKind kind = ToolKind::get_model;
    // One call with the call's `arguments`: run_agent_tool, answering the result envelope.
    boost::asio::awaitable<tl::json::Value> operator()(tl::json::Value arguments) const;
};

struct ToolDefinition {
    std::string name;
    std::string description;
    tl::json::Value parameters;  // a JSON Schema object
    ToolHandler handler;
};

// "get_model", "build_model" and, with pictures, "render_view".
std::vector<std::string> agent_tool_names(bool accepts_pictures);
// The definitions in that order; render_view only when the context's `vision` is set.
std::vector<ToolDefinition> agent_tool_definitions(const std::shared_ptr<ToolContext>& context);

// The description and schema of one tool.
std::string_view tool_description(ToolKind kind);
tl::json::Value tool_parameters(ToolKind kind);

}  // namespace quillmere::agent

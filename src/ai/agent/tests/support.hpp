// A turn's tool context around a fixture design, with its progress and drafts recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ai/agent/tool_runner.hpp"
#include "recipe/validate.hpp"
#include "tl-base/json.hpp"

namespace quillmere::agent::testing {

// Uses EXPECT because the ASSERT macros return without a value and so can't stand in a function
// that returns one. Text that doesn't parse marks the test as failed, prints the text, and the
// caller goes on with a default Value.
inline tl::json::Value parse(std::string_view text) {
    auto value = tl::json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? std::move(*value) : tl::json::Value();
}

// Goes through parse_recipe, so the text must be a valid recipe. On failure the test is marked
// failed and an empty Recipe comes back.
inline recipe::Recipe recipe_of(std::string_view text) {
    auto recipe = recipe::parse_recipe(parse(text));
    // error() may be read only when there is no value, hence the test inside the message.
    EXPECT_TRUE(recipe) << (recipe ? "" : recipe.error());
    return recipe ? std::move(*recipe) : recipe::Recipe{};
}

// Read strictly but not validated: for records a valid recipe cannot hold.
inline recipe::Recipe unchecked_recipe_of(std::string_view text) {
    auto recipe = recipe::read_recipe(parse(text));
    EXPECT_TRUE(recipe) << (recipe ? "" : recipe.error());
    return recipe ? std::move(*recipe) : recipe::Recipe{};
}

// A plate with a hole, a hidden peg and a pattern of four studs.
inline constexpr std::string_view plate_recipe = R"({
  "version": 3, "title": "Plate",
  "palette": [{"id": "body", "name": "Body", "color": "#2E6FD8"},
              {"id": "red", "name": "Red", "color": "#D81E05"}],
  "features": [
    {"id": "plate", "name": "Plate", "op": "add", "at": [0, 0, 2],
     "shape": {"kind": "box", "size": [40, 30, 4]}},
    {"id": "hole", "op": "cut", "at": [0, 0, 2], "shape": {"kind": "cylinder", "radius": 4, "height": 6}},
    {"id": "peg", "op": "add", "hidden": true, "at": [10, 0, 6],
     "shape": {"kind": "cylinder", "radius": 2, "height": 6}},
    {"id": "studs", "op": "add", "color": "red", "at": [-15, -10, 4.5],
     "pattern": {"kind": "grid", "count": [2, 2], "step": [30, 20]},
     "shape": {"kind": "cylinder", "radius": 2, "height": 2}}
  ]
})";

// The context holds a raw pointer to this object's runtime and callbacks that capture `this`, so a
// Turn has to stay in place and outlive every call made on its context. The mutex member already
// rules out copying and moving it.
struct Turn {
    tl::runtime::Runtime runtime;
    std::shared_ptr<ToolContext> context = std::make_shared<ToolContext>();
    // Guards progress and drafts, which the callbacks write from whatever thread runs the tool. A
    // test takes it too when it reads them after spawning calls.
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> progress;  // kind, text
    std::vector<std::uint64_t> drafts;                           // build numbers

    explicit Turn(bool vision = true, std::string_view saved = plate_recipe) {
        context->runtime = &runtime;
        context->engine_cache =
            tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget);
        context->asset_source = geometry::AssetSource(
            std::filesystem::path(::testing::TempDir()) / "agent-no-assets",
            std::make_shared<geometry::AssetCache>());
        context->vision = vision;
        context->saved_recipe = recipe_of(saved);
        // Draft and saved recipe start out equal; a test that needs them to differ changes one
        // after construction.
        context->state.draft_recipe = context->saved_recipe;
        context->progress = [this](std::string_view kind, std::string_view text) {
            std::lock_guard guard(lock);
            // Stores strings built from the views, since the viewed text may be gone once the
            // callback returns.
            progress.emplace_back(kind, text);
        };
        // Puts a draft in both lists under one lock, so progress also shows where the build fell
        // among the other messages. Build 1 adds 1 to drafts and ("draft", "1") to progress.
        context->on_draft = [this](const geometry::BuiltModel&, std::uint64_t n) {
            std::lock_guard guard(lock);
            drafts.push_back(n);
            progress.emplace_back("draft", std::to_string(n));
        };
    }

    // Blocks until the tool's coroutine has finished and returns its whole envelope; reply_of
    // takes the JSON reply out of it.
    tl::json::Value call(ToolKind kind, std::string_view arguments = "{}") {
        return runtime.block_on(run_agent_tool(context, kind, parse(arguments)));
    }
};

// The reply object of an envelope whose text is JSON, with the sheet text cut off.
inline tl::json::Value reply_of(const tl::json::Value& envelope) {
    // The envelope must have this member: the pointer from find is used unchecked.
    std::string text = envelope.find("textResultForLlm")->as_string();
    // Text after the JSON would make the parse fail. The marker can't match inside a JSON string,
    // where line breaks are written as escapes; without the marker the text stays whole.
    if (auto cut = text.find("\n\nRendered views:"); cut != std::string::npos) text.resize(cut);
    return parse(text);
}

// Keeps the object's own member order, so a test can check the order of fields as well as their
// names.
inline std::vector<std::string> keys_of(const tl::json::Value& object) {
    std::vector<std::string> keys;
    for (const auto& member : object.as_object()) keys.push_back(member.key);
    return keys;
}

}  // namespace quillmere::agent::testing

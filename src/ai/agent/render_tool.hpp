// The render_view tool's own steps: the argument checks and the view they resolve to, and the
// drawing of one 800 x 600 picture with the caption that tells the agent what it sees.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/agent/design_view.hpp"
#include "recipe/records.hpp"
#include "projects/store.hpp"  // both record tables, in the order they can share a unit
#include "records/arguments.hpp"
#include "tl-kernel/cache.hpp"
#include "tl-kernel/run.hpp"
#include "tl-model/model.hpp"

namespace quillmere::agent {

struct ResolvedView {
    std::optional<std::pair<unsigned, double>> section;  // axis index (0 x, 1 y, 2 z), offset
    std::string label;                                   // written on the picture
    std::string caption;                                 // the view's sentence
    std::array<double, 3> direction{};                   // model toward the eye, any length
    bool axis_view = false;                              // the six axis views
};

// The checks in their order (section, then angles, then the name, then edge-on), the first
// failure being the answer. Pure.
std::expected<ResolvedView, std::string> resolve_render_view(const records::RenderArgs& args);

struct AgentView {
    std::vector<std::uint8_t> png;
    std::string caption;
    std::vector<std::string> labels;  // written on the picture, top left
};

// Draws the chosen model as the view and arguments say: zoomed to a feature (its bounds from
// `build_bounds` when the part is shown and listed there, else evaluated), X-rayed (the first
// 24 hidden or cutting parts built one by one, failures left out), cut by the section. The
// model is "the draft" unless `saved`. "Edit cancelled." once `cancel` says so before drawing.
// Blocks: the runner calls it on the blocking pool.
std::expected<AgentView, std::string> render_agent_view(
    std::shared_ptr<tl::kernel::EngineCache> engine_cache, const tl::kernel::AssetLoader& loader,
    const recipe::Recipe& recipe, const tl::model::ModelDoc& model,
    const std::optional<FeatureBounds>& build_bounds, const records::RenderArgs& args,
    const ResolvedView& view, const tl::kernel::CancelCallback& cancel);

inline constexpr std::size_t XRAY_LIMIT = 24;

}  // namespace quillmere::agent

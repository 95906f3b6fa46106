// What the page receives of an analysis: the JSON summary of `analyze_model` and the binary
// overlay of `read_analysis`.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "analysis/store.hpp"
#include "tl-analysis/analysis.hpp"
#include "tl-base/json.hpp"
#include "tl-model/model.hpp"

namespace quillmere::analysis {

// volume … printTime in their fixed order; counts as integers, minThickness null when absent.
tl::json::Value summary_json(const tl::analysis::Summary& summary);

// {"objects": [summary + name per object], "total": …, "warnings": […]}: the rows pair the
// analysis's objects with the model's by position, as many as the shorter list.
std::string analysis_reply(const tl::model::ModelDoc& model,
                           const tl::analysis::PrintAnalysis& analysis);

// "TA01", the region count, each region's triangle count, then per region its overhang bytes,
// zeros up to a multiple of 4 from the start, and its thickness floats; little-endian. One
// buffer reserved up front.
std::vector<std::uint8_t> encode_overlay(const tl::analysis::PrintAnalysis& analysis);

// The overlay of the revision's kept analysis, or "Analyze this revision first." (also when
// the design has no analyses).
std::expected<std::vector<std::uint8_t>, std::string> read_analysis_overlay(
    DesignAnalyses* design, std::string_view revision);

}  // namespace quillmere::analysis

// The quick printability check of a built model that the agent's get_model and build replies
// carry: the print analysis with the default settings, capped at 300,000 triangles and 5
// seconds, reduced to a small object of rounded figures. It never fails: every problem is an
// object {"skipped": sentence}.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "projects/store.hpp"
#include "recipe/records.hpp"
#include "tl-analysis/analysis.hpp"
#include "tl-base/json.hpp"
#include "tl-model/model.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::agent {

inline constexpr std::uint64_t CHECK_TRIANGLE_LIMIT = 300'000;
inline constexpr std::chrono::seconds CHECK_TIME_LIMIT{5};

using CheckClock = std::function<std::chrono::steady_clock::time_point()>;

// Over 300,000 triangles the "skipped" sentence at once; else `print_check_task` on a copy of
// the model on the blocking pool, its parts named as `recipe` (the model's own) names them
// ("The check stopped unexpectedly ({why})." when that job fails).
boost::asio::awaitable<tl::json::Value> run_print_check(tl::runtime::Runtime& runtime,
                                                        const tl::model::ModelDoc& model,
                                                        const recipe::Recipe& recipe,
                                                        projects::CancelToken cancel);

// The analysis with the default settings, its sentences naming parts by `names` (one per model
// feature), stopped once the token is cancelled or more than 5 seconds have passed since the
// start (5 s itself is still in time). Blocks.
tl::json::Value print_check_task(const tl::model::ModelDoc& model,
                                 std::span<const std::string> names, projects::CancelToken cancel,
                                 const CheckClock& now = std::chrono::steady_clock::now);

// The summary object of an analysis, keys in their fixed order.
tl::json::Value print_check_summary(const tl::model::ModelDoc& model,
                                    const tl::analysis::PrintAnalysis& analysis);

}  // namespace quillmere::agent

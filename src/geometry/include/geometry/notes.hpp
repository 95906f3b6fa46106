// What a build says about itself beyond the kernel's report: the notes on features that
// changed nothing, and the report as the assistant reads it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recipe/records.hpp"
#include "tl-base/json.hpp"
#include "tl-kernel/values.hpp"

namespace quillmere::geometry {

// A feature as the user knows it: its trimmed name, else words made from its id (camel case
// and "_" split, lower case, first letter upper) with the id's number, or `fallback` with that
// number when the id's words say nothing ("part7" as "Hole 7" for the fallback "Hole").
std::string feature_label(const recipe::Feature& feature, std::string_view fallback);

// The sentence for one report entry whose feature changed nothing, or none: for a cut,
// intersect or paint found by the entry's `id` path in the recipe.
std::optional<std::string> no_effect_diagnostics(const recipe::Recipe& recipe,
                                                 const tl::json::Value& entry);
// The sentences of every entry whose `noEffect` is true, in order.
std::vector<std::string> collect_no_effect_notes(std::span<const tl::json::Value> entries,
                                                 const recipe::Recipe& recipe);

// The report as one JSON object: `size`, `bounds`, `volumeMm3`, `bodies`, `triangles` (null
// when absent), `warnings`, `features`, and `colors` only when there are any.
tl::json::Value report_summary(const tl::kernel::Report& report);

}  // namespace quillmere::geometry

// The Copilot model catalogue: the runtime's `models.list` entries as the page's rows, the
// automatic choice first, and the model, effort and picture support of a Copilot session from
// the user's choice. Pure functions of their inputs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tl-base/json.hpp"

namespace quillmere::ai {

struct ModelInfo {
    std::string id;
    std::string name;
    std::optional<std::string> vendor;
    std::optional<std::string> category;  // "lightweight", "versatile" or "powerful"
    std::optional<double> multiplier;
    std::optional<std::string> price;  // "low", "medium", "high" or "very_high"
    std::optional<bool> vision;        // absent when the runtime does not say
    std::vector<std::string> efforts;
    std::optional<std::string> default_effort;
    friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

// Four characters that equal "auto" with ASCII case ignored.
bool is_auto_model(std::string_view id);
// One runtime entry as a row; none when its policy disables it (or it has no id).
std::optional<ModelInfo> model_info_from_runtime(const tl::json::Value& entry);
// The first row with the id "auto" moved to the front, or the built-in automatic row added.
std::vector<ModelInfo> put_auto_first(std::vector<ModelInfo> rows);
// Both of the above over a whole `models.list` answer ({models: [...]} or the bare list).
std::vector<ModelInfo> convert_models(const tl::json::Value& answer);
// "medium" when offered, else the middle effort by rank (the upper of two); none for none.
std::optional<std::string> pick_reasoning_effort(const std::vector<std::string>& efforts);

struct CopilotModel {
    std::string model;
    std::optional<std::string> effort;
    bool vision = true;
    friend bool operator==(const CopilotModel&, const CopilotModel&) = default;
};
CopilotModel resolve_copilot_model(const std::optional<std::string>& model,
                                   const std::optional<std::string>& effort,
                                   const std::vector<ModelInfo>& rows);

// A row as the page reads it: every key present, null for an absent value.
tl::json::Value model_info_json(const ModelInfo& row);
std::string write_model_list(const std::vector<ModelInfo>& rows);

}  // namespace quillmere::ai

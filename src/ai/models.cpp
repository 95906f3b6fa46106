/*
 * Turns the runtime's JSON model list into ModelInfo rows, writes such rows back as JSON, and
 * settles which model and effort a session uses. convert_models sends each entry through
 * model_info_from_runtime, which drops the unusable ones, and put_auto_first then makes the
 * automatic choice lead the list. resolve_copilot_model looks up the wanted model in such rows and
 * checks the effort against the row it finds. No state is kept between calls.
 */
#include "ai/models.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quillmere::ai {

namespace json = tl::json;

namespace {
// Follows the keys down through nested objects and gives nullptr as soon as a level is missing or
// is not an object. The result points into v, so it must not outlive it.
const json::Value* path(const json::Value& v, std::initializer_list<std::string_view> keys) {
    const json::Value* at = &v;
    for (auto key : keys) {
        if (!at->is_object()) return nullptr;
        at = at->find(key);
        if (!at) return nullptr;
    }
    return at;
}

std::optional<std::string> text_at(const json::Value& v, std::initializer_list<std::string_view> keys) {
    const json::Value* at = path(v, keys);
    return at && at->is_string() ? std::optional<std::string>(at->as_string()) : std::nullopt;
}

// A word outside the set becomes nullopt, so an unknown category or price is treated like a
// missing one.
std::optional<std::string> one_of(std::optional<std::string> word, std::initializer_list<std::string_view> words) {
    if (!word) return std::nullopt;
    for (auto w : words)
        if (*word == w) return word;
    return std::nullopt;
}

// An unknown effort ranks 6, one past `max`, and so sorts last in pick_reasoning_effort.
int effort_rank(std::string_view effort) {
    static constexpr std::array<std::string_view, 6> ranked{"none", "low", "medium", "high", "xhigh", "max"};
    for (std::size_t i = 0; i < ranked.size(); ++i)
        if (ranked[i] == effort) return static_cast<int>(i);
    return 6;
}

// The id is exactly the lowercase `auto`, which put_auto_first searches for. Vendor, price and
// efforts are not filled in.
ModelInfo automatic(std::string name) {
    ModelInfo row;
    row.id = "auto";
    row.name = std::move(name);
    row.vision = true;
    return row;
}

json::Value optional_text(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(); }
}  // namespace

// Ignores ASCII case without using the locale: `Auto` and `AUTO` match, while `auto` with a space
// after it fails the length test.
bool is_auto_model(std::string_view id) {
    if (id.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        char c = id[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != "auto"[i]) return false;
    }
    return true;
}

// Gives nullopt for an entry that is not an object, is disabled by policy or has no text id. Other
// missing fields do not cost the entry its row.
std::optional<ModelInfo> model_info_from_runtime(const json::Value& entry) {
    if (!entry.is_object()) return std::nullopt;
    if (text_at(entry, {"policy", "state"}) == "disabled") return std::nullopt;
    auto id = text_at(entry, {"id"});
    if (!id) return std::nullopt;
    auto name = text_at(entry, {"name"}).value_or("");
    // Whatever the runtime's spelling, the row is rebuilt with the id `auto`. Only its name is
    // kept, and an empty one becomes `Auto`.
    if (is_auto_model(*id)) return automatic(name.empty() ? "Auto" : name);
    ModelInfo row;
    row.id = *id;
    row.name = std::move(name);
    row.vendor = text_at(entry, {"vendor"});
    row.category = one_of(text_at(entry, {"modelPickerCategory"}), {"lightweight", "versatile", "powerful"});
    row.price = one_of(text_at(entry, {"modelPickerPriceCategory"}), {"low", "medium", "high", "very_high"});
    // A missing or wrongly typed value leaves the field unset here and for vision below, so
    // unknown stays distinct from a real 0 or false.
    if (const json::Value* m = path(entry, {"billing", "multiplier"}); m && m->is_number())
        row.multiplier = m->as_number();
    if (const json::Value* v = path(entry, {"capabilities", "supports", "vision"}); v && v->is_bool())
        row.vision = v->as_bool();
    if (const json::Value* e = path(entry, {"supportedReasoningEfforts"}); e && e->is_array())
        for (const auto& effort : e->as_array())
            if (effort.is_string()) row.efforts.push_back(effort.as_string());
    row.default_effort = text_at(entry, {"defaultReasoningEffort"});
    return row;
}

// An existing automatic row is moved to the front and the others keep their order: a, b, auto, c
// becomes auto, a, b, c. Without one, a new row is inserted, so the result is never empty.
std::vector<ModelInfo> put_auto_first(std::vector<ModelInfo> rows) {
    auto it = std::find_if(rows.begin(), rows.end(), [](const ModelInfo& r) { return r.id == "auto"; });
    if (it == rows.end())
        rows.insert(rows.begin(), automatic("Auto"));
    else
        std::rotate(rows.begin(), it, it + 1);
    return rows;
}

std::vector<ModelInfo> convert_models(const json::Value& answer) {
    // Both a bare array and an object with a models array are accepted. Any other answer leaves
    // just the automatic row.
    const json::Value* list = answer.is_array() ? &answer : path(answer, {"models"});
    std::vector<ModelInfo> rows;
    if (list && list->is_array())
        for (const auto& entry : list->as_array())
            if (auto row = model_info_from_runtime(entry)) rows.push_back(std::move(*row));
    return put_auto_first(std::move(rows));
}

// Takes `medium` when offered, otherwise the middle effort by rank. With an even count it is the
// upper of the two middle ones: low and high give index 2 / 2 = 1, so high.
std::optional<std::string> pick_reasoning_effort(const std::vector<std::string>& efforts) {
    if (efforts.empty()) return std::nullopt;
    if (std::find(efforts.begin(), efforts.end(), "medium") != efforts.end()) return "medium";
    // By rank, keeping the given order among equal ranks.
    std::vector<std::pair<int, std::size_t>> order;
    for (std::size_t i = 0; i < efforts.size(); ++i) order.emplace_back(effort_rank(efforts[i]), i);
    // Pairs compare by rank and then by position, which is how a plain sort keeps the given order
    // among equals.
    std::sort(order.begin(), order.end());
    return efforts[order[order.size() / 2].second];
}

CopilotModel resolve_copilot_model(const std::optional<std::string>& model,
                                   const std::optional<std::string>& effort,
                                   const std::vector<ModelInfo>& rows) {
    CopilotModel out;
    out.model = model && !model->empty() ? *model : "auto";
    auto row = std::find_if(rows.begin(), rows.end(), [&](const ModelInfo& r) { return r.id == out.model; });
    if (row == rows.end()) {
        // With no row to check against, the effort is passed on as asked.
        out.effort = effort;
        return out;
    }
    // An effort the row lists is kept. If it is not listed and the row has a default of its own,
    // out.effort is left unset; only a row without a default gets a picked one.
    if (effort && std::find(row->efforts.begin(), row->efforts.end(), *effort) != row->efforts.end())
        out.effort = effort;
    else if (!row->default_effort)
        out.effort = pick_reasoning_effort(row->efforts);
    // Unknown vision support counts as supported.
    out.vision = row->vision.value_or(true);
    return out;
}

// Unset fields are written as null rather than left out, so a reader finds the same keys in each
// row.
json::Value model_info_json(const ModelInfo& row) {
    json::Value v = json::Value::object();
    v.add("id", row.id);
    v.add("name", row.name);
    v.add("vendor", optional_text(row.vendor));
    v.add("category", optional_text(row.category));
    v.add("multiplier", row.multiplier ? json::Value(*row.multiplier) : json::Value());
    v.add("price", optional_text(row.price));
    v.add("vision", row.vision ? json::Value(*row.vision) : json::Value());
    json::Value efforts = json::Value::array();
    for (const auto& e : row.efforts) efforts.push(e);
    v.add("efforts", std::move(efforts));
    v.add("defaultEffort", optional_text(row.default_effort));
    return v;
}

std::string write_model_list(const std::vector<ModelInfo>& rows) {
    json::Value list = json::Value::array();
    for (const auto& row : rows) list.push(model_info_json(row));
    return json::write(list);
}

}  // namespace quillmere::ai

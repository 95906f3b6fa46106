// quillmere-evaluate: the back end's own expression evaluation, for the page's tests of its
// evaluator. One JSON object per line on standard input, one answer per line on standard
// output, in order:
//   {"expression": "2*w + 1", "values": {"w": 10}}  ->  {"ok": 21}
// or {"err": "<message>"} when the back end refuses the expression, or {"nonfinite": "inf"}
// (also "-inf", "NaN") when it evaluates to a value that is no number, which the back end's
// range check then refuses under the field's label. "values" may be left out.
// A line {"recipe": {...}} is checked whole, as the recipe gate checks it: {"ok": null} when it
// passes, else {"err": "<sentence>"}, so a field's resolution under its label and range is
// compared too.
// Exits 0 at the end of the input; 1 on a line that is not such an object.
#include <cmath>
#include <iostream>
#include <string>

#include "recipe/scalar.hpp"
#include "recipe/validate.hpp"
#include "tl-base/json.hpp"

namespace {

using namespace quillmere;
namespace json = tl::json;

std::expected<recipe::ParamValues, std::string> dimensions(const json::Value& line) {
    recipe::ParamValues values;
    const json::Value* given = line.find("values");
    if (!given) return values;
    if (!given->is_object()) return std::unexpected(std::string("values must be an object"));
    for (const json::Member& m : given->as_object()) {
        if (!m.value.is_number()) return std::unexpected("value of " + m.key + " must be a number");
        values.insert_or_assign(m.key, m.value.as_number());
    }
    return values;
}

}  // namespace

int main() {
    std::string text;
    while (std::getline(std::cin, text)) {
        auto line = json::parse(text);
        if (const json::Value* recipe = line ? line->find("recipe") : nullptr) {
            json::Value out = json::Value::object();
            if (auto checked = recipe::parse_recipe(*recipe); checked)
                out.add("ok", json::Value());
            else
                out.add("err", json::Value(checked.error()));
            std::cout << json::write(out) << '\n' << std::flush;
            continue;
        }
        const json::Value* expression = line ? line->find("expression") : nullptr;
        auto values = line ? dimensions(*line) : std::unexpected(std::string());
        if (!expression || !expression->is_string() || !values) {
            std::cerr << "quillmere-evaluate: each line must be an object with an expression text"
                         " and an object of number values\n";
            return 1;
        }
        json::Value out = json::Value::object();
        const auto value = recipe::evaluate(*values, expression->as_string());
        if (!value)
            out.add("err", json::Value(value.error()));
        else if (!std::isfinite(*value))
            out.add("nonfinite", json::Value(recipe::number_text(*value)));
        else
            out.add("ok", json::Value(*value));
        std::cout << json::write(out) << '\n' << std::flush;
    }
    return 0;
}

// quillmere-apply-changes: the back end's own change application, for the page's tests of the
// change sets it makes. One JSON object per line on standard input, one answer per line on
// standard output, in order:
//   {"recipe": R, "changes": C}  ->  {"ok": <R with C applied, as the back end writes it>}
//   {"recipe": R}                ->  {"ok": <R read and written again: its normal form>}
// or {"err": "<sentence>"} when the recipe, the change set or the edited recipe is refused.
// Exits 0 at the end of the input; 1 on a line that is not such an object.
#include <cstdio>
#include <iostream>
#include <string>

#include "recipe/changes.hpp"
#include "recipe/validate.hpp"
#include "tl-base/json.hpp"

namespace {

using namespace quillmere;
namespace json = tl::json;

std::expected<recipe::Recipe, std::string> answer(const json::Value& line) {
    const json::Value* base = line.find("recipe");
    if (!base) return std::unexpected(std::string("The line has no recipe."));
    auto recipe = recipe::parse_recipe(*base);
    if (!recipe) return recipe;
    const json::Value* changes = line.find("changes");
    if (!changes) return recipe;
    auto change_set = recipe::changes_argument(*changes);
    if (!change_set) return std::unexpected(change_set.error());
    return recipe::apply_changes(*recipe, std::move(*change_set));
}

}  // namespace

int main() {
    std::string text;
    while (std::getline(std::cin, text)) {
        auto line = json::parse(text);
        if (!line || !line->is_object()) {
            std::cerr << "quillmere-apply-changes: each line must be a JSON object\n";
            return 1;
        }
        auto result = answer(*line);
        json::Value out = json::Value::object();
        if (result)
            out.add("ok", result->serialize());
        else
            out.add("err", json::Value(result.error()));
        std::cout << json::write(out) << '\n' << std::flush;
    }
    return 0;
}

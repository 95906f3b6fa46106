/*
 * Compiles the answer column of commands.def into a lookup from a command's name to its check
 * function. The table is included twice: first to make each row's answer a type alias, then to
 * pair the row's name with answer_mismatch for that alias.
 */
#include "answer_checks.hpp"

#include <map>

#include "answer_shapes.hpp"

namespace quillmere::app {
namespace answers {

// The answer column's words as types, one alias per row.
#define list(X) List<X>
#define maybe(X) Maybe<X>
#define map(X) Map<X>
#define QM_COMMAND(name, runs, answer, fields) using name##_answer = answer;
#define QM_MISSING(name, runs, answer, sentence, fields) using name##_answer = answer;
#include "commands.def"
#undef QM_COMMAND
#undef QM_MISSING
#undef list
#undef maybe
#undef map

}  // namespace answers

AnswerCheck answer_check_for(std::string_view command) {
    // Built on the first call; a key is the row's name as a string literal.
    static const std::map<std::string_view, AnswerCheck> checks = {
#define QM_COMMAND(name, runs, answer, fields) {#name, &answers::answer_mismatch<answers::name##_answer>},
#define QM_MISSING(name, runs, answer, sentence, fields) QM_COMMAND(name, runs, answer, fields)
#include "commands.def"
#undef QM_COMMAND
#undef QM_MISSING
    };
    const auto found = checks.find(command);
    return found == checks.end() ? nullptr : found->second;
}

}  // namespace quillmere::app

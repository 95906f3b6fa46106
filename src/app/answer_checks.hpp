// The check of each row's answer column (answer_checks.cpp): kept apart from the table's own
// file, so that the records the answers are held to stay out of the handlers' includes.
#pragma once

#include <string_view>

#include "app/dispatcher.hpp"

namespace quillmere::app {

// The check that holds the named command's answers to its row; null for a name of no row.
AnswerCheck answer_check_for(std::string_view command);

}  // namespace quillmere::app

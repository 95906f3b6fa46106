// The system message of every design-agent session: what the agent is, how it uses its tools,
// its budgets for the turn, how it designs for printing and replies, and the recipe reference.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::agent {

// The whole message for a model that does (`vision`) or does not read pictures. Pure.
std::string recipe_system_prompt(bool vision);

// The recipe reference that closes the message: the same for every turn and engine.
std::string_view recipe_reference();

}  // namespace quillmere::agent

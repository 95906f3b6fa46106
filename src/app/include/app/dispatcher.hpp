// The page command dispatcher: the table of the page's commands as commands.def lists them
// (where each runs, the arguments it reads in order), and the one entry every host hands its
// calls to.
//
// Inline commands are answered on the calling thread (the window's event loop, or the stdio
// host's reader) before `dispatch` returns; the others become tasks on the async runtime,
// several at once, and answer when their work ends. Arguments are read before any work starts,
// so a call with a bad argument changes nothing.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/app.hpp"
#include "app/arguments.hpp"
#include "app/call.hpp"

namespace quillmere::app {

enum class Runs { inline_, task };

// A row's entry: reads the call's arguments into the command's record and runs its handler
// (or answers the missing feature's sentence). An inline entry answers before it returns.
using InlineEntry = Answer (*)(const App& app, Call& call);
using TaskEntry = boost::asio::awaitable<Answer> (*)(AppHandle app, Call call);

// How an answer departs from what its row says the command answers; none when it does not.
using AnswerCheck = std::optional<std::string> (*)(const Answer& answer);

// One row of commands.def.
struct Command {
    std::string_view name;
    Runs runs;
    // The arguments in the order they are read (and the first bad one reported).
    std::vector<ExpectedArg> args;
    // The answer while the command's feature is not built; empty once it has a handler.
    std::string_view unavailable;
    InlineEntry inline_entry = nullptr;  // set when runs is inline_
    TaskEntry task_entry = nullptr;      // set when runs is task
    // Test builds (QM_DEBUG_CHECKS) hold every answer to it: one that departs is an internal
    // fault, answered as such.
    AnswerCheck answer_check = nullptr;
};

// Every command, in the page's groups.
std::span<const Command> command_table();
// The command of that exact name, or null.
const Command* find_command(std::string_view name);

// Takes the call and answers it through `reply` exactly once, or declines a name it does not
// know without answering (the host then answers "Command {} not found"). Call it from the one
// thread that takes the host's calls: an inline command's answer is made on it.
bool dispatch(const AppHandle& app, Call call, Reply reply);

// The sentence a fault inside a command becomes.
std::string internal_fault(std::string_view what);

}  // namespace quillmere::app

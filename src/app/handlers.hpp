// The handlers of the commands the shell answers, one per QM_COMMAND row of commands.def, in
// the namespace `handlers` under the command's own name. An inline handler answers on the
// caller's thread:
//
//     Answer name(const App&, const arguments::name&);
//
// a task handler is a coroutine on the runtime that owns its record:
//
//     boost::asio::awaitable<Answer> name(AppHandle, arguments::name);
//
// They are defined by area, one file each: designs as stored (commands_projects.cpp), opening
// and history steps (commands_pictures.cpp), previews, commits, local edits, the ghost and
// placements (commands_editing.cpp), creating, duplicating, renaming and deleting
// (commands_lifecycle.cpp), imports (commands_imports.cpp), outlines and chat attachments
// (commands_profiles.cpp), colour mixes (commands_mixes.cpp), print analysis
// (commands_analysis.cpp), exports (commands_export.cpp), photos (commands_photos.cpp), the
// chat turn (commands_chat.cpp), settings and the application (commands_settings.cpp), updates
// (commands_updates.cpp), web links (commands_links.cpp), Bambu Studio (commands_bambu.cpp),
// the maker account (commands_vintrel.cpp), the Copilot account and models (commands_ai.cpp),
// and the AI providers (commands_ai_settings.cpp).
#pragma once

#include "command_args.hpp"
#include "app/dispatcher.hpp"

namespace quillmere::app::handlers {

#define QM_DECLARE_inline_(name) Answer name(const App&, const arguments::name&);
#define QM_DECLARE_task(name) boost::asio::awaitable<Answer> name(AppHandle, arguments::name);
#define QM_COMMAND(name, runs, answer, fields) QM_DECLARE_##runs(name)
#define QM_MISSING(name, runs, answer, sentence, fields)
#define QM_ARG(key, kind)
#define QM_OPT(key, kind)
#define QM_BODY()
#include "commands.def"
#undef QM_DECLARE_inline_
#undef QM_DECLARE_task
#undef QM_COMMAND
#undef QM_MISSING
#undef QM_ARG
#undef QM_OPT
#undef QM_BODY

}  // namespace quillmere::app::handlers

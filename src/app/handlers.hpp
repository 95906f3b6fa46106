// The commands the shell answers today, by area; the table in commands.cpp names them.
#pragma once

#include "app/dispatcher.hpp"

namespace quillmere::app::handlers {

// Designs (commands_projects.cpp).
Answer list_projects(const App&, const Args&);
Answer reveal_project(const App&, const Args&);
Answer read_mesh(const App&, const Args&);
Answer read_draft(const App&, const Args&);
Answer cancel_edit(const App&, const Args&);
Answer forget_import(const App&, const Args&);
Answer list_profiles(const App&, const Args&);
Answer show_export(const App&, const Args&);
boost::asio::awaitable<Answer> copy_assets(AppHandle, Call);

// Opening, history steps and pictures, which may rebuild or draw (commands_pictures.cpp).
boost::asio::awaitable<Answer> open_project(AppHandle, Call);
boost::asio::awaitable<Answer> history(AppHandle, Call);
boost::asio::awaitable<Answer> read_thumbnail(AppHandle, Call);

// Previews, commits, local edits, the feature ghost and placements (commands_editing.cpp).
boost::asio::awaitable<Answer> preview_edit(AppHandle, Call);
boost::asio::awaitable<Answer> commit_edit(AppHandle, Call);
boost::asio::awaitable<Answer> local_edit(AppHandle, Call);
Answer read_preview(const App&, const Args&);
boost::asio::awaitable<Answer> feature_ghost(AppHandle, Call);
boost::asio::awaitable<Answer> placements(AppHandle, Call);

// Creating, duplicating, renaming and deleting designs (commands_lifecycle.cpp).
boost::asio::awaitable<Answer> create_project(AppHandle, Call);
boost::asio::awaitable<Answer> duplicate_project(AppHandle, Call);
boost::asio::awaitable<Answer> rename_project(AppHandle, Call);
boost::asio::awaitable<Answer> delete_project(AppHandle, Call);

// Photos (commands_photos.cpp).
boost::asio::awaitable<Answer> save_photo(AppHandle, Call);
boost::asio::awaitable<Answer> set_photo_thumbnail(AppHandle, Call);
boost::asio::awaitable<Answer> clear_photo_thumbnail(AppHandle, Call);

// Settings and the application (commands_settings.cpp).
Answer get_settings(const App&, const Args&);
Answer ai_presets(const App&, const Args&);
Answer show_data_folder(const App&, const Args&);
Answer migration_notice(const App&, const Args&);
Answer pending_update(const App&, const Args&);
boost::asio::awaitable<Answer> set_appearance(AppHandle, Call);
boost::asio::awaitable<Answer> set_check_for_updates(AppHandle, Call);
boost::asio::awaitable<Answer> set_ams(AppHandle, Call);
Answer graphics_info(const App&, const Args&);
boost::asio::awaitable<Answer> set_gpu_preference(AppHandle, Call);
boost::asio::awaitable<Answer> system_info(AppHandle, Call);

// The maker account (commands_vintrel.cpp).
boost::asio::awaitable<Answer> vintrel_status(AppHandle, Call);
boost::asio::awaitable<Answer> vintrel_sign_in(AppHandle, Call);
boost::asio::awaitable<Answer> vintrel_sign_out(AppHandle, Call);
Answer vintrel_cancel_sign_in(const App&, const Args&);

}  // namespace quillmere::app::handlers

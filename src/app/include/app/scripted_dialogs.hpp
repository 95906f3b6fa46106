// Test builds' `--dialog-answers FILE`: every dialog, open or save, takes the next entry of the
// JSON array in FILE (an array of the chosen paths, a single path for one, or null for a
// dialog closed without a choice; none left is closed too) and appends its request to
// FILE + ".asked", one JSON object a line:
// {"title":…,"save":…,"multiple":…,"suggestedName":…,"filters":[{"name":…,"extensions":[…]}]}
// with the extensions without their dot (a name pattern that is not "*.ext" as it is).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_dialogs.hpp"
#include "photo/commands.hpp"

namespace quillmere::app {

class ScriptedDialogs : public std::enable_shared_from_this<ScriptedDialogs> {
  public:
    // Reads the answers; a file that is missing or not a JSON array of texts and nulls fails.
    static std::expected<std::shared_ptr<ScriptedDialogs>, std::string> load(
        const std::filesystem::path& file);

    std::shared_ptr<tl::platform::OpenDialog> open_dialog();
    std::shared_ptr<tl::platform::SaveDialog> save_dialog();

    // Records the request and answers the next entry.
    std::optional<std::vector<std::string>> answer(const std::string& request_json);

  private:
    std::filesystem::path asked_;
    std::mutex mutex_;
    std::vector<std::optional<std::vector<std::string>>> answers_;
    std::size_t next_ = 0;
};

}  // namespace quillmere::app

// The system's file dialogs as the commands await them: saving a photo or an export, opening
// designs, models and programs. A command task suspends on `choose` without holding a worker
// thread; the window's implementations live with the window, the scripted ones with the
// automation.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace tl::platform {

struct FileType {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct SaveDialogRequest {
    std::string title;
    std::string suggested_name;
    std::vector<FileType> file_types;
};

// The save dialog. `choose` completes with the chosen path, or none when the user cancels.
class SaveDialog {
  public:
    virtual ~SaveDialog() = default;
    virtual boost::asio::awaitable<std::optional<std::string>> choose(
        SaveDialogRequest request) = 0;
};

struct OpenDialogRequest {
    std::string title;
    // Each filter's name and its file-name patterns ("bambu-studio", "*.AppImage").
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    bool multiple = false;  // several files may be chosen (`choose_files` only)
};

class OpenDialog {
  public:
    virtual ~OpenDialog() = default;
    // The chosen path, or none when the user cancels (or no window can show the dialog).
    virtual boost::asio::awaitable<std::optional<std::string>> choose(OpenDialogRequest request) = 0;
    // The chosen paths in the dialog's order: at most one unless `multiple`, none when the
    // user cancels.
    virtual boost::asio::awaitable<std::vector<std::string>> choose_files(
        OpenDialogRequest request) = 0;
};

// Without a window there is nobody to choose a place, which a save takes as a cancel.
class NoWindowDialog final : public SaveDialog {
  public:
    boost::asio::awaitable<std::optional<std::string>> choose(SaveDialogRequest) override {
        co_return std::nullopt;
    }
};

}  // namespace tl::platform

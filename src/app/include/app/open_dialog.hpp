// The system's file-open dialog, beside the photo save dialog: the command task awaits it
// without holding a worker thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace quillmere::app {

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

}  // namespace quillmere::app

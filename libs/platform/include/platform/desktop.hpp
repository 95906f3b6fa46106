// The desktop's services: opening links and folders in the user's default programs, showing a
// file in the file manager, and the light-or-dark preference.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tl::platform {

class Opener {
  public:
    virtual ~Opener() = default;
    // Opens an address (http, https, mailto, tel, file …) with the desktop's default handler
    // for its scheme. The address travels as one argument; no shell sees it.
    [[nodiscard]] virtual std::expected<void, std::string> open_uri(std::string_view uri) = 0;
    // Opens a file or folder with its default program.
    [[nodiscard]] virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
    // Shows `path` selected in the file manager; where no file manager offers that, opens the
    // folder that holds it. Fails with a sentence for the user when neither can be done.
    [[nodiscard]] virtual std::expected<void, std::string> reveal(const std::filesystem::path& path) = 0;
};

// GIO's default handlers; reveal through org.freedesktop.FileManager1.ShowItems on the
// session bus (waiting at most 3 seconds for an answer), else the folder's default handler;
// "The file manager is unavailable." when there is neither.
class GioOpener final : public Opener {
  public:
    [[nodiscard]] std::expected<void, std::string> open_uri(std::string_view uri) override;
    [[nodiscard]] std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
    [[nodiscard]] std::expected<void, std::string> reveal(const std::filesystem::path& path) override;
};

// Records what it was asked, for tests; `fail_with` makes the calls fail with that text.
class RecordingOpener final : public Opener {
  public:
    struct Call {
        std::string kind;  // "uri", "path" or "reveal"
        std::string target;
        friend bool operator==(const Call&, const Call&) = default;
    };
    [[nodiscard]] std::expected<void, std::string> open_uri(std::string_view uri) override;
    [[nodiscard]] std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
    [[nodiscard]] std::expected<void, std::string> reveal(const std::filesystem::path& path) override;
    void fail_with(std::string message);
    std::vector<Call> calls() const;

  private:
    [[nodiscard]] std::expected<void, std::string> record(std::string kind, std::string target);
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::string failure_;
};

// The desktop's colour-scheme preference.
enum class ColorScheme { NoPreference, PreferDark, PreferLight };

class ColorSchemeSource {
  public:
    // Ends the watch when destroyed.
    class Watch {
      public:
        virtual ~Watch() = default;
    };
    using Listener = std::function<void(ColorScheme)>;

    virtual ~ColorSchemeSource() = default;
    // The current preference; NoPreference when the desktop does not say.
    virtual ColorScheme current() = 0;
    // Calls `listener` with each new preference while the watch lives.
    virtual std::unique_ptr<Watch> watch(Listener listener) = 0;
};

// The desktop portal's `color-scheme` setting (org.freedesktop.portal.Settings on the session
// bus) and its SettingChanged signal, accepted only from the portal's bus name. A watch
// delivers on the GLib main context that was the thread's default when it began (the main
// loop's, on the main thread).
class PortalColorScheme final : public ColorSchemeSource {
  public:
    ColorScheme current() override;
    std::unique_ptr<Watch> watch(Listener listener) override;
};

// A preference set by hand, for tests; `set` tells the watchers.
class FixedColorScheme final : public ColorSchemeSource {
  public:
    explicit FixedColorScheme(ColorScheme scheme) : scheme_(scheme) {}
    ColorScheme current() override;
    std::unique_ptr<Watch> watch(Listener listener) override;
    void set(ColorScheme scheme);

  private:
    struct Shared {
        std::mutex mutex;
        std::vector<std::pair<int, Listener>> listeners;
        int next = 0;
    };
    std::mutex mutex_;
    ColorScheme scheme_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace tl::platform

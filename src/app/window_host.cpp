/*
 * Connects the application to its one page window: events go out to the page, file dialogs are
 * shown on it, and page commands are handed to the dispatcher. `WindowEvents` and `WindowDialogs`
 * each share a slot holding the window pointer with the sinks and dialogs they give out, so these
 * can be made before the window exists and start working once `attach` is called. A dialog request
 * suspends its coroutine in a `PendingChoice` until the window answers or drops it.
 * `open_main_window` builds the window from the configuration and settings and installs the
 * command handler.
 */
#include "app/window_host.hpp"

#include <atomic>
#include <cstdio>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/dispatcher.hpp"
#include "graphics.hpp"
#include "app/startup.hpp"
#include "photo/picture.hpp"
#include "platform/desktop.hpp"

namespace quillmere::app {

namespace shell = tl::platform::shell;

// The window isn't owned here, so it has to stay valid for as long as it is attached.
struct WindowEvents::Slot {
    std::atomic<shell::PageWindow*> window{nullptr};
};

WindowEvents::WindowEvents() : slot_(std::make_shared<Slot>()) {}

EventSink WindowEvents::sink() {
    // The sink holds the slot rather than the `WindowEvents`, so it may outlive that object.
    // Events sent while no window is attached are dropped.
    return [slot = slot_](std::string_view name, std::string payload) {
        if (auto* window = slot->window.load()) window->emit(std::string(name), std::move(payload));
    };
}

void WindowEvents::attach(shell::PageWindow* window) {
    slot_->window.store(window);
}

namespace {

namespace asio = boost::asio;

using Paths = std::optional<std::vector<std::string>>;

// One open dialog's awaiting task. It is resumed exactly once: with the dialog's choice, or as
// cancelled when the window drops the dialog without answering.
class PendingChoice {
  public:
    using Handler = asio::any_completion_handler<void(Paths)>;
    PendingChoice(asio::any_io_executor executor, Handler handler)
        : executor_(std::move(executor)), handler_(std::move(handler)) {}
    PendingChoice(const PendingChoice&) = delete;
    PendingChoice& operator=(const PendingChoice&) = delete;
    // Covers a window that discards its callback: the last reference goes, and the waiting
    // coroutine resumes as cancelled instead of hanging.
    ~PendingChoice() { resume(std::nullopt); }

    void resume(Paths path) {
        // Moving the handler out below leaves it empty, so a later call, including the one from
        // the destructor, does nothing.
        if (!handler_) return;
        // Posted to the task's own executor, so the coroutine never continues inside the window's
        // callback or in this destructor.
        asio::post(executor_, [handler = std::move(handler_), path = std::move(path)]() mutable {
            std::move(handler)(std::move(path));
        });
    }

  private:
    asio::any_io_executor executor_;
    Handler handler_;
};

}  // namespace

struct WindowDialogs::Slot {
    std::atomic<shell::PageWindow*> window{nullptr};
};

namespace {

// Shows the dialog on the window and completes with the chosen paths; without a window, or
// when the window drops it, as cancelled.
asio::awaitable<Paths> show_file_dialog_paths(std::shared_ptr<WindowDialogs::Slot> slot,
                                              shell::PageWindow::FileDialog dialog) {
    return asio::async_initiate<const asio::use_awaitable_t<>, void(Paths)>(
            [slot = std::move(slot), dialog = std::move(dialog)](auto handler) mutable {
                // Fetched before the handler is moved into the pending choice, after which it
                // could no longer be asked.
                asio::any_io_executor executor = asio::get_associated_executor(handler);
                auto pending =
                    std::make_shared<PendingChoice>(std::move(executor), std::move(handler));
                shell::PageWindow* window = slot->window.load();
                if (!window) return;  // the pending choice resumes as cancelled
                // The callback's copy of `pending` keeps the choice alive while the dialog is
                // open, after this function has returned.
                window->choose_files(std::move(dialog), [pending](Paths paths) {
                    // An empty list counts as cancelled, so callers that get a value have at least
                    // one path.
                    if (paths && !paths->empty())
                        pending->resume(std::move(paths));
                    else
                        pending->resume(std::nullopt);
                });
            },
            asio::use_awaitable);
}

// The same, completing with the first chosen path.
asio::awaitable<std::optional<std::string>> show_file_dialog(
    std::shared_ptr<WindowDialogs::Slot> slot, shell::PageWindow::FileDialog dialog) {
    auto showing = show_file_dialog_paths(std::move(slot), std::move(dialog));
    Paths paths = co_await std::move(showing);
    if (!paths || paths->empty()) co_return std::nullopt;
    co_return std::move(paths->front());
}

class WindowSaveDialog final : public tl::platform::SaveDialog {
  public:
    explicit WindowSaveDialog(std::shared_ptr<WindowDialogs::Slot> slot) : slot_(std::move(slot)) {}

    asio::awaitable<std::optional<std::string>> choose(tl::platform::SaveDialogRequest request) override {
        shell::PageWindow::FileDialog dialog;
        dialog.title = std::move(request.title);
        dialog.save = true;
        dialog.suggested_name = std::move(request.suggested_name);
        for (auto& type : request.file_types) {
            std::vector<std::string> patterns;
            // The save request carries bare extensions while the window wants patterns: "stl"
            // becomes "*.stl". Open requests already bring patterns and pass them on unchanged.
            for (const auto& extension : type.extensions) patterns.push_back("*." + extension);
            dialog.filters.emplace_back(std::move(type.name), std::move(patterns));
        }
        // This isn't a coroutine itself: the request is used up here, and only the returned
        // awaitable, which has its own share of the slot, waits for the user.
        return show_file_dialog(slot_, std::move(dialog));
    }

  private:
    std::shared_ptr<WindowDialogs::Slot> slot_;
};

class WindowOpenDialog final : public tl::platform::OpenDialog {
  public:
    explicit WindowOpenDialog(std::shared_ptr<WindowDialogs::Slot> slot) : slot_(std::move(slot)) {}

    asio::awaitable<std::optional<std::string>> choose(tl::platform::OpenDialogRequest request) override {
        shell::PageWindow::FileDialog dialog;
        dialog.title = std::move(request.title);
        dialog.save = false;
        for (auto& [name, patterns] : request.filters)
            dialog.filters.emplace_back(std::move(name), std::move(patterns));
        return show_file_dialog(slot_, std::move(dialog));
    }

    asio::awaitable<std::vector<std::string>> choose_files(tl::platform::OpenDialogRequest request) override {
        shell::PageWindow::FileDialog dialog;
        dialog.title = std::move(request.title);
        dialog.save = false;
        dialog.multiple = request.multiple;
        for (auto& [name, patterns] : request.filters)
            dialog.filters.emplace_back(std::move(name), std::move(patterns));
        auto showing = show_file_dialog_paths(slot_, std::move(dialog));
        Paths paths = co_await std::move(showing);
        // Cancelling answers an empty list, not an error.
        if (!paths) co_return std::vector<std::string>{};
        // Holds the result to what was asked even if the window returns more: three paths for a
        // single-file request become the first one.
        if (!request.multiple && paths->size() > 1) paths->resize(1);
        co_return std::move(*paths);
    }

  private:
    std::shared_ptr<WindowDialogs::Slot> slot_;
};

// Passes on whichever of the three alternatives the command produced; the last branch relies on
// nothing but a failure being left.
void answer(const shell::Responder& responder, Answer result) {
    if (auto* ok = std::get_if<JsonAnswer>(&result))
        responder.json(std::move(ok->text));
    else if (auto* bytes = std::get_if<BytesAnswer>(&result))
        responder.bytes(std::move(bytes->bytes));
    else
        responder.fail(std::move(std::get<FailureAnswer>(result).sentence));
}

}  // namespace

WindowDialogs::WindowDialogs() : slot_(std::make_shared<Slot>()) {}

std::shared_ptr<tl::platform::SaveDialog> WindowDialogs::save_dialog() {
    return std::make_shared<WindowSaveDialog>(slot_);
}

std::shared_ptr<tl::platform::OpenDialog> WindowDialogs::open_dialog() {
    return std::make_shared<WindowOpenDialog>(slot_);
}

void WindowDialogs::attach(shell::PageWindow* window) {
    slot_->window.store(window);
}

shell::CommandHandler window_command_handler(AppHandle app) {
    return [app = std::move(app)](shell::PageRequest request, shell::Responder responder) {
        Call call;
        // Copied, not moved, because the name is needed again if no command takes the call.
        call.name = request.name;
        if (request.raw) {
            call.args = RawBody{std::move(request.body), std::move(request.headers)};
        } else {
            // A command sent without arguments is treated as having an empty object. Text that
            // doesn't parse is answered with the position of the error and never reaches the
            // dispatcher.
            auto args = tl::json::parse(request.json_args.empty() ? "{}" : request.json_args);
            if (!args) return responder.fail(args.error().with_position());
            call.args = std::move(*args);
        }
        // The callback gets its own copy of the responder, which allows an answer after this
        // handler has returned and leaves the original for the refusal below.
        bool taken = dispatch(app, std::move(call),
                              [responder](Answer result) { answer(responder, std::move(result)); });
        if (!taken) responder.fail(shell::command_not_found(request.name));
    };
}

std::expected<std::unique_ptr<shell::PageWindow>, std::string> open_main_window(
    const config::AppContext& context, const AppHandle& app, bool automation) {
    const records::Appearance appearance = app->desktop->settings_record().appearance;
    auto main = config::main_window(context.config);
    if (!main) return std::unexpected(main.error());
    const config::WindowConfig& w = **main;
    // The desktop's colour scheme is asked for only when the appearance follows the system; an
    // explicit choice needs no portal call.
    bool prefers_dark = false;
    if (appearance == records::Appearance::System) {
        tl::platform::PortalColorScheme scheme;
        prefers_dark = scheme.current() == tl::platform::ColorScheme::PreferDark;
    }
    config::Rgba background = window_background(appearance, prefers_dark);

    shell::PageWindowOptions options;
    options.title = w.title;
    options.width = static_cast<int>(w.width);
    options.height = static_cast<int>(w.height);
    // A minimum size missing from the configuration is passed as 0.
    options.min_width = static_cast<int>(w.min_width.value_or(0));
    options.min_height = static_cast<int>(w.min_height.value_or(0));
    options.center = w.center;
    options.background[0] = background.r;
    options.background[1] = background.g;
    options.background[2] = background.b;
    options.background[3] = background.a;
    options.base_policy = config::policy_text(context.config.csp);
    options.assets = context.assets;
    options.window_label = w.label;
    options.grants = context.config.grants;
    options.automation = automation;
    options.browser_args = webview_browser_args(*app->desktop);
    options.website_data_dir = (app->desktop->data_dir() / "webview").string();
    options.on_command = window_command_handler(app);
    // The largest raw upload a command takes: a photo to save.
    options.max_body_bytes = photo::saved_photo_limit;
    options.body_too_large = "The picture is too large.";
    options.open_external = [desktop = app->desktop](std::string uri) {
        if (auto opened = desktop->opener().open_uri(uri); !opened)
            std::fprintf(stderr, "Quillmere: couldn't open a link: %s\n", opened.error().c_str());
    };
    auto window = shell::open_page_window(std::move(options));
    // The page is loaded only once the window has opened; a failure to open goes back to the
    // caller as a sentence.
    if (!window) return std::unexpected(window.error());
    (*window)->load("/");
    return window;
}

}  // namespace quillmere::app

#include "app/window_host.hpp"

#include <atomic>
#include <cstdio>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "platform/desktop.hpp"

namespace quillmere::app {

namespace shell = tl::platform::shell;

struct WindowEvents::Slot {
    std::atomic<shell::PageWindow*> window{nullptr};
};

WindowEvents::WindowEvents() : slot_(std::make_shared<Slot>()) {}

EventSink WindowEvents::sink() {
    return [slot = slot_](std::string_view name, std::string payload) {
        if (auto* window = slot->window.load()) window->emit(std::string(name), std::move(payload));
    };
}

void WindowEvents::attach(shell::PageWindow* window) {
    slot_->window.store(window);
}

namespace {

void answer(const shell::Responder& responder, Answer result) {
    if (auto* ok = std::get_if<JsonAnswer>(&result))
        responder.json(std::move(ok->text));
    else if (auto* bytes = std::get_if<BytesAnswer>(&result))
        responder.bytes(std::move(bytes->bytes));
    else
        responder.fail(std::move(std::get<FailureAnswer>(result).sentence));
}

}  // namespace

shell::CommandHandler window_command_handler(AppHandle app) {
    return [app = std::move(app)](shell::PageRequest request, shell::Responder responder) {
        Call call;
        call.name = request.name;
        if (request.raw) {
            call.args = RawBody{std::move(request.body), std::move(request.headers)};
        } else {
            auto args = tl::json::parse(request.json_args.empty() ? "{}" : request.json_args);
            if (!args) return responder.fail(args.error().with_position());
            call.args = std::move(*args);
        }
        bool taken = dispatch(app, std::move(call),
                              [responder](Answer result) { answer(responder, std::move(result)); });
        if (!taken) responder.fail(shell::command_not_found(request.name));
    };
}

std::expected<std::unique_ptr<shell::PageWindow>, std::string> open_main_window(
    const config::AppContext& context, const AppHandle& app, bool automation) {
    records::Appearance appearance;
    {
        auto settings = app->desktop->settings.lock();
        appearance = settings->settings.appearance;
    }
    auto main = config::main_window(context.config);
    if (!main) return std::unexpected(main.error());
    const config::WindowConfig& w = **main;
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
    options.website_data_dir = (app->desktop->data_dir() / "webview").string();
    options.on_command = window_command_handler(app);
    options.open_external = [desktop = app->desktop](std::string uri) {
        if (auto opened = desktop->opener().open_uri(uri); !opened)
            std::fprintf(stderr, "Quillmere: couldn't open a link: %s\n", opened.error().c_str());
    };
    auto window = shell::open_page_window(std::move(options));
    if (!window) return std::unexpected(window.error());
    (*window)->load("/");
    return window;
}

}  // namespace quillmere::app

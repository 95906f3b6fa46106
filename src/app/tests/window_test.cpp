// The program's main window on a virtual display: the real page under the real policy, its
// commands through the dispatcher and events from the back end. With QM_SCREENSHOTS set to a
// folder, a picture of the window is written there.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>

#include "jobs.hpp"
#include "app/window_host.hpp"
#include "config/embedded_assets.hpp"
#include "support.hpp"
#include "test-support/web_processes.hpp"

namespace quillmere::app::testing {
namespace {

constexpr int wait_ms = 60'000;

struct WindowTest : AppFixture {
    WindowEvents window_events;
    WindowDialogs window_dialogs;
    std::unique_ptr<tl::platform::shell::PageWindow> window;

    void open(std::string_view settings_json = "") {
        if (!settings_json.empty()) {
            fs::create_directories(data);
            write_text(data / "settings.json", settings_json);
        }
        auto made = setup_app(runtime, options(), std::make_shared<Notice>(), window_events.sink(),
                              "1.2.0");
        ASSERT_TRUE(made.has_value()) << made.error();
        app = *made;
        auto context = config::build_app_context(config::embedded_assets());
        ASSERT_TRUE(context.has_value()) << context.error();
        auto opened = open_main_window(*context, app);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        window = std::move(*opened);
        window_events.attach(window.get());
        ASSERT_TRUE(window->wait_loaded(wait_ms));
    }
    ~WindowTest() override {
        window_dialogs.attach(nullptr);
        window_events.attach(nullptr);
        window.reset();
    }
    std::string run(std::string_view body) {
        auto r = window->run_script(body, wait_ms);
        EXPECT_TRUE(r.has_value()) << r.error();
        return r.value_or("");
    }
    void snapshot(std::string_view name) {
        const char* folder = std::getenv("QM_SCREENSHOTS");
        if (!folder) return;
        auto saved = window->save_snapshot((fs::path(folder) / name).string(), wait_ms);
        EXPECT_TRUE(saved.has_value()) << saved.error();
    }
};

TEST_F(WindowTest, ThePageReachesTheDispatcher) {
    open();
    EXPECT_EQ(run("const s = await __quillmereShell.invoke('get_settings'); return [s.engine, "
                  "s.appearance];"),
              "[\"native\",\"light\"]");
    EXPECT_EQ(run("try { await __quillmereShell.invoke('list_project'); } catch (e) { return e; }"),
              "\"Command list_project not found\"");
    EXPECT_EQ(run("try { await __quillmereShell.invoke('chat', {id: 'x', epoch: 0}); } catch (e) { "
                  "return e; }"),
              "\"command chat missing required key prompt\"");
    EXPECT_EQ(run("return await __quillmereShell.invoke('set_appearance', {appearance: 'dark'});"),
              "null");
    EXPECT_EQ(desktop().settings_view().appearance, records::Appearance::Dark);
    snapshot("window-light.png");
}

TEST_F(WindowTest, EventsFromTheBackEndReachThePageInOrder) {
    open();
    run("window.__seen = []; await __quillmereShell.listen('model-progress', (p) => "
        "window.__seen.push(p.text));"
        " return null;");
    for (int i = 0; i < 5; ++i)
        emit_model_progress(*app, {"p", "t"}, "status", "step " + std::to_string(i));
    EXPECT_EQ(run("for (let i = 0; i < 500 && window.__seen.length < 5; ++i)"
                  "  await new Promise((r) => setTimeout(r, 10));"
                  " return window.__seen;"),
              R"(["step 0","step 1","step 2","step 3","step 4"])");
}

TEST_F(WindowTest, LinksTheUserOpensOutsideThePageGoToTheDesktop) {
    open();
    run("const add = (href, target) => { const a = document.createElement('a'); a.href = href;"
        "  if (target) a.target = target; document.body.appendChild(a); return a; };"
        "add('https://example.com/blank', '_blank').click();"
        "add('mailto:someone@example.com', '_blank').click();"
        "add('https://example.com/plain').click();"
        "add('ftp://example.com/file', '_blank').click();"
        "await new Promise((r) => setTimeout(r, 300)); return null;");
    // The page stays where it is.
    EXPECT_EQ(run("return location.href;"), "\"quillmere://localhost/\"");
    using Call = tl::platform::RecordingOpener::Call;
    // (The key modifiers of a click cannot be made from a script: WebKit takes them from real
    // input only, so control- and shift-clicks are not exercised here.)
    EXPECT_EQ(opener->calls(), (std::vector<Call>{{"uri", "https://example.com/blank"},
                                                  {"uri", "mailto:someone@example.com"}}));
}

TEST_F(WindowTest, ThemeChangesReachThePageOncePerChange) {
    open();
    // The page sets the window's theme from the settings as it starts; the changes counted are
    // the test's own, so they begin once the page is ready.
    EXPECT_EQ(run("for (let i = 0; i < 1000 && !window.__quillmereReady; ++i)"
                  "  await new Promise((r) => setTimeout(r, 10));"
                  "await new Promise((r) => setTimeout(r, 100));"
                  "window.__themes = [];"
                  "await __quillmereShell.window.onThemeChanged((t) => window.__themes.push(t));"
                  "await __quillmereShell.window.setTheme('dark');"
                  "await __quillmereShell.window.setTheme('dark');"
                  "await __quillmereShell.window.setTheme('light');"
                  "for (let i = 0; i < 300 && window.__themes.length < 2; ++i)"
                  "  await new Promise((r) => setTimeout(r, 10));"
                  "return [window.__themes, await __quillmereShell.window.theme()];"),
              R"([["dark","light"],"light"])");
}

TEST_F(WindowTest, ThePagesLocalStorageOutlivesTheWindow) {
    open();
    run("localStorage.setItem('quillmere-test', 'kept'); return null;");
    window_events.attach(nullptr);
    window.reset();
    auto context = config::build_app_context(config::embedded_assets());
    ASSERT_TRUE(context.has_value());
    auto again = open_main_window(*context, app);
    ASSERT_TRUE(again.has_value()) << again.error();
    window = std::move(*again);
    ASSERT_TRUE(window->wait_loaded(wait_ms));
    EXPECT_EQ(run("return localStorage.getItem('quillmere-test');"), "\"kept\"");
    EXPECT_TRUE(fs::is_directory(data / "webview"));
}

TEST_F(WindowTest, TheDarkAppearanceOpensOnTheDarkColour) {
    open(R"({"appearance":"dark"})");
    EXPECT_EQ(run("const s = await __quillmereShell.invoke('get_settings'); return s.appearance;"),
              "\"dark\"");
}

// One save dialog asked for from a task of the runtime, as a command asks for it.
struct AskedChoice {
    std::atomic<bool> done{false};
    std::optional<std::string> path;
};
std::shared_ptr<AskedChoice> ask(tl::runtime::Runtime& runtime,
                                 std::shared_ptr<tl::platform::SaveDialog> dialog) {
    auto asked = std::make_shared<AskedChoice>();
    tl::platform::SaveDialogRequest request;
    request.title = "Save the photo";
    request.suggested_name = "Desk lamp.png";
    request.file_types.push_back({std::string("PNG image"), {std::string("png")}});
    runtime.spawn([](std::shared_ptr<tl::platform::SaveDialog> d, std::shared_ptr<AskedChoice> a,
                     tl::platform::SaveDialogRequest r) -> boost::asio::awaitable<void> {
        auto choice = d->choose(std::move(r));
        a->path = co_await std::move(choice);
        a->done = true;
    }(std::move(dialog), asked, std::move(request)));
    return asked;
}

// Spins the main loop until `ready` holds (or the wait runs out).
template <class Ready>
bool spin_until(Ready ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

GtkWidget* open_chooser() {
    GtkWidget* found = nullptr;
    spin_until([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                found = GTK_WIDGET(w->data);
        g_list_free(windows);
        return found != nullptr;
    });
    return found;
}

TEST_F(WindowTest, TheSaveDialogIsTheWindowsChooserAndClosingItIsACancel) {
    open();
    window_dialogs.attach(window.get());
    auto dialog = window_dialogs.save_dialog();

    auto chosen = ask(runtime, dialog);
    GtkWidget* chooser = open_chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Save the photo");
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
    EXPECT_NE(gtk_window_get_transient_for(GTK_WINDOW(chooser)), nullptr);  // owned by the window
    char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    EXPECT_STREQ(name, "Desk lamp.png");
    g_free(name);
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "PNG image");
    // (The chooser's own check of a typed name does not answer to a synthetic click on this
    // virtual display, so the path a user picks is checked with a faked dialog instead.)
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(spin_until([&] { return chosen->done.load(); }));
    EXPECT_EQ(chosen->path, std::nullopt);

    // A chooser destroyed without answering (its window gone) is a cancel too.
    auto cancelled = ask(runtime, dialog);
    chooser = open_chooser();
    ASSERT_NE(chooser, nullptr);
    gtk_widget_destroy(chooser);
    ASSERT_TRUE(spin_until([&] { return cancelled->done.load(); }));
    EXPECT_EQ(cancelled->path, std::nullopt);

    // Without the window nothing opens and the choice is a cancel.
    window_dialogs.attach(nullptr);
    auto windowless = ask(runtime, dialog);
    ASSERT_TRUE(spin_until([&] { return windowless->done.load(); }));
    EXPECT_EQ(windowless->path, std::nullopt);
}

}  // namespace
}  // namespace quillmere::app::testing

namespace quillmere::app::testing {
namespace {

// The page's web process killed, as the software GL driver's segfault once ended it: the window
// loads the real page again, which tells the user in a sentence and takes the mark off its
// address; the back end, and so every design, is untouched.
TEST_F(WindowTest, APageWhoseProcessDiesIsLoadedAgainAndSaysSo) {
    open();
    ASSERT_EQ(run("for (let i = 0; i < 900 && window.__quillmereReady !== true; i++) "
                  "await new Promise((r) => setTimeout(r, 100)); return window.__quillmereReady === true;"),
              "true");
    const std::set<int> killed = qm::testing::crash_web_processes([] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
    });
    ASSERT_FALSE(killed.empty()) << "no web process found";
    ASSERT_TRUE(spin_until([&] {
        const std::set<int> now = qm::testing::web_processes();
        return std::any_of(now.begin(), now.end(), [&](int p) { return !killed.count(p); }) &&
               window->wait_loaded(1000);
    }));
    constexpr std::string_view told =
        "for (let i = 0; i < 900; i++) {"
        "  const t = [...document.querySelectorAll('.toast')].find((e) =>"
        "    e.textContent.includes('The window’s page stopped unexpectedly and was loaded again.'));"
        "  if (t) return [t.textContent.includes('Your designs are safe: Quillmere keeps them apart from the page.'),"
        "    location.search];"
        "  await new Promise((r) => setTimeout(r, 100));"
        "} return null;";
    EXPECT_EQ(run(told), "[true,\"\"]");
    EXPECT_FALSE(window->reloading_stopped());
    EXPECT_EQ(run("for (let i = 0; i < 900 && window.__quillmereReady !== true; i++) "
                  "await new Promise((r) => setTimeout(r, 100));"
                  "await new Promise((r) => setTimeout(r, 1000)); return window.__quillmereReady === true;"),
              "true");
    snapshot("window-reloaded-light.png");
    run("document.documentElement.setAttribute('data-theme', 'dark');"
        "document.documentElement.style.colorScheme = 'dark';"
        "window.dispatchEvent(new CustomEvent('quillmere:theme', {detail: {theme: 'dark', accent: 'teal'}}));"
        "await new Promise((r) => setTimeout(r, 500)); return null;");
    snapshot("window-reloaded-dark.png");
}

}  // namespace
}  // namespace quillmere::app::testing

/*
 * Opens a real page window and checks it mostly from inside, by running scripts in the page and
 * comparing their results as JSON text. The window and the site it serves are static and shared by
 * the tests of a suite, and each test loads a page first, so script state starts fresh while
 * window state such as the theme carries over. Commands, drags, file dialogs and events are driven
 * from the test's side, which has to keep the GTK main loop turning. The crash tests at the end
 * derive from the same fixture, whose suite setup opens a new window for them.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brotli_fixture.hpp"
#include "page_commands_fixture.hpp"
#include "platform/gpu.hpp"
#include "platform/shell/window.hpp"
#include "test-support/web_processes.hpp"

namespace tl::platform::shell {
namespace {

constexpr int wait_ms = 60'000;  // a loaded machine starts the web process slowly

constexpr std::string_view hashed_script = "window.hashed = 1;";
constexpr std::string_view unhashed_script = "window.unhashed = 1;";

// A page with one inline script the policy allows by hash, one it does not, and a module.
struct Site {
    // The listener script has to come first: a violation raised before it is registered would not
    // be recorded.
    std::string html = std::string("<!doctype html><html><head><title>Probe</title>") +
                       "<script>window.violations = [];"
                       "document.addEventListener('securitypolicyviolation',"
                       "e => window.violations.push(e.violatedDirective));</script>"
                       "<script>" +
                       std::string(hashed_script) +
                       "</script>"
                       "<script>" +
                       std::string(unhashed_script) +
                       "</script>"
                       "<script type=\"module\" src=\"/app.js\"></script>"
                       "</head><body>probe</body></html>";
    // Cuts out the text between the first pair of script tags; 8 is the length of "<script>". The
    // hash must cover exactly these characters, so they are taken from the page itself and not
    // written a second time.
    std::string listener =
        html.substr(html.find("<script>") + 8, html.find("</script>") - html.find("<script>") - 8);
    std::string css = "body { color: red }";
    std::string js = "window.moduleRan = 1;";
    // Members are initialised in the order of their declaration, so the texts must stay above
    // their compressed forms, and those above the table.
    std::vector<std::uint8_t> html_br = compress(html), css_br = compress(css),
                              js_br = compress(js);
    // Each entry pairs the compressed bytes with the length of the uncompressed text.
    std::array<EmbeddedAsset, 3> table{{
        {"/app.js", "text/javascript", js_br, js.size()},
        {"/index.html", "text/html", html_br, html.size()},
        {"/splash.css", "text/css", css_br, css.size()},
    }};
    // The listener and the allowed script get a hash; the unhashed script is left out on purpose,
    // so that the policy has something to block.
    std::string h1 = script_hash_source(listener), h2 = script_hash_source(hashed_script);
    // These are views into h1 and h2. A copied Site would still point at the strings of the
    // original, so the object is created once and stays where it is.
    std::array<std::string_view, 2> hashes{h1, h2};
    std::array<PageScriptHashes, 1> pages{{{"/index.html", hashes}}};
    EmbeddedAssets assets() const { return {table, {}, pages}; }
};

constexpr std::size_t big_answer = 27'000'000;

void serve(PageRequest request, Responder answer) {
    serve_test_commands(std::move(request), std::move(answer), big_answer, "quillmere-key");
}

// Writes the numbers as the page's JSON does, without blanks, such as "[1,2]". The text is longer
// than its opening bracket once a number has been added, and from then on a comma goes first.
std::string fmt_list(std::initializer_list<std::size_t> values) {
    std::string out = "[";
    for (auto v : values) out += (out.size() > 1 ? "," : "") + std::to_string(v);
    return out + "]";
}

// The longest upload the test window reads.
constexpr std::size_t upload_cap = 300'000;

class PageWindowTest : public ::testing::Test {
  protected:
    // Runs once per suite, so a setting changed on the window by one test is still there for the
    // next.
    static void SetUpTestSuite() {
        site_ = new Site();
        PageWindowOptions options;
        options.title = "Quillmere";
        options.width = 1290;
        options.height = 840;
        options.min_width = 900;
        options.min_height = 610;
        // Names no script-src: the window adds that part itself from the hashes of the page, as
        // the policy test checks.
        options.base_policy = "default-src 'self'; connect-src 'self' ipc:; object-src 'none'";
        options.assets = site_->assets();
        options.grants = {
            {"plugin:event|listen", "core:event:allow-listen", {"main"}, {}},
            {"plugin:event|unlisten", "core:event:allow-unlisten", {"main"}, {}},
            {"plugin:window|theme", "core:window:allow-theme", {"main"}, {}},
            {"plugin:window|set_theme", "core:window:allow-set-theme", {"main"}, {}},
        };
        options.on_command = &serve;
        options.max_body_bytes = upload_cap;
        options.body_too_large = "That upload is too large.";
        options.browser_args =
            std::string(webview_base_args) + " " + std::string(force_fast_adapter_arg);
        auto opened = open_page_window(options);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        // Ownership passes to the static pointer, and TearDownTestSuite deletes the window.
        window_ = opened->release();
    }
    static void TearDownTestSuite() {
        // The window goes before the site, because the assets it was given refer to memory inside
        // the site.
        delete window_;
        delete site_;
    }
    void load(std::string_view path) {
        ASSERT_NE(window_, nullptr);
        window_->load(path);
        ASSERT_TRUE(window_->wait_loaded(wait_ms)) << path;
    }
    // Returns the script's result as JSON text, which is why expected strings carry quotes of
    // their own. A failed script is recorded as a test failure and gives an empty text, so callers
    // that expect failures must use run_script directly.
    std::string run(std::string_view body) {
        auto r = window_->run_script(body, wait_ms);
        EXPECT_TRUE(r.has_value()) << r.error();
        return r.value_or("");
    }
    // GoogleTest creates a new fixture object for each test, so what the tests share has to be
    // static.
    static Site* site_;
    static PageWindow* window_;
};
Site* PageWindowTest::site_ = nullptr;
PageWindow* PageWindowTest::window_ = nullptr;

TEST_F(PageWindowTest, ServesTheEntryPageFromTheAppOrigin) {
    load("/");
    EXPECT_EQ(run("return document.title;"), "\"Probe\"");
    EXPECT_EQ(run("return location.origin;"), "\"quillmere://localhost\"");
    EXPECT_EQ(run("return window.isSecureContext;"), "true");
}

TEST_F(PageWindowTest, TheForceSwitchReachesTheWebProcessAsThePrimeVariable) {
    // The web process starts from this process's environment.
    load("/");
    // Nothing in the test sets this variable; it comes from opening the window with the force
    // switch among its browser arguments.
    const char* prime = std::getenv("DRI_PRIME");
    ASSERT_NE(prime, nullptr);
    EXPECT_STREQ(prime, "1");
}

TEST_F(PageWindowTest, OpensAtItsSizeCentredOnTheScreen) {
    load("/");
    // The virtual display is 1920 x 1080 and has no window manager to move the window.
    EXPECT_EQ(run("return [innerWidth, innerHeight];"), "[1290,840]");
    // Centred means half of what is left over: (1920 - 1290) / 2 = 315 and (1080 - 840) / 2 = 120.
    EXPECT_EQ(run("return [screenX, screenY];"), "[315,120]");
}

TEST_F(PageWindowTest, PathsThatNameNoAssetShowTheEntryPage) {
    load("/designs/42");
    EXPECT_EQ(run("return document.title;"), "\"Probe\"");
    // The address stays as requested, so the page is served in place and not through a redirect.
    EXPECT_EQ(run("return location.pathname;"), "\"/designs/42\"");
}

TEST_F(PageWindowTest, ThePolicyRunsHashedScriptsAndBlocksOthers) {
    load("/");
    EXPECT_EQ(run("return window.hashed ?? null;"), "1");
    // A variable that was never set is undefined, which JSON cannot express, so it is turned into
    // null.
    EXPECT_EQ(run("return window.unhashed ?? null;"), "null");
    // Module scripts run after the document is parsed and are fetched separately, hence the short
    // wait. This one is allowed by 'self' and not by a hash.
    EXPECT_EQ(run("await new Promise(r => setTimeout(r, 50)); return window.moduleRan ?? null;"),
              "1");
    // The violated directive may be reported under either name, so both are accepted.
    EXPECT_EQ(run("return window.violations.includes('script-src') ||"
                  " window.violations.includes('script-src-elem');"),
              "true");
}

TEST_F(PageWindowTest, AssetsCarryTheirContentTypesAndOnlyHtmlThePolicy) {
    load("/");
    EXPECT_EQ(run("const r = await fetch('/splash.css');"
                  "return [r.status, r.headers.get('content-type'), await r.text(),"
                  " r.headers.get('content-security-policy')];"),
              "[200,\"text/css\",\"body { color: red }\",null]");
    // The expected header is the base policy followed by script-src with 'self' and the two hashes
    // in the order of the page's list. The stylesheet above gets no such header.
    const std::string policy = run(
        "const r = await fetch('/index.html'); return r.headers.get('content-security-policy');");
    EXPECT_EQ(
        policy,
        "\"default-src 'self'; connect-src 'self' ipc:; object-src 'none'; script-src 'self' " +
            site_->h1 + " " + site_->h2 + "\"");
}

TEST_F(PageWindowTest, NavigationOffTheAppOriginIsRefused) {
    // Another host on our own scheme would be served by the same handler: only the origin
    // check keeps the main frame home. A path of our own origin still navigates.
    for (const char* target : {"quillmere://elsewhere/", "https://example.com/"}) {
        SCOPED_TRACE(target);
        load("/");
        // The script returns right after asking for the navigation; the wait in the next line
        // gives a navigation that was wrongly allowed time to happen.
        run(std::string("location.href = '") + target + "'; return 0;");
        run("await new Promise(r => setTimeout(r, 300)); return 0;");
        EXPECT_EQ(run("return location.href;"), "\"quillmere://localhost/\"");
    }
    load("/");
    run("location.href = '/designs/7'; return 0;");
    std::string href;
    // Asks up to 200 times and leaves early once the new address shows. run() would count a
    // failure in mid-navigation against the test, so the window is asked directly.
    for (int i = 0; i < 200 && href != "\"quillmere://localhost/designs/7\""; ++i) {
        // The old page's context goes away mid-navigation; such a failure just means "retry".
        href = window_->run_script("return location.href;", 500).value_or("");
        if (href != "\"quillmere://localhost/designs/7\"") g_usleep(20'000);
    }
    EXPECT_EQ(href, "\"quillmere://localhost/designs/7\"");
}

TEST_F(PageWindowTest, CommandsAnswerJsonBytesAndFailures) {
    load("/");
    // The page's own JSON.stringify keeps the key order the command answered with.
    EXPECT_EQ(run("return JSON.stringify(await __quillmereShell.invoke('echo',"
                  " {a: [1, 'two'], b: null}));"),
              "\"{\\\"a\\\":[1,\\\"two\\\"],\\\"b\\\":null}\"");
    EXPECT_EQ(run("return await __quillmereShell.invoke('later');"), "\"from a worker\"");
    // The promise is rejected with the plain message and not with an Error object, so the caught
    // value compares as a string.
    EXPECT_EQ(run("try { await __quillmereShell.invoke('fails'); return 'answered'; }"
                  " catch (e) { return e; }"),
              "\"That design is gone.\"");
    // A command that never answers must still settle the page's promise, or the page would wait
    // for ever.
    EXPECT_EQ(run("try { await __quillmereShell.invoke('forgets'); return 'answered'; }"
                  " catch (e) { return e; }"),
              "\"The command ended without an answer.\"");
    EXPECT_EQ(run("try { await __quillmereShell.invoke('no_such'); } catch (e) { return e; }"),
              "\"Command no_such not found\"");
}

TEST_F(PageWindowTest, RawAnswersAndUploadsWithHeaders) {
    load("/");
    // The byte at index i is expected to be the low eight bits of i * 7: index 1 gives 7, index
    // 12345 gives 86415 & 255 = 143 and the last one gives 57. Checking the far end shows that the
    // long answer arrives whole and in order.
    EXPECT_EQ(run("const b = new Uint8Array(await __quillmereShell.invoke('big'));"
                  "return [b.length, b[0], b[1], b[12345], b[b.length - 1]];"),
              fmt_list({big_answer, 0, 7, (12345 * 7) & 0xff, ((big_answer - 1) * 7) & 0xff}));
    // The bytes add up to 256, one more than a single byte can hold, and 250 would not survive
    // being treated as text.
    EXPECT_EQ(run("const body = new Uint8Array([1, 2, 3, 250]);"
                  "const r = await __quillmereShell.invoke('upload', body,"
                  " {headers: {'X-File-Name': 'bracket.stl'}});"
                  "return [r.raw, r.size, r.sum, r.name, r.key];"),
              "[true,4,256,\"bracket.stl\",false]");
    // A body up to the cap is read whole; one byte more is refused before it is buffered.
    const std::string upload = "try { const r = await __quillmereShell.invoke('upload',"
                               " new Uint8Array(SIZE)); return r.size; } catch (e) { return e; }";
    // Works on a copy of the script, so each call finds the placeholder again.
    auto sized = [&](std::size_t size) {
        std::string script = upload;
        script.replace(script.find("SIZE"), 4, std::to_string(size));
        return run(script);
    };
    // 300000 bytes are read and 300001 are refused, so the cap itself still counts as allowed.
    EXPECT_EQ(sized(upload_cap), std::to_string(upload_cap));
    EXPECT_EQ(sized(upload_cap + 1), "\"That upload is too large.\"");
}

TEST_F(PageWindowTest, TheGateRefusesUngrantedOperationsAndIgnoresWrongKeys) {
    load("/");
    EXPECT_EQ(run("try { await __quillmereShell.invoke('plugin:event|emit', {}); }"
                  " catch (e) { return e; }"),
              "\"Command plugin:event|emit not allowed by ACL\"");
    // A wrong key gets silence and not an error, so the request neither succeeds nor fails. The
    // race with a one second timer turns that silence into a result that can be compared.
    EXPECT_EQ(
        run("const r = fetch('ipc://localhost/echo', {method: 'POST',"
            " headers: {'Content-Type': 'application/json', 'Quillmere-Key': 'guess'},"
            " body: '{}'}).then(() => 'answered', () => 'failed');"
            "return await Promise.race([r, new Promise(ok => setTimeout(() => ok('no answer'),"
            " 1000))]);"),
        "\"no answer\"");
    EXPECT_EQ(run("return await __quillmereShell.window.setTheme('dark');"), "null");
    EXPECT_EQ(run("return await __quillmereShell.window.theme();"), "\"dark\"");
    // Null gives up the override, and the window falls back to the desktop's theme, which is light
    // here. It also leaves the shared window as it was found.
    EXPECT_EQ(run("return await __quillmereShell.window.setTheme(null);"), "null");
    EXPECT_EQ(run("return await __quillmereShell.window.theme();"), "\"light\"");
}

TEST_F(PageWindowTest, ThePagesColourSchemeFollowsTheWindowTheme) {
    load("/");
    // The colour scheme follows the window theme with a delay, so the script asks up to 100 times,
    // 20 ms apart. It returns the wanted value on a match and the opposite when time runs out.
    const char* poll =
        "for (let i = 0; i < 100; i++) {"
        "  if (matchMedia('(prefers-color-scheme: dark)').matches === WANT) return WANT;"
        "  await new Promise(r => setTimeout(r, 20));"
        "} return !WANT;";
    auto wait_for = [&](bool dark) {
        std::string body = poll;
        // Replaces all three placeholders. Searching from the start again comes to an end because
        // neither "true" nor "false" contains the placeholder.
        for (auto at = body.find("WANT"); at != std::string::npos; at = body.find("WANT"))
            body.replace(at, 4, dark ? "true" : "false");
        return run(body);
    };
    run("return await __quillmereShell.window.setTheme('dark');");
    EXPECT_EQ(wait_for(true), "true");
    run("return await __quillmereShell.window.setTheme(null);");
    EXPECT_EQ(wait_for(false), "false");
}

// A drag from another window of the process stands for another program: its source is not
// the view. The pointer is moved by warping it; the source's context drops or gives up.
struct ForeignDrag {
    GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GdkDragContext* context = nullptr;
    int tx = 0, ty = 0;  // the page window's origin on the screen

    // Runs the main loop for about the given time, as events reach neither window otherwise. The
    // clock counts microseconds, hence the factor of 1000, and iterations do not block, so the
    // deadline is kept even when nothing happens.
    static void settle(int ms) {
        gint64 end = g_get_monotonic_time() + ms * 1000;
        while (g_get_monotonic_time() < end) {
            while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
            g_usleep(5000);
        }
    }

    // The order matters: the source has to be on the screen before a drag can start from it, and
    // the page window's origin must be known before the first move.
    ForeignDrag() {
        GtkWidget* button = gtk_button_new_with_label("drag me");
        gtk_container_add(GTK_CONTAINER(source), button);
        gtk_window_move(GTK_WINDOW(source), 0, 0);
        gtk_widget_show_all(source);
        using DataGet = void (*)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint);
        // Going through the typed pointer makes the compiler check the lambda against the signal's
        // signature; the cast in G_CALLBACK would accept anything.
        DataGet give_files = [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint) {
            // The array must end with a null pointer, which is how GTK finds its length.
            gchar* uris[] = {const_cast<gchar*>("file:///tmp/a%20b.stl"),
                             const_cast<gchar*>("file:///tmp/caf%E9.stl"),  // Latin-1, not UTF-8
                             const_cast<gchar*>("https://example.com/not-a-file"),
                             const_cast<gchar*>("file:///tmp/c.svg"), nullptr};
            gtk_selection_data_set_uris(data, uris);
        };
        g_signal_connect(button, "drag-data-get", G_CALLBACK(give_files), nullptr);
        settle(300);
        GList* toplevels = gtk_window_list_toplevels();
        // Takes any visible top-level window other than the source as the page window, so no
        // dialog may be open when a drag is created.
        for (GList* t = toplevels; t; t = t->next)
            if (t->data != source && gtk_widget_get_visible(GTK_WIDGET(t->data)))
                gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(t->data)), &tx, &ty);
        // Frees the list alone; the windows in it belong to GTK.
        g_list_free(toplevels);
        GtkTargetEntry entry{const_cast<gchar*>("text/uri-list"), 0, 0};
        GtkTargetList* targets = gtk_target_list_new(&entry, 1);
        // The drag is started by the program, so there is no event to pass and no starting
        // position.
        context =
            gtk_drag_begin_with_coordinates(button, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
        gtk_target_list_unref(targets);
        settle(200);
    }
    ~ForeignDrag() { gtk_widget_destroy(source); }

    // Moves the pointer to (x, y) of the page window (negative: off it).
    void move(int x, int y) {
        GdkDevice* pointer =
            gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        // The place for negative values is on the screen but clear of the page window, which ends
        // at 315 + 1290 = 1605 across and 120 + 840 = 960 down.
        gdk_device_warp(pointer, gdk_screen_get_default(), x < 0 ? 1900 : tx + x,
                        y < 0 ? 1060 : ty + y);
        // The move has to be delivered to the page before the next step, or two moves could melt
        // into one.
        settle(300);
    }
};

constexpr std::string_view record_drops =
    "window.__drops = []; await __quillmereShell.window.onDragDrop((e) => window.__drops.push(e));"
    " return null;";

// One drag only: after a drop made by the source's context GTK's own drag bookkeeping stays
// behind, and no later drag starts in this process.
TEST_F(PageWindowTest, FilesDraggedInFromOutsideReachThePageWithPathsAndPositions) {
    load("/");
    run(record_drops);
    {
        // The block ends the drag and destroys its source window before the page is asked for the
        // result.
        ForeignDrag drag;
        ASSERT_NE(drag.context, nullptr);
        drag.move(100, 120);
        drag.move(-1, -1);  // away: a leave
        drag.move(120, 130);
        // The last place before the drop, and so the position the drop event must report.
        drag.move(140, 150);
        gdk_drag_drop(drag.context, GDK_CURRENT_TIME);
        ForeignDrag::settle(500);
    }
    // Only local files are named, a name that is not UTF-8 by its URI; a leave is not told
    // when a drop follows it.
    EXPECT_EQ(
        run("const kinds = window.__drops.map((e) => e.type).filter((t) => t !== 'over');"
            "const drop = window.__drops.find((e) => e.type === 'drop');"
            "return [kinds, window.__drops.some((e) => e.type === 'over'), drop && drop.paths,"
            " drop && [drop.position.x, drop.position.y]];"),
        R"([["enter","leave","enter","drop"],true,["/tmp/a b.stl","file:///tmp/caf%E9.stl","/tmp/c.svg"],[140,150]])");
}

// The dialog the window shows; answered by the test as a user would.
GtkWidget* open_file_dialog() {
    // Stays null if no dialog shows up within 200 rounds of at least 10 ms, so callers must check
    // the result. The main loop runs in each round, because the dialog is opened from there.
    GtkWidget* found = nullptr;
    for (int i = 0; i < 200 && !found; ++i) {
        ForeignDrag::settle(10);
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* t = toplevels; t; t = t->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data)))
                found = GTK_WIDGET(t->data);
        g_list_free(toplevels);
    }
    return found;
}

TEST_F(PageWindowTest, FileDialogsBelongToTheWindowAndAnswerTheChoice) {
    load("/");
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / "dialog-files";
    fs::create_directories(folder);
    for (const char* name : {"a.stl", "b.stl"})
        std::fclose(std::fopen((folder / name).c_str(), "w"));
    // The outer optional tells whether the callback ran and the inner one whether the user chose
    // something, so a cancelled dialog differs from one that never answered.
    std::optional<std::optional<std::vector<std::string>>> answer;
    auto done = [&](std::optional<std::vector<std::string>> chosen) { answer = std::move(chosen); };

    // Opening files (several allowed); the dialog is modal to the page window.
    std::thread([&] {
        // Called from another thread to show that this is allowed. The main loop stands still
        // until the join returns, so choose_files must hand the work over and not wait for the
        // dialog.
        window_->choose_files({.title = "Import a model",
                               .multiple = true,
                               .filters = {{"Models", {"*.stl", "*.3mf"}}}},
                              done);
    }).join();
    GtkWidget* dialog = open_file_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Import a model");
    GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
    ASSERT_NE(parent, nullptr);
    EXPECT_STREQ(gtk_window_get_title(parent), "Quillmere");
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog)));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_OPEN);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
    // The chooser reads the folder while the main loop runs, so it gets time before a file in it
    // is selected, and again before the choice is accepted.
    ForeignDrag::settle(200);
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), (folder / "b.stl").c_str());
    ForeignDrag::settle(200);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The main loop is not run in between, so the callback must have been called during the
    // response itself.
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, std::vector<std::string>{(folder / "b.stl").string()});

    // Closed without a choice: none.
    answer.reset();
    window_->choose_files(
        {.title = "Save the model", .save = true, .suggested_name = "Bracket.stl"}, done);
    dialog = open_file_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SAVE);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
}

TEST_F(PageWindowTest, EventsArriveInOrderWithTheirPayloads) {
    load("/");
    run("window.got = []; await __quillmereShell.listen('model-progress',"
        " p => window.got.push(p)); return 0;");
    // The payload holds a closing script tag and both kinds of quotes, which would break it if it
    // were pasted into a script without escaping.
    window_->emit("model-progress", "{\"step\":1,\"text\":\"</script>'\\\"\"}");
    // Sent from another thread and joined at once, so the order of the three events is still
    // fixed.
    std::thread([] { window_->emit("model-progress", "{\"step\":2}"); }).join();
    // Nobody listens for this name; if it reached the listener, the count below would pass 2.
    window_->emit("other", "3");
    std::string got;
    // Events arrive some time after emit returns, so the page is asked until both are there or 200
    // tries are used up.
    for (int i = 0; i < 200 && got != "2"; ++i) {
        got = run("return window.got.length;");
        if (got != "2") g_usleep(10'000);
    }
    // The second payload has no text, so null is expected in its place.
    EXPECT_EQ(run("return window.got.map(p => [p.step, p.text ?? null]);"),
              "[[1,\"</script>'\\\"\"],[2,null]]");
}

}  // namespace
}  // namespace tl::platform::shell

namespace tl::platform::shell {
namespace {

// Lets the main loop handle what is pending, for about `ms`.
void pump(int ms) {
    // The steady clock keeps the waiting time right even when the system time is changed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class PageCrashTest : public PageWindowTest {
  protected:
    // Returns the ids of the processes it crashed; the tests take an empty set as a sign that none
    // was found. The main loop is handed in as a callback so that it can keep turning meanwhile.
    static std::set<int> crash_page() {
        return qm::testing::crash_web_processes([] { pump(100); });
    }
    // Whether the page is back, loaded again in a process other than the `killed` ones and
    // marked as reloaded, before `wait_ms` passes.
    bool page_back(const std::set<int>& killed) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        // Also ends once the window has given up reloading, since the page will not come back
        // after that.
        while (std::chrono::steady_clock::now() < end && !window_->reloading_stopped()) {
            pump(100);
            const std::set<int> now = qm::testing::web_processes();
            // Goes on waiting while no process runs or all of them are old ones. With 10 killed, a
            // list of 10 alone is not enough, but 10 and 12 is.
            if (std::none_of(now.begin(), now.end(), [&](int p) { return !killed.count(p); })) continue;
            // A short wait on purpose, so that the conditions of the loop are looked at again
            // about every second.
            if (!window_->wait_loaded(1000)) continue;
            auto search = window_->run_script("return location.search;", 5000);
            // The mark in the address sets a reload after a crash apart from the first load, which
            // has no query. A script that fails here just leads to another round.
            if (search && *search == "\"?reloaded=1\"") return true;
        }
        return false;
    }
};

TEST_F(PageCrashTest, APageWhoseProcessCrashesIsLoadedAgainAndToldSo) {
    load("/");
    // Leaves a mark in the old page's global object, which must be gone once a new page has been
    // loaded.
    run("window.before = 1; return null;");
    const std::set<int> killed = crash_page();
    ASSERT_FALSE(killed.empty()) << "no web process found";
    ASSERT_TRUE(page_back(killed));
    EXPECT_FALSE(window_->reloading_stopped());
    // A new page: nothing of the old one's scripts, the same entry and origin.
    EXPECT_EQ(run("return window.before === undefined;"), "true");
    EXPECT_EQ(run("return document.title;"), "\"Probe\"");
    EXPECT_EQ(run("return location.origin;"), "\"quillmere://localhost\"");
}

TEST_F(PageCrashTest, APageThatCrashesAfterEachReloadIsNotLoadedForEver) {
    load("/");
    int crashes = 0;
    // The limit of six ends the loop even if the window went on reloading for ever.
    while (!window_->reloading_stopped() && crashes < 6) {
        const std::set<int> killed = crash_page();
        ASSERT_FALSE(killed.empty()) << "no web process found after " << crashes << " crashes";
        ++crashes;
        // Either the window gave up or the time ran out; the check after the loop tells the two
        // apart.
        if (!page_back(killed)) break;
    }
    EXPECT_TRUE(window_->reloading_stopped()) << crashes << " crashes";
    // The window must stop by the fourth crash at the latest; the exact number is left open.
    EXPECT_LE(crashes, 4);
}

}  // namespace
}  // namespace tl::platform::shell

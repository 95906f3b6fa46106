// The desktop stand-ins against real services on a session bus of the test's own
// (tests/with_session.sh): gnome-keyring-daemon for the credentials, read back independently
// with secret-tool; a fake portal and a fake file manager served from this process on a
// connection of their own; a recording program as the default handler of links and folders.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/credentials.hpp"
#include "platform/desktop.hpp"

namespace tl::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// GTEST_SKIP returns from this helper only, so a caller's remaining statements still run. Called
// from SetUp, it keeps the test body from starting.
void skip_without_session() {
    if (const char* why = std::getenv("QM_SESSION_UNAVAILABLE"))
        GTEST_SKIP() << "desktop session unavailable: " << why;
}

// A status of -1 means that the command couldn't be started or didn't exit normally, for instance
// because a signal ended it.
struct Run {
    int status = -1;
    std::string output;
};

// Runs a command line made of fixed, test-made words.
Run run(const std::string& command) {
    Run r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 512> buf;
    while (std::fgets(buf.data(), buf.size(), pipe)) r.output += buf.data();
    // pclose waits for the command to end, so it comes after the loop has drained the output. Only
    // standard output is captured unless the command line redirects the rest.
    int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// ---- credentials ---------------------------------------------------------------------------

class Keyring : public ::testing::Test {
  protected:
    void SetUp() override { skip_without_session(); }
    // Each test gets its own store object, but they all talk to the same keyring, where entries
    // outlast a test.
    CredentialStore store_{std::make_shared<SecretServiceVault>()};
};

TEST_F(Keyring, PutIsReadBackByUsAndBySecretTool) {
    auto value = json::Value::object();
    value.add("apiKey", "sk-live-123");
    ASSERT_TRUE(store_.put("Vintrel/BYOK/work", "work", value).has_value());
    // The result has two layers: the outer one says whether the read worked, the inner one whether
    // an entry exists. Hence the two assertions before `**got`.
    auto got = store_.get("Vintrel/BYOK/work");
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, value);
    EXPECT_EQ(*store_.user_name("Vintrel/BYOK/work").value(), "work");
    auto tool = run("secret-tool lookup target 'Vintrel/BYOK/work'");
    EXPECT_EQ(tool.status, 0);
    // Pins the stored form as well: the secret is the compact JSON text of the value, with no
    // spaces added.
    EXPECT_EQ(tool.output, "{\"apiKey\":\"sk-live-123\"}");
}

// The user name is not part of an entry's identity. Putting the same target under uid-2 has to
// replace the uid-1 entry, not add a second one beside it.
TEST_F(Keyring, SecondPutWithAnotherUserLeavesOneEntry) {
    ASSERT_TRUE(store_.put("Vintrel/Account", "uid-1", json::Value("first")).has_value());
    ASSERT_TRUE(store_.put("Vintrel/Account", "uid-2", json::Value("second")).has_value());
    EXPECT_EQ(**store_.get("Vintrel/Account"), json::Value("second"));
    EXPECT_EQ(*store_.user_name("Vintrel/Account").value(), "uid-2");
    // Both output streams are merged so that the attribute lines are counted whichever one they
    // are printed to. Each listed item shows its target once, so the count of that text is the
    // count of items.
    auto listed = run("secret-tool search --all target 'Vintrel/Account' 2>&1");
    std::size_t items = 0;
    // `++at` steps past the start of the last match; without it, find would return the same
    // position forever.
    for (std::size_t at = 0; (at = listed.output.find("attribute.target", at)) != std::string::npos;
         ++at)
        ++items;
    EXPECT_EQ(items, 1u) << listed.output;
}

TEST_F(Keyring, RemoveDeletesAndMissingIsNotAnError) {
    ASSERT_TRUE(store_.put("Vintrel/BYOK/old", "old", json::Value("k")).has_value());
    ASSERT_TRUE(store_.remove("Vintrel/BYOK/old").has_value());
    // The outer layer must hold a value here: a missing entry is a successful read that found
    // nothing.
    EXPECT_FALSE(store_.get("Vintrel/BYOK/old")->has_value());
    EXPECT_NE(run("secret-tool lookup target 'Vintrel/BYOK/old'").status, 0);
    EXPECT_TRUE(store_.remove("Vintrel/BYOK/never").has_value());
    EXPECT_FALSE(store_.user_name("Vintrel/BYOK/never")->has_value());
}

TEST_F(Keyring, EntryWrittenBySecretToolIsRead) {
    // The schema and both attributes have to match what the store looks for, or the entry would
    // count as foreign. printf ends the text with a newline, and the entry must still read as
    // JSON.
    auto stored =
        run("printf '%s\\n' '{\"apiKey\":\"from-tool\"}' | secret-tool store --label=t "
            "xdg:schema com.quillmere.desktop.Credential target Vintrel/BYOK/tool user tool");
    ASSERT_EQ(stored.status, 0) << stored.output;
    auto got = store_.get("Vintrel/BYOK/tool");
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ((**got).find("apiKey")->as_string(), "from-tool");
}

TEST_F(Keyring, OtherApplicationsItemsWithATargetAreNotOurs) {
    // This item has a target but is stored without naming the application's schema. The store must
    // report it as absent, not as a failure and not as its own.
    ASSERT_EQ(run("printf x | secret-tool store --label=t target Vintrel/Foreign").status, 0);
    auto got = store_.get("Vintrel/Foreign");
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_FALSE(got->has_value());
}

// A target cut at a NUL would name another entry; such names are refused, not shortened.
TEST_F(Keyring, TargetWithANulIsRefusedNotCut) {
    ASSERT_TRUE(store_.put("Vintrel/BYOK/a", "a", json::Value("kept")).has_value());
    using namespace std::string_view_literals;
    // The `sv` suffix keeps all 16 characters, including the NUL and the `b`. As a plain C string
    // the name would end after 14 and be the target stored just above.
    auto removed = store_.remove("Vintrel/BYOK/a\0b"sv);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(),
              "Quillmere couldn't remove \"Vintrel/BYOK/a\0b\" from the keyring: the name "
              "holds characters the keyring can't keep"sv);
    // The entry with the shortened name must survive, which shows that the refusal came before
    // anything was deleted.
    EXPECT_TRUE(store_.get("Vintrel/BYOK/a")->has_value());
}

// A locked keyring is a failed read, at once: nothing asks the user to unlock it.
TEST_F(Keyring, LockedKeyringFailsWithoutPrompting) {
    // The entry has to be written while the keyring is still open. Nothing here unlocks the
    // collections again, so this test stands after the other keyring tests.
    ASSERT_TRUE(store_.put("Vintrel/Account", "uid", json::Value("token")).has_value());
    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr);
    GList* collections = secret_service_get_collections(service);
    // The call returns how many collections it locked. At least one is needed, or the failures
    // expected below would have no cause.
    ASSERT_GE(secret_service_lock_sync(service, collections, nullptr, nullptr, &error), 1);
    // The list and the reference on each collection belong to the caller, so both are released
    // here.
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);

    // The clock covers both the read and the write. An unlock prompt would have nobody to answer
    // it, so a call that waited for one would overrun the five seconds checked at the end.
    auto start = std::chrono::steady_clock::now();
    auto got = store_.get("Vintrel/Account");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(),
              "Quillmere couldn't read \"Vintrel/Account\" from the keyring: the keyring that "
              "holds it is locked");
    // Writing fails with a different sentence from reading: a new entry has no item to be locked,
    // so the message names the default keyring instead.
    auto put = store_.put("Vintrel/BYOK/new", "new", json::Value("k"));
    ASSERT_FALSE(put.has_value());
    EXPECT_EQ(put.error(),
              "Quillmere couldn't keep \"Vintrel/BYOK/new\" in the keyring: the default "
              "keyring is locked");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// ---- fake portal and file manager -----------------------------------------------------------

// D-Bus services served from a thread of this process on a connection of their own.
class FakeDesktop {
  public:
    struct Options {
        bool portal = true;
        bool read_one = true;  // older portals have only Read
        bool file_manager = true;
    };
    explicit FakeDesktop(Options options) : options_(options) {
        // The thread starts in the constructor's body, not in the initializer list, because
        // thread_ is declared before the mutex and the condition variable that serve() uses. The
        // wait below then holds the test back until the requested services are set up.
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        ready_cv_.wait(lock, [&] { return ready_; });
    }
    ~FakeDesktop() {
        g_main_loop_quit(loop_);
        thread_.join();
    }

    // Called from the test's thread while the service thread may be answering a read, which is why
    // scheme_ is atomic.
    void set_color_scheme(std::uint32_t value) { scheme_ = value; }
    // Emits the portal's change signal from the portal's own connection.
    void emit_change(std::uint32_t value) {
        // The value is stored before the signal goes out, so a listener that reads the setting in
        // response gets the new one.
        scheme_ = value;
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                    "color-scheme", g_variant_new_uint32(value)),
                                      nullptr);
        // Blocks until the signal has been written to the bus connection; emitting alone only
        // queues it.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }
    // Returns a copy made under the lock, since the service thread appends to the list.
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    // The order of the interfaces matters: serve() picks the portal as interfaces[0] and the file
    // manager as interfaces[1].
    static constexpr const char* xml = R"(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

    // Handles the calls for both fake objects, on the service thread. They share one table of
    // callbacks, so the interface name tells them apart.
    static void call(GDBusConnection*, const char*, const char*, const char* interface,
                     const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                     gpointer self_ptr) {
        auto* self = static_cast<FakeDesktop*>(self_ptr);
        std::string m = method;
        if (std::string(interface) == "org.freedesktop.FileManager1") {
            GVariantIter* iter = nullptr;
            const char* startup = nullptr;
            // `as` yields an iterator that must be freed, while `&s` borrows text owned by
            // `params`. The URIs are therefore copied into shown_ before the call is finished.
            g_variant_get(params, "(as&s)", &iter, &startup);
            const char* uri = nullptr;
            {
                std::lock_guard lock(self->mutex_);
                while (g_variant_iter_next(iter, "&s", &uri)) self->shown_.push_back(uri);
            }
            g_variant_iter_free(iter);
            // The reply goes out after the URIs are recorded, so a caller that has waited for it
            // can check shown() at once.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        // Imitates an older portal by refusing the newer method, which forces the client to fall
        // back to Read.
        if (m == "ReadOne" && !self->options_.read_one) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownMethod", "No such method");
            return;
        }
        GVariant* value = g_variant_new_uint32(self->scheme_.load());
        // Read wraps its answer in one more variant than ReadOne. For scheme 1, ReadOne returns a
        // variant holding 1, and Read returns a variant holding a variant holding 1. The namespace
        // and key asked for are not looked at.
        if (m == "Read") value = g_variant_new_variant(value);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    }

    void own(const char* name) {
        // A blocking call to the bus itself: the request has been answered or has failed by the
        // time this returns, and so before serve() reports ready.
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }

    void serve() {
        GMainContext* context = g_main_context_new();
        // GDBus delivers method calls in the context that was the thread's default when the object
        // was registered. The push must come before the registrations, or the calls would go to a
        // context that this thread's loop doesn't run.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // A private connection, not the process-wide shared one, gives the fake a bus name of its
        // own. Clients under test then see it as a separate peer.
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
        // Each object is registered before its name is requested, so whoever finds the name on the
        // bus also finds the object behind it.
        if (options_.portal) {
            g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
            own("org.freedesktop.portal.Desktop");
        }
        if (options_.file_manager) {
            g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                              info->interfaces[1], &vtable, this, nullptr, nullptr);
            own("org.freedesktop.FileManager1");
        }
        {
            // Taking the mutex also publishes loop_ and connection_ to the constructing thread,
            // which later uses them without a lock.
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        ready_cv_.notify_all();
        g_main_loop_run(loop_);
        g_dbus_node_info_unref(info);
        // Closing the connection makes the bus release the names it owned, so later tests don't
        // find this fake still in place.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Set before the thread starts and only read afterwards, so it needs no lock.
    Options options_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_cv_;
    bool ready_ = false;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::atomic<std::uint32_t> scheme_{0};
    // Guarded by mutex_: filled by the service thread, read by the test.
    std::vector<std::string> shown_;
};

// Runs the calling thread's default main context until `done` or the time is up.
template <class F>
bool pump_until(F done, std::chrono::milliseconds limit = 5000ms) {
    // The condition is tested before the deadline, so one that already holds succeeds without
    // running the loop. A condition that is always false turns this into a fixed wait, which the
    // tests use to show that nothing arrives.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // FALSE makes the iteration return when no event is pending; a blocking one could sleep
        // past the deadline.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        skip_without_session();
        // The log is shared by all tests, so each starts by deleting it and then sees only the
        // addresses it opened itself.
        if (const char* log = std::getenv("QM_OPENED_LOG")) std::remove(log);
    }
};

// One portal answer and the scheme it must map to. With `read_one` false the same value has to be
// fetched through Read.
struct SchemeCase {
    const char* what;
    std::uint32_t value;
    bool read_one;
    ColorScheme expected;
};

// GoogleTest finds this overload by the argument's type and prints the case's description instead
// of its raw bytes.
void PrintTo(const SchemeCase& c, std::ostream* os) {
    *os << c.what;
}

class PortalScheme : public ::testing::TestWithParam<SchemeCase> {
  protected:
    void SetUp() override { skip_without_session(); }
};

TEST_P(PortalScheme, ReadsThePortalsColorScheme) {
    FakeDesktop fake({.portal = true, .read_one = GetParam().read_one, .file_manager = false});
    fake.set_color_scheme(GetParam().value);
    // The fake answers on its own thread, so a call that blocks this one can still get its reply.
    EXPECT_EQ(PortalColorScheme().current(), GetParam().expected);
}

// The value 7 stands for a number the client doesn't know, which must count as no preference. The
// last case repeats value 1 with ReadOne refused, so the result depends on unwrapping Read's extra
// variant.
INSTANTIATE_TEST_SUITE_P(
    Values, PortalScheme,
    ::testing::Values(SchemeCase{"prefers dark", 1, true, ColorScheme::PreferDark},
                      SchemeCase{"prefers light", 2, true, ColorScheme::PreferLight},
                      SchemeCase{"no preference", 0, true, ColorScheme::NoPreference},
                      SchemeCase{"unknown value", 7, true, ColorScheme::NoPreference},
                      SchemeCase{"older portal with Read only", 1, false,
                                 ColorScheme::PreferDark}));

// No fake is running, so nothing can answer the read; the result is the neutral value and not an
// error.
TEST_F(Desktop, NoPortalMeansNoPreference) {
    EXPECT_EQ(PortalColorScheme().current(), ColorScheme::NoPreference);
}

TEST_F(Desktop, WatchHearsThePortalsChangeSignal) {
    FakeDesktop fake({.portal = true, .read_one = true, .file_manager = false});
    std::vector<ColorScheme> heard;
    PortalColorScheme source;
    auto watch = source.watch([&](ColorScheme s) { heard.push_back(s); });
    // Let the subscription reach the bus before the signal is sent.
    EXPECT_EQ(source.current(), ColorScheme::NoPreference);
    fake.emit_change(1);
    ASSERT_TRUE(pump_until([&] { return heard.size() == 1; }));
    EXPECT_EQ(heard[0], ColorScheme::PreferDark);
    // Dropping the watch must end the delivery. The second signal is still sent, and 200 ms of
    // running the loop gives it time to arrive if the subscription were alive.
    watch.reset();
    fake.emit_change(2);
    pump_until([] { return false; }, 200ms);
    EXPECT_EQ(heard.size(), 1u);
}

// Anyone on the bus can send a signal that looks like the portal's; only the portal counts.
TEST_F(Desktop, ChangeSignalFromAnotherSenderIsIgnored) {
    FakeDesktop fake({.portal = true, .read_one = true, .file_manager = false});
    std::vector<ColorScheme> heard;
    PortalColorScheme source;
    auto watch = source.watch([&](ColorScheme s) { heard.push_back(s); });
    (void)source.current();
    // A second connection has a different unique name on the bus. Its signal copies the real one's
    // path, interface, name and arguments, so the sender is all that differs.
    GDBusConnection* impostor = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(impostor, nullptr);
    g_dbus_connection_emit_signal(impostor, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(1)),
                                  nullptr);
    g_dbus_connection_flush_sync(impostor, nullptr, nullptr);
    pump_until([] { return false; }, 300ms);
    EXPECT_TRUE(heard.empty());
    // The genuine signal proves that the subscription was working during the silence before.
    // Comparing the whole list also shows that the impostor's dark value didn't arrive late.
    fake.emit_change(2);
    ASSERT_TRUE(pump_until([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<ColorScheme>{ColorScheme::PreferLight});
    g_object_unref(impostor);
}

// The handler writes the log from another process, so the file is reread until it has enough lines
// or five seconds pass. On timeout the lines found so far are returned, and the caller's
// comparison shows what is missing. With 0 it returns after a single read.
std::vector<std::string> opened(std::size_t at_least) {
    const char* log = std::getenv("QM_OPENED_LOG");
    std::vector<std::string> lines;
    auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        lines.clear();
        std::ifstream in(log ? log : "");
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        if (lines.size() >= at_least) break;
        std::this_thread::sleep_for(10ms);
    }
    return lines;
}

std::string uri_of(const fs::path& path) {
    // GIO does the percent-escaping, so a folder called "my designs" becomes "my%20designs" in the
    // result. Both the file object and the text are owned here and released after the copy.
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string text = uri;
    g_free(uri);
    g_object_unref(file);
    return text;
}

TEST_F(Desktop, RevealAsksTheFileManagerToShowTheFile) {
    FakeDesktop fake({.portal = false, .read_one = true, .file_manager = true});
    fs::path file = fs::path(std::getenv("HOME")) / "my designs" / "project.json";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "{}";
    ASSERT_TRUE(GioOpener().reveal(file).has_value());
    EXPECT_EQ(fake.shown(), std::vector<std::string>{uri_of(file)});
    // The file manager took the request, so the folder must not have been opened as well.
    EXPECT_TRUE(opened(0).empty());
}

TEST_F(Desktop, RevealWithoutAFileManagerOpensTheFolder) {
    // The name holds a space, a semicolon and a tilde, which a shell would act on. Only the parent
    // folder may reach the handler, as one unbroken line.
    fs::path file = fs::path(std::getenv("HOME")) / "exports" / "box; rm -rf ~.stl";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "solid";
    auto revealed = GioOpener().reveal(file);
    ASSERT_TRUE(revealed.has_value()) << revealed.error();
    // GIO hands a local folder to the handler as its path.
    EXPECT_EQ(opened(1), std::vector<std::string>{file.parent_path().string()});
}

// The address reaches the handler as one argument, whatever it holds.
TEST_F(Desktop, LinkReachesTheDefaultHandlerAsOneArgument) {
    // Holds command substitutions, separators and an escaped space. The log must show them
    // unchanged, neither expanded nor split nor decoded.
    std::string link = "https://example.com/a?q=$(id)&x=`id`;y|z%20w";
    ASSERT_TRUE(GioOpener().open_uri(link).has_value());
    EXPECT_EQ(opened(1), std::vector<std::string>{link});
}

TEST_F(Desktop, SchemeWithoutAHandlerFailsWithTheDesktopsText) {
    auto result = GioOpener().open_uri("tel:+15551234567");
    ASSERT_FALSE(result.has_value());
    // The wording isn't pinned, only that the failure carries some text to show.
    EXPECT_FALSE(result.error().empty());
}

}  // namespace
}  // namespace tl::platform

// Shows files through a real session bus of the test's own (a private dbus-daemon) with a small
// fake file manager on it, and through a stand-in folder opener registered as the desktop's
// default handler for folders, so both ways out are seen from the other side.
#include "platform/file_manager.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Going through char8_t makes the path read the bytes as UTF-8, whatever the locale.
fs::path u8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the contents are in the file when
  // the function returns.
  std::ofstream(path, std::ios::binary) << contents;
}

// The local path an address names, decoded by GLib, or "" when it is no file address.
std::string pathOfUri(const std::string& uri) {
  gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

// What a folder opener was handed: GIO gives a local folder as a path or as a file address.
std::string openedPath(const std::string& argument) {
  return argument.starts_with("file:") ? pathOfUri(argument) : argument;
}

// The private bus and the desktop's settings, for the whole binary: GIO reads its application
// folders once per process.
class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const fs::path home = xdg.path();
    // The opener gets the record path as its first argument and, in place of %u, the folder to
    // open. It leaves its evidence in that record, which folderOpened() reads.
    writeFile(home / "data" / "applications" / "zvr-open-folder.desktop",
              "[Desktop Entry]\nType=Application\nName=Open folder\nExec=" FOLDER_OPENER_STUB " " +
                  recordPath().string() + " %u\nMimeType=inode/directory;\n");
    writeFile(home / "config" / "mimeapps.list", "[Default Applications]\ninode/directory=zvr-open-folder.desktop\n");
    fs::create_directories(home / "none");
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (home / "none").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home / "none").c_str(), 1);
    // A desktop name would let GIO prefer that desktop's own list of default applications over the
    // one written above.
    unsetenv("XDG_CURRENT_DESKTOP");

    gchar* daemon = g_find_program_in_path("dbus-daemon");
    // When this fails, SetUp() returns with bus still null, which TearDown() allows for.
    ASSERT_NE(daemon, nullptr) << "dbus-daemon is needed (Debian package dbus-daemon)";
    g_free(daemon);
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);  // sets DBUS_SESSION_BUS_ADDRESS for this process
  }
  void TearDown() override {
    if (bus) {
      g_test_dbus_down(bus);
      g_object_unref(bus);
    }
  }
  static fs::path recordPath() { return xdg.path() / "opened.txt"; }

  // Static, so that recordPath() can be used by tests that hold no pointer to the environment.
  static inline velmora::testing::TempDir xdg;
  GTestDBus* bus = nullptr;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership and
// deletes the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// What the stand-in folder opener was asked to open, once it has been (it runs on its own).
std::optional<std::string> folderOpened() {
  const fs::path record = DesktopEnvironment::recordPath();
  // Polls for up to 400 × 50 ms = 20 s, and returns as soon as the record is there.
  for (int i = 0; i < 400 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!fs::exists(record)) return std::nullopt;
  return readFile(record);
}

// GDBus checks incoming calls against this description, so the argument types must match the
// "(ass)" that showInFileManager() sends.
constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// org.freedesktop.FileManager1 on the test bus, answering from a thread and main loop of its own.
class FakeFileManager {
 public:
  explicit FakeFileManager(bool accepts) : accepts_(accepts) {
    std::promise<void> ready;
    auto started = ready.get_future();
    // Started in the constructor body, when the members declared after thread_ are already built;
    // run() and onCall() use them.
    thread_ = std::thread([this, &ready] { run(ready); });
    // Blocks until run() owns the bus name. Otherwise a test could call before the service is
    // there and fall through to the folder opener.
    started.get();
  }
  ~FakeFileManager() {
    // The quit is queued on the loop's own context, so it is not lost even if the thread has not
    // entered g_main_loop_run() yet. The join then lets run() finish its clean-up before the
    // members go.
    g_main_context_invoke(context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
                          loop_);
    thread_.join();
  }

  std::vector<std::vector<std::string>> calls() {
    // onCall() appends from the other thread, so a copy is handed out under the lock.
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void run(std::promise<void>& ready) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GDBus delivers method calls in the context that is the thread's default at registration.
    // Without this they would go to the global context, which no loop here runs, and the caller
    // would wait until its timeout.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // A connection separate from the one showInFileManager() opens, so the request really crosses
    // the bus.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_assert_no_error(error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, &error);
    g_assert_no_error(error);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::onCall, nullptr, nullptr, {}};
    // this comes back to onCall() as its last argument.
    const guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                           &vtable, this, nullptr, &error);
    g_assert_no_error(error);
    // The name is claimed after the object is registered, so a caller that finds the name also
    // finds the object.
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_assert_no_error(error);
    guint32 result = 0;
    g_variant_get(owned, "(u)", &result);
    g_variant_unref(owned);
    g_assert_cmpuint(result, ==, 1);  // the primary owner
    // Calls that arrive before the loop starts wait in the context, so the constructor can be
    // released here.
    ready.set_value();

    g_main_loop_run(loop_);

    g_dbus_connection_unregister_object(bus, object);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);  // gives the name up
    g_object_unref(bus);
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* fake = static_cast<FakeFileManager*>(self);
    std::vector<std::string> uris;
    if (std::string(method) == "ShowItems") {
      GVariantIter* iter = nullptr;
      const gchar* startup = nullptr;
      // The "&s" strings are borrowed from parameters and must not be freed, while the iterator is
      // allocated and is. Storing into std::string copies the text.
      g_variant_get(parameters, "(as&s)", &iter, &startup);
      const gchar* uri = nullptr;
      while (g_variant_iter_next(iter, "&s", &uri)) uris.push_back(uri);
      g_variant_iter_free(iter);
    }
    {
      // Recorded before the reply goes out, so the call is visible in calls() by the time
      // showInFileManager() returns, even when it is refused.
      std::lock_guard lock(fake->mutex_);
      fake->calls_.push_back(uris);
    }
    if (fake->accepts_) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "refused");
    }
  }

  bool accepts_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::vector<std::string>> calls_;
};

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record is shared by the whole binary; one left by an earlier test would pass for this
    // test's result.
    fs::remove(DesktopEnvironment::recordPath());
    // Blanks, quotes and non-ASCII characters in one path test the escaping on both ways out.
    file = dir.path() / "with blank" / u8("报价单 第2版 'A'.pdf");
    writeFile(file, "pdf");
  }
  velmora::testing::TempDir dir;
  fs::path file;
};

TEST_F(FileManagerTest, AsksTheFileManagerOnTheBusWithTheFilesAddress) {
  FakeFileManager fileManager(true);
  showInFileManager(file);

  const auto calls = fileManager.calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 1u);
  const std::string& uri = calls[0][0];
  EXPECT_TRUE(uri.starts_with("file:///")) << uri;
  // A blank becomes %20 and 报 its three UTF-8 bytes, %E6%8A%A5, while the apostrophes stay as they
  // are.
  EXPECT_TRUE(uri.ends_with("/with%20blank/%E6%8A%A5%E4%BB%B7%E5%8D%95%20%E7%AC%AC2%E7%89%88%20'A'.pdf")) << uri;
  EXPECT_EQ(pathOfUri(uri), file.string());
  // The folder opener is not asked as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The opener runs as a process of its own, so its absence can be judged only after giving it
  // time to write.
  EXPECT_FALSE(fs::exists(DesktopEnvironment::recordPath()));
}

TEST_F(FileManagerTest, OpensTheFolderWhenNoFileManagerIsOnTheBus) {
  // The bus is running but nobody owns the name, so the call itself fails, unlike the case without
  // a bus address.
  showInFileManager(file);
  const auto opened = folderOpened();
  ASSERT_TRUE(opened.has_value()) << "the folder opener was not started";
  EXPECT_EQ(openedPath(*opened), file.parent_path().string()) << *opened;
}

TEST_F(FileManagerTest, OpensTheFolderWhenTheFileManagerRefuses) {
  FakeFileManager fileManager(false);
  showInFileManager(file);
  // The request did arrive, once, so the folder was opened because of the refusal.
  EXPECT_EQ(fileManager.calls().size(), 1u);
  const auto opened = folderOpened();
  ASSERT_TRUE(opened.has_value()) << "the folder opener was not started";
  EXPECT_EQ(openedPath(*opened), file.parent_path().string()) << *opened;
}

TEST_F(FileManagerTest, OpensTheFolderWhenThereIsNoSessionBus) {
  // Built before the variables change, because run() takes the bus address from the environment.
  FakeFileManager fileManager(true);  // on a bus the call cannot find
  // Copied, since the pointer from getenv may not outlive the unsetenv below.
  const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = runtime ? runtime : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // Removing the address alone is not enough: the lookup would go on to a "bus" socket in the real
  // runtime folder.
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);  // holds no "bus" socket

  showInFileManager(file);
  // Restored before the assertions, so that a failed one cannot leave later tests without their
  // bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  if (runtime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");

  EXPECT_TRUE(fileManager.calls().empty());
  const auto opened = folderOpened();
  ASSERT_TRUE(opened.has_value()) << "the folder opener was not started";
  EXPECT_EQ(openedPath(*opened), file.parent_path().string()) << *opened;
}

}  // namespace
}  // namespace velmora::platform

// The GTK host context: file dialogs and the clipboard, asked for from worker threads the way
// the service asks, and answered in the real GTK chooser (needs a display: scripts/with-display).
#include "host/gtk/gtk_host_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "host/gtk/web_view_harness.h"
#include "service/service.h"
#include "testing/temp_dir.h"

namespace velmora::host::gtk {

using platform::DialogKind;

using platform::DialogRequest;
using platform::FileFilter;
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The first filter supplies the default extension ".xlsx"; the second shows that a filter of "*.*"
// is listed but adds nothing to a name.
const std::vector<FileFilter> kExcelFilters = {{"Excel 文件 (*.xlsx)", "*.xlsx"}, {"所有文件", "*.*"}};

// Finds a window by type, because the code under test gives out no pointer to its dialogs. The
// list is freed but not the widgets in it: the result is borrowed and is valid only until GTK
// destroys that window. Hidden windows are passed over.
GtkWidget* visibleToplevel(GType type) {
  GList* list = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = list; item != nullptr && found == nullptr; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(list);
  return found;
}

// Counts instead of stopping at the first match, so a test can tell one open dialog from two.
int visibleCount(GType type) {
  GList* list = gtk_window_list_toplevels();
  int count = 0;
  for (GList* item = list; item != nullptr; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_visible(widget)) ++count;
  }
  g_list_free(list);
  return count;
}

// Takes over a string that GTK allocated and frees it after copying. Null becomes "", so a getter
// that has nothing to give can be compared like any other.
std::string text(gchar* owned) {
  std::string out = owned != nullptr ? owned : "";
  g_free(owned);
  return out;
}

// Gives each test a shown window, a context on it and a temporary folder. The test's own thread
// plays the main thread: requests go out on workers, and the dialogs live only while the test runs
// the main loop through runUntil or runFor. A plain blocking wait here would stop the loop that
// has to produce the answer.
class GtkHostContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::initGtk()) << "no display: run under scripts/with-display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "velmora-test");
    gtk_window_set_default_size(GTK_WINDOW(window_), 900, 700);
    gtk_widget_show_all(window_);
    context_ = GtkHostContext::create(GTK_WINDOW(window_));
  }
  void TearDown() override {
    // The order matters: the context uses the window until close(), so it is closed before the
    // window is destroyed. The short run afterwards lets the main loop work off what is still
    // queued.
    context_->close();
    if (window_ != nullptr) gtk_widget_destroy(window_);
    testing::runFor(50ms);
  }

  // Asks on a worker thread, as the service does; the main loop keeps running in the test.
  std::future<std::string> ask(DialogKind kind, DialogRequest request) {
    // Kind and request are captured by value, since the worker may start after ask() has returned
    // and its parameters are gone.
    return std::async(std::launch::async, [this, kind, request] { return context_->showDialog(kind, request); });
  }
  std::string answerOf(std::future<std::string>& answer) {
    // Polls with a zero wait between turns of the main loop, because the dialog can only answer
    // while the loop runs.
    EXPECT_TRUE(testing::runUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }))
        << "the dialog never answered";
    // get() is called only on a finished future; on an unfinished one it would block the main
    // loop's thread for good. The placeholder differs from "", so a missing answer is not taken
    // for a cancel.
    return answer.wait_for(0s) == std::future_status::ready ? answer.get() : "(no answer)";
  }

  // Runs the main loop until a chooser is visible. A missing one is recorded as a failure here,
  // but null still comes back, so callers must assert before using it.
  GtkFileChooser* waitForChooser() {
    GtkWidget* chooser = nullptr;
    testing::runUntil([&] { return (chooser = visibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; });
    EXPECT_NE(chooser, nullptr) << "no file chooser appeared";
    if (chooser != nullptr) testing::runFor(100ms);  // let it load its folder
    return chooser != nullptr ? GTK_FILE_CHOOSER(chooser) : nullptr;
  }
  // Unlike waitForChooser, records no failure itself; null tells the caller that no question came
  // up.
  GtkMessageDialog* waitForQuestion() {
    GtkWidget* question = nullptr;
    testing::runUntil([&] { return (question = visibleToplevel(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }, 5s);
    return question != nullptr ? GTK_MESSAGE_DIALOG(question) : nullptr;
  }
  void respond(GtkFileChooser* chooser, int response) { gtk_dialog_response(GTK_DIALOG(chooser), response); }
  // Sets the name and accepts, as typing it and pressing the save button would. What happens to
  // the name afterwards is up to the dialog code.
  void typeName(GtkFileChooser* chooser, const std::string& name) {
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    respond(chooser, GTK_RESPONSE_ACCEPT);
  }
  void choose(GtkFileChooser* chooser, const fs::path& path) {
    gtk_file_chooser_select_filename(chooser, path.c_str());
    // The chooser takes up a selection only while the main loop runs; accepting before it reports
    // the path could answer without the file.
    testing::runUntil([&] { return text(gtk_file_chooser_get_filename(chooser)) == path.string(); }, 5s);
    respond(chooser, GTK_RESPONSE_ACCEPT);
  }

  // The chooser keeps its filters and hands out a new list of them, so only the list is freed. The
  // names come in the order the filters were added.
  static std::vector<std::string> filterNames(GtkFileChooser* chooser) {
    std::vector<std::string> names;
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* item = filters; item != nullptr; item = item->next) {
      names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
    }
    g_slist_free(filters);
    return names;
  }
  // GTK 3 has no getter for a filter's patterns, so they are read from its serialized form: child
  // 0 is the name, child 1 the array of rules, each a kind and a text.
  static std::string firstPatternOf(GtkFileChooser* chooser) {
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    std::string pattern;
    if (filters != nullptr) {
      GVariant* described = gtk_file_filter_to_gvariant(GTK_FILE_FILTER(filters->data));
      GVariant* rules = g_variant_get_child_value(described, 1);
      if (g_variant_n_children(rules) > 0) {
        const gchar* glob = nullptr;
        guint32 kind = 0;
        // "&s" lends the text from inside the variant, so it must be copied to pattern before the
        // variants are released below.
        g_variant_get_child(rules, 0, "(u&s)", &kind, &glob);
        pattern = glob;
      }
      g_variant_unref(rules);
      g_variant_unref(described);
    }
    g_slist_free(filters);
    return pattern;
  }

  // A complete save request on the test's own folder; tests change single fields of their copy.
  DialogRequest saveRequest() const {
    DialogRequest request;
    request.title = "导出客户";
    request.defaultDirectory = dir_.path().string();
    request.defaultFilename = "客户清单.xlsx";
    request.filters = kExcelFilters;
    return request;
  }

  // Null once a test has destroyed the window itself, which keeps TearDown from destroying it
  // twice.
  GtkWidget* window_ = nullptr;
  std::shared_ptr<GtkHostContext> context_;
  velmora::testing::TempDir dir_;
};

// Reads every part of the request back from the live chooser. The glob "*.[xX][lL][sS][xX]" shows
// that the pattern went through toGtkGlob, and the cancel at the end frees the waiting worker.
TEST_F(GtkHostContextTest, SaveDialogShowsTheRequestModalToTheWindow) {
  auto answer = ask(DialogKind::SaveFile, saveRequest());
  GtkFileChooser* chooser = waitForChooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(chooser))), "导出客户");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(window_));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_EQ(text(gtk_file_chooser_get_current_folder(chooser)), dir_.path().string());
  EXPECT_EQ(text(gtk_file_chooser_get_current_name(chooser)), "客户清单.xlsx");
  EXPECT_EQ(filterNames(chooser), (std::vector<std::string>{"Excel 文件 (*.xlsx)", "所有文件"}));
  EXPECT_EQ(firstPatternOf(chooser), "*.[xX][lL][sS][xX]");
  EXPECT_FALSE(gtk_file_chooser_get_show_hidden(chooser));
  EXPECT_FALSE(gtk_file_chooser_get_create_folders(chooser));
  respond(chooser, GTK_RESPONSE_CANCEL);
  EXPECT_EQ(answerOf(answer), "") << "a cancel answers the empty text";
}

// Takes the extension rule through the real dialog: "velmora_backup" with "*.zip" comes back as
// "velmora_backup.zip", while "报告" stays bare because the first filter is "*.*", even though the
// second names "*.xlsx". None of these files exists in the test's folder, so no question about
// replacing gets in the way.
TEST_F(GtkHostContextTest, SaveAddsTheFirstFiltersExtensionToANameTypedWithoutOne) {
  const struct {
    std::vector<FileFilter> filters;
    const char* typed;
    const char* saved;
  } cases[] = {
      {kExcelFilters, "客户清单", "客户清单.xlsx"},
      {kExcelFilters, "客户清单.xlsx", "客户清单.xlsx"},
      {kExcelFilters, "notes.txt", "notes.txt"},
      {{{"所有文件", "*.*"}, {"Excel 文件 (*.xlsx)", "*.xlsx"}}, "报告", "报告"},
      {{{"备份文件 (*.zip)", "*.zip"}}, "velmora_backup", "velmora_backup.zip"},
      {{}, "无过滤", "无过滤"},
  };
  for (const auto& c : cases) {
    DialogRequest request = saveRequest();
    request.filters = c.filters;
    auto answer = ask(DialogKind::SaveFile, request);
    GtkFileChooser* chooser = waitForChooser();
    ASSERT_NE(chooser, nullptr) << c.typed;
    typeName(chooser, c.typed);
    EXPECT_EQ(answerOf(answer), (dir_.path() / c.saved).string()) << c.typed;
  }
}

// The typed name "客户清单" has no file of its own; only with ".xlsx" added does it hit the existing
// one. A question at this point proves that the extension is added before the check for an
// existing file.
TEST_F(GtkHostContextTest, SaveAsksBeforeReplacingTheFileTheNameWithItsExtensionNames) {
  const fs::path existing = dir_.path() / "客户清单.xlsx";
  std::ofstream(existing) << "old";

  // No: back in the chooser with the full name; then cancelled.
  auto answer = ask(DialogKind::SaveFile, saveRequest());
  GtkFileChooser* chooser = waitForChooser();
  ASSERT_NE(chooser, nullptr);
  typeName(chooser, "客户清单");
  GtkMessageDialog* question = waitForQuestion();
  ASSERT_NE(question, nullptr) << "replacing was not asked about";
  gchar* message = nullptr;
  g_object_get(question, "text", &message, nullptr);
  // g_object_get hands out a copy of the property, which text() frees.
  EXPECT_NE(text(message).find("客户清单.xlsx"), std::string::npos);
  gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  // Looked up anew rather than reusing the old pointer, so the test holds whether the same chooser
  // returns or another one is made.
  chooser = waitForChooser();
  ASSERT_NE(chooser, nullptr) << "the chooser did not come back";
  EXPECT_EQ(text(gtk_file_chooser_get_current_name(chooser)), "客户清单.xlsx");
  respond(chooser, GTK_RESPONSE_CANCEL);
  EXPECT_EQ(answerOf(answer), "");

  // Yes: the existing file is the answer.
  answer = ask(DialogKind::SaveFile, saveRequest());
  chooser = waitForChooser();
  ASSERT_NE(chooser, nullptr);
  typeName(chooser, "客户清单.xlsx");
  question = waitForQuestion();
  ASSERT_NE(question, nullptr) << "replacing was not asked about";
  gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(answerOf(answer), existing.string());
}

// Covers both ways out of an open dialog: a chosen file comes back as its full path, and closing
// by the window's button counts as a cancel.
TEST_F(GtkHostContextTest, OpenDialogAnswersTheChosenFileOrNothing) {
  const fs::path file = dir_.path() / "导入客户.xlsx";
  std::ofstream(file) << "x";
  DialogRequest request;
  request.title = "选择要导入的文件";
  request.defaultDirectory = dir_.path().string();
  request.filters = kExcelFilters;

  auto answer = ask(DialogKind::OpenFile, request);
  GtkFileChooser* chooser = waitForChooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(chooser))), "选择要导入的文件");
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
  choose(chooser, file);
  EXPECT_EQ(answerOf(answer), file.string());

  answer = ask(DialogKind::OpenFile, request);
  chooser = waitForChooser();
  ASSERT_NE(chooser, nullptr);
  respond(chooser, GTK_RESPONSE_DELETE_EVENT);  // the window's close button
  EXPECT_EQ(answerOf(answer), "");
}

// The request carries no filters, so the chooser must list none. The folder is made beforehand, as
// the chooser offers no way to create one.
TEST_F(GtkHostContextTest, FolderDialogAnswersTheChosenFolderWithoutFilters) {
  const fs::path folder = dir_.path() / "备份目录";
  fs::create_directory(folder);
  DialogRequest request;
  request.title = "选择备份目录";
  request.defaultDirectory = dir_.path().string();

  auto answer = ask(DialogKind::SelectDirectory, request);
  GtkFileChooser* chooser = waitForChooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_TRUE(filterNames(chooser).empty());
  EXPECT_FALSE(gtk_file_chooser_get_create_folders(chooser));
  choose(chooser, folder);
  EXPECT_EQ(answerOf(answer), folder.string());
}

// Goes through the service instead of the context. The options carry no title, so the titles
// expected here are the service's own, one for each operation.
TEST_F(GtkHostContextTest, ServiceDefaultsReachTheDialog) {
  service::Service::SetContext(context_);
  service::Service service;
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process, so the old one is kept and put back at the
  // end.
  fs::current_path(dir_.path());
  const struct {
    const char* operation;
    std::function<std::string(model::DialogOptions)> call;
    const char* title;
    GtkFileChooserAction action;
  } cases[] = {
      {"SelectFile", [&](model::DialogOptions o) { return service.SelectFile(o); }, "选择文件",
       GTK_FILE_CHOOSER_ACTION_OPEN},
      {"SaveFile", [&](model::DialogOptions o) { return service.SaveFile(o); }, "保存文件",
       GTK_FILE_CHOOSER_ACTION_SAVE},
      {"SelectDirectory", [&](model::DialogOptions o) { return service.SelectDirectory(o); }, "选择目录",
       GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER},
  };
  fs::create_directory(dir_.path() / "相对目录");
  for (const auto& c : cases) {
    model::DialogOptions options;
    options.defaultDir = "相对目录";  // made absolute against the working directory
    // The call captures the service by reference, which holds because each round waits for its
    // answer before the next begins.
    auto answer = std::async(std::launch::async, c.call, options);
    GtkFileChooser* chooser = waitForChooser();
    ASSERT_NE(chooser, nullptr) << c.operation;
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(chooser))), c.title) << c.operation;
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), c.action) << c.operation;
    EXPECT_EQ(text(gtk_file_chooser_get_current_folder(chooser)), (dir_.path() / "相对目录").string())
        << c.operation;
    respond(chooser, GTK_RESPONSE_CANCEL);
    EXPECT_EQ(answerOf(answer), "") << c.operation;
  }
  fs::current_path(previous);
  // The context was set on the class, not on one service object, so it is cleared for the tests
  // that follow.
  service::Service::SetContext(nullptr);
}

// The second worker has to wait in showDialog until the first has its answer. The titles tell the
// two choosers apart.
TEST_F(GtkHostContextTest, DialogsTakeTurns) {
  DialogRequest first = saveRequest();
  first.title = "第一个";
  DialogRequest second = saveRequest();
  second.title = "第二个";
  auto firstAnswer = ask(DialogKind::SaveFile, first);
  GtkFileChooser* chooser = waitForChooser();
  ASSERT_NE(chooser, nullptr);
  auto secondAnswer = ask(DialogKind::SaveFile, second);
  // Gives the second request time to open a chooser if nothing held it back; without this the
  // count of one would prove little.
  testing::runFor(300ms);
  EXPECT_EQ(visibleCount(GTK_TYPE_FILE_CHOOSER_DIALOG), 1) << "a second dialog opened over the first";
  const std::string firstTitle = gtk_window_get_title(GTK_WINDOW(chooser));
  EXPECT_EQ(firstTitle, "第一个");
  typeName(chooser, "一");
  EXPECT_EQ(answerOf(firstAnswer), (dir_.path() / "一.xlsx").string());

  chooser = waitForChooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(chooser))), "第二个");
  typeName(chooser, "二");
  EXPECT_EQ(answerOf(secondAnswer), (dir_.path() / "二.xlsx").string());
}

TEST_F(GtkHostContextTest, ClosingTheWindowReleasesAWaitingCallerAndLaterOnesAnswerAtOnce) {
  auto answer = ask(DialogKind::SaveFile, saveRequest());
  ASSERT_NE(waitForChooser(), nullptr);
  // Closes in the order the context asks for, with a worker still waiting. close() wakes it with
  // its outcome not done, and that reads as "".
  context_->close();
  gtk_widget_destroy(window_);
  window_ = nullptr;
  EXPECT_EQ(answerOf(answer), "");
  testing::runFor(100ms);
  EXPECT_EQ(visibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG), nullptr) << "the chooser outlived the window";

  // Once closed, the request is turned away before anything is queued, so its contents do not
  // matter and no chooser appears.
  auto later = ask(DialogKind::OpenFile, saveRequest());
  EXPECT_EQ(answerOf(later), "");
  auto clipboard = std::async(std::launch::async, [this] { context_->setClipboardText("晚了"); });
  EXPECT_TRUE(testing::runUntil([&] { return clipboard.wait_for(0s) == std::future_status::ready; }));
}

// The samples cover line breaks, a tab, a character outside the basic plane and the empty text.
// For the last one GTK may give null, which text() turns into "".
TEST_F(GtkHostContextTest, ClipboardHoldsTheTextGiven) {
  for (const std::string given : {"客户编号 C-0001", "多行\n文本\t制表", "😀", ""}) {
    // Set from a worker, as setClipboardText refuses to wait on the main loop's thread; the text
    // is read back here once the worker is done.
    auto done = std::async(std::launch::async, [this, given] { context_->setClipboardText(given); });
    ASSERT_TRUE(testing::runUntil([&] { return done.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(text(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD))), given);
  }
}

}  // namespace
}  // namespace velmora::host::gtk

/*
 * Runs the dialog and clipboard calls against a fake host that records each request and plays back
 * scripted answers. The fixture installs the host before each test and removes it afterwards,
 * because the context is shared beyond a single Service. The tests sign nobody in, and the calls
 * are expected to work all the same.
 */
#include <gtest/gtest.h>

#include "testing/error_of.h"

#include <deque>
#include <filesystem>

#include "service/service.h"
#include "testing/fake_host.h"

namespace velmora::service {
namespace {

using ScriptedHost = velmora::testing::FakeHost;
using velmora::testing::errorOf;

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { Service::SetContext(host); }
  void TearDown() override { Service::SetContext(nullptr); }
  std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
  Service svc;
  // Each filter is written pattern first here, while the request the host receives has the display
  // name first.
  const model::DialogOptions full{"", "", "客户清单", {{"*.xlsx", "Excel 文件 (*.xlsx)"}, {"*.*", "所有文件"}}};
};

TEST_F(DialogTest, BeforeTheStartUpHookEverythingAnswersNotReady) {
  Service::SetContext(nullptr);
  EXPECT_EQ(errorOf([&] { svc.SelectFile({}); }), "应用尚未就绪");
  EXPECT_EQ(errorOf([&] { svc.SaveFile({}); }), "应用尚未就绪");
  EXPECT_EQ(errorOf([&] { svc.SelectDirectory({}); }), "应用尚未就绪");
  EXPECT_EQ(errorOf([&] { svc.SetClipboard("x"); }), "应用尚未就绪");
  // The same service object works once the host is back, since the context is looked up on every
  // call.
  Service::SetContext(host);
  EXPECT_EQ(errorOf([&] { svc.SetClipboard("已复制"); }), "");
  EXPECT_EQ(host->clipboard, "已复制");
}

TEST_F(DialogTest, EachDialogGetsItsDefaultTitleAndOnlyTheOptionsItUses) {
  // One answer per dialog, used in the order of the calls below.
  host->answers = {"/data/a.xlsx", "/data/客户清单.xlsx", "/data"};
  EXPECT_EQ(svc.SelectFile(full), "/data/a.xlsx");
  EXPECT_EQ(svc.SaveFile(full), "/data/客户清单.xlsx");
  EXPECT_EQ(svc.SelectDirectory(full), "/data");
  ASSERT_EQ(host->requests.size(), 3u);

  const auto& open = host->requests[0];
  EXPECT_EQ(host->kinds[0], platform::DialogKind::OpenFile);
  EXPECT_EQ(open.title, "选择文件");
  EXPECT_EQ(open.defaultFilename, "");
  ASSERT_EQ(open.filters.size(), 2u);
  EXPECT_EQ(open.filters[0].displayName, "Excel 文件 (*.xlsx)");
  EXPECT_EQ(open.filters[0].pattern, "*.xlsx");

  const auto& save = host->requests[1];
  EXPECT_EQ(host->kinds[1], platform::DialogKind::SaveFile);
  EXPECT_EQ(save.title, "保存文件");
  EXPECT_EQ(save.defaultFilename, "客户清单");
  EXPECT_EQ(save.filters.size(), 2u);

  // The folder dialog was given the same options, yet the file name and filters must not reach the
  // host.
  const auto& dir = host->requests[2];
  EXPECT_EQ(host->kinds[2], platform::DialogKind::SelectDirectory);
  EXPECT_EQ(dir.title, "选择目录");
  EXPECT_EQ(dir.defaultFilename, "");
  EXPECT_TRUE(dir.filters.empty());
}

TEST_F(DialogTest, GivenTitleAndRelativeFolderArePassedOnAbsolute) {
  model::DialogOptions options{"导出客户", "exports/2025", "", {}};
  svc.SaveFile(options);
  EXPECT_EQ(host->requests[0].title, "导出客户");
  // The folder need not exist: the path is only joined to the working directory, and an absolute
  // one such as "/srv/data" passes unchanged.
  EXPECT_EQ(host->requests[0].defaultDirectory, (std::filesystem::current_path() / "exports/2025").string());
  options.defaultDir = "/srv/data";
  svc.SaveFile(options);
  EXPECT_EQ(host->requests[1].defaultDirectory, "/srv/data");
}

TEST_F(DialogTest, CancelIsAnEmptyAnswerAndHostFailuresPassUnchanged) {
  // No answer is scripted, so the fake host returns an empty string, which the service hands on
  // without an error.
  EXPECT_EQ(svc.SelectFile({}), "");
  host->failWith = "无法打开对话框";
  EXPECT_EQ(errorOf([&] { svc.SelectDirectory({}); }), "无法打开对话框");
}

}  // namespace
}  // namespace velmora::service

// The page and its files: what a browser is given at "/" and "/assets/…", and the injected script
// run for real (in Node, against the running host) as the page would run it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <set>

#include "host_process.h"
#include "host/embedded_files.h"

namespace velmora::browser_host::testing {
namespace {

struct InjectedScript {
  std::size_t start = std::string::npos;  // where its <script> tag begins
  std::size_t end = std::string::npos;    // just past its </script> and line break
  std::string nonce;
  std::string code;
};

InjectedScript findInjectedScript(const std::string& page) {
  static const std::regex kTag(R"re(<script nonce="([0-9a-f]+)">\n)re");
  InjectedScript found;
  std::smatch m;
  if (!std::regex_search(page, m, kTag)) return found;
  found.start = static_cast<std::size_t>(m.position(0));
  found.nonce = m[1];
  const std::size_t codeStart = found.start + m.length(0);
  const std::size_t close = page.find("</script>\n", codeStart);
  if (close == std::string::npos) return {};
  found.code = page.substr(codeStart, close - codeStart);
  found.end = close + std::string("</script>\n").size();
  return found;
}

std::string embeddedIndex() {
  const auto* index = host::findEmbeddedFile("index.html");
  return index ? std::string(index->data) : std::string();
}

TEST(BrowserHostPage, RootServesIndexWithTheBridgeScriptBeforeThePagesOwn) {
  RunningHost host;
  auto cli = host.client();
  auto res = cli.Get("/");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_TRUE(res->get_header_value("Content-Type").starts_with("text/html")) << res->get_header_value("Content-Type");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");

  const InjectedScript script = findInjectedScript(res->body);
  ASSERT_NE(script.start, std::string::npos) << res->body;
  // The first script of the document is ours; the page's own come after it.
  EXPECT_EQ(res->body.find("<script"), script.start);
  EXPECT_NE(res->body.find("<script", script.end), std::string::npos);
  EXPECT_NE(script.code.find(host.token()), std::string::npos);
  EXPECT_NE(script.code.find("window.go.service.Service"), std::string::npos);

  // Take the script out again and what is left is the embedded page, unchanged.
  std::string rest = res->body;
  rest.erase(script.start, script.end - script.start);
  EXPECT_EQ(rest, embeddedIndex());

  // The policy lets this script run by its nonce, not by allowing inline script in general.
  const std::string policy = res->get_header_value("Content-Security-Policy");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(policy, m, std::regex("script-src ([^;]*)"))) << policy;
  const std::string scriptSources = m[1];
  EXPECT_NE(scriptSources.find("'nonce-" + script.nonce + "'"), std::string::npos) << policy;
  EXPECT_EQ(scriptSources.find("unsafe-inline"), std::string::npos) << policy;
  EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;

  // A nonce is good for one answer only.
  auto again = cli.Get("/");
  ASSERT_TRUE(again);
  EXPECT_NE(findInjectedScript(again->body).nonce, script.nonce);
}

TEST(BrowserHostPage, AssetsServeTheEmbeddedBytesWithTheirTypes) {
  RunningHost host;
  const std::string index = embeddedIndex();
  // Every file the page names under /assets/, with the type its extension calls for.
  static const std::regex kReference(R"re((?:src|href)="(/assets/[^"]+)")re");
  std::set<std::string> seenTypes;
  auto cli = host.client();
  int checked = 0;
  for (auto it = std::sregex_iterator(index.begin(), index.end(), kReference); it != std::sregex_iterator(); ++it) {
    const std::string path = (*it)[1];
    SCOPED_TRACE(path);
    const auto* file = host::findEmbeddedFile(path);
    ASSERT_NE(file, nullptr);
    std::string expectedType;
    if (path.ends_with(".js")) expectedType = "text/javascript";
    if (path.ends_with(".css")) expectedType = "text/css";
    if (path.ends_with(".svg")) expectedType = "image/svg+xml";
    if (path.ends_with(".png")) expectedType = "image/png";

    auto res = cli.Get(path.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, std::string(file->data));
    const std::string type = res->get_header_value("Content-Type");
    if (!expectedType.empty()) {
      EXPECT_TRUE(type.starts_with(expectedType)) << type;
    }
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    seenTypes.insert(type.substr(0, type.find(';')));
    ++checked;
  }
  // The page's module script at the least; a module script is refused by browsers unless it is JavaScript.
  EXPECT_GE(checked, 1);
  EXPECT_EQ(seenTypes.count("text/javascript"), 1u);
}

// Runs node with the arguments; answers the wait status and fills the output.
int runNode(const std::vector<std::string>& args, std::string& output, const std::filesystem::path& dir) {
  const auto outFile = dir / "node-output.txt";
  std::vector<std::string> text{VELMORA_NODE_EXE};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(outFile);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return status;
}

TEST(BrowserHostPage, InjectedScriptResolvesResultsAndRejectsWithTheErrorText) {
  RunningHost host;
  auto cli = host.client();
  auto res = cli.Get("/");
  ASSERT_TRUE(res);
  const InjectedScript script = findInjectedScript(res->body);
  ASSERT_FALSE(script.code.empty());

  TempDir work;
  const auto scriptFile = work.path() / "bridge-script.js";
  std::ofstream(scriptFile) << script.code;
  std::string output;
  const int status = runNode({VELMORA_BRIDGE_SCRIPT_CHECK, host.origin(), scriptFile.string()}, output, work.path());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("all bridge script checks passed"), std::string::npos) << output;
  // The text the script passed arrived as it was given.
  auto clip = cli.Get("/test/clipboard", host.withToken());
  ASSERT_TRUE(clip);
  EXPECT_EQ(json::parse(clip->body), json({{"text", "第一行\n第二行 \"引号\""}}));
}

}  // namespace
}  // namespace velmora::browser_host::testing

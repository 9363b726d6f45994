// The bridge, the refusals and the scripted window host, through the real executable's HTTP interface.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "host_process.h"

namespace velmora::browser_host::testing {
namespace {

// Login's arguments in order: account, then password.
const json kAdminLogin = json::array({"admin", "tulip4Rx"});
// What both Login and CurrentUserInfo answer for this account. It is compared whole, so a key
// added to or missing from the answer fails the tests.
const json kAdminResult = {{"userId", 1}, {"username", "admin"}, {"role", "admin"}, {"roleName", "管理员"},
                           {"mustChangePassword", false}};

// Same length as the real token, differing only in its last digit.
std::string nearMiss(const std::string& token) {
  // Needs a token that is not empty. A final 0 becomes 1 and any other digit becomes 0, so the
  // result always differs.
  std::string wrong = token;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  return wrong;
}

// Every case sends a sign-in that would succeed with the right token, so a 403 can only come from
// the header. Asking for the current user afterwards shows whether the operation ran in spite of
// the refusal.
TEST(BrowserHostRefusal, MissingOrWrongTokenIsRefusedBeforeAnythingRuns) {
  RunningHost host;
  const std::string token = host.token();
  struct Case {
    const char* what;
    httplib::Headers headers;
  };
  // The cases miss in different ways: no value, a wrong length, the right length with wrong
  // content, and the right value under a header that does not count.
  const std::vector<Case> cases = {
      {"no token", {}},
      {"empty token", {{"X-Bridge-Token", ""}}},
      {"last digit wrong", {{"X-Bridge-Token", nearMiss(token)}}},
      {"prefix of the token", {{"X-Bridge-Token", token.substr(0, token.size() - 1)}}},
      {"token with more after it", {{"X-Bridge-Token", token + "0"}}},
      {"token in upper case", {{"X-Bridge-Token", [&] {
                                   // The token is lower-case hex, so only its letters change here:
                                   // the comparison must tell case apart.
                                   std::string upper = token;
                                   for (char& c : upper) c = static_cast<char>(std::toupper(c));
                                   return upper;
                                 }()}}},
      {"token in another header", {{"Authorization", "Bearer " + token}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = host.post("/bridge/Login", kAdminLogin.dump(), c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    // A refusal must not carry an operation's answer along with its status.
    EXPECT_EQ(res->body.find("result"), std::string::npos);
    // The refused sign-in did not happen.
    EXPECT_EQ(host.error("CurrentUserInfo"), "尚未登录");
  }

  // The test routes are guarded the same way: a refused queue leaves no answer behind.
  auto cli = host.client();
  // The near miss has the right length, so it gets past the size check and is refused by the
  // comparison of the content.
  auto queued = cli.Post("/test/dialogs", {{"X-Bridge-Token", nearMiss(token)}}, R"(["/tmp/x"])", "application/json");
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->status, 403);
  // Had the refused post been queued, this dialog would answer "/tmp/x" instead of the empty text.
  EXPECT_EQ(host.result("SaveFile", json::array({json::object()})), "");
  auto unready = cli.Post("/test/context", {}, R"({"ready": false})", "application/json");
  ASSERT_TRUE(unready);
  EXPECT_EQ(unready->status, 403);
  // A null result means the clipboard call succeeded, so the refused post did not take the context
  // away. Without a context this would be an error.
  EXPECT_TRUE(host.result("SetClipboard", json::array({"还在"})).is_null());
  // Reading is guarded as well as changing: the record and the clipboard hold what the service
  // handed over.
  for (const char* path : {"/test/dialogs", "/test/clipboard"}) {
    auto res = cli.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << path;
  }
}

TEST(BrowserHostRefusal, OnlyTheHostsOwnOriginAndHostNameAreServed) {
  RunningHost host;
  const std::string port = std::to_string(host.port());
  struct Case {
    const char* what;
    httplib::Headers headers;
  };
  // An origin is scheme, host and port together, so a difference in one of them is enough.
  // "localhost" is refused although it usually means the same machine, because the name differs.
  // Browsers send "null" for a page without an origin of its own, such as a sandboxed frame. The
  // headers are a multimap, so the case with two Origin entries really sends both, and the good
  // one must not excuse the other.
  const std::vector<Case> refused = {
      {"another site", {{"Origin", "http://evil.example"}}},
      {"another port", {{"Origin", "http://127.0.0.1:" + std::to_string(host.port() + 1)}}},
      {"another scheme", {{"Origin", "https://127.0.0.1:" + port}}},
      {"localhost by name", {{"Origin", "http://localhost:" + port}}},
      {"opaque origin", {{"Origin", "null"}}},
      {"own origin and another", {{"Origin", host.origin()}, {"Origin", "http://evil.example"}}},
      // A site that points its own name at 127.0.0.1 reaches the port with its name in Host.
      {"rebound host name", {{"Host", "evil.example:" + port}}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    // The right token goes along, so the refusal is due to Origin or Host alone.
    auto res = host.post("/bridge/Login", kAdminLogin.dump(), host.withToken(c.headers));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(host.error("CurrentUserInfo"), "尚未登录");
    // Nor is the page, which carries the token, handed to such a caller.
    auto cli = host.client();
    // The page is asked for without a token, since it is where a browser gets the token from.
    // Origin and Host are the only guard here.
    auto page = cli.Get("/", c.headers);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);
    EXPECT_EQ(page->body.find(host.token()), std::string::npos);
  }

  // The counterpart to the refusals: the same call with the host's own origin succeeds, so the
  // 403s above are not caused by the body or by sending an Origin at all.
  auto own = host.post("/bridge/Login", kAdminLogin.dump(), host.withToken({{"Origin", host.origin()}}));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
  EXPECT_EQ(json::parse(own->body), json({{"result", kAdminResult}}));
}

TEST(BrowserHostProgress, TheEventStreamIsGuardedLikeTheBridge) {
  RunningHost host;
  const std::string port = std::to_string(host.port());
  // The last two cases carry the right token and fail by Origin or Host only.
  const std::vector<std::pair<const char*, httplib::Headers>> refused = {
      {"no token", {}},
      {"wrong token", {{"X-Bridge-Token", nearMiss(host.token())}}},
      {"another site", host.withToken({{"Origin", "http://evil.example"}})},
      {"rebound host name", host.withToken({{"Host", "evil.example:" + port}})},
  };
  for (const auto& [what, headers] : refused) {
    SCOPED_TRACE(what);
    // The stream id is a valid one of 12 characters, so a missing guard would not be hidden by a
    // 400.
    auto res = host.client().Get("/bridge/events?stream=page0123abcd", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
  }
  // With the right token only the id can be at fault: empty, 5 characters where 8 are needed, a
  // fitting length but with dashes, and 33 characters where 32 are allowed.
  for (const char* stream : {"", "short", "has-a-dash-in-it", "0123456789abcdef0123456789abcdef0"}) {
    auto res = host.client().Get(std::string("/bridge/events?stream=") + stream, host.withToken());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << stream;
  }
}

TEST(BrowserHostProgress, AWorksReportsComeOnItsPagesStreamInOrderAndEndWithTheTotal) {
  RunningHost host;
  ASSERT_EQ(host.call("Login", kAdminLogin), json({{"result", kAdminResult}}));
  // Fifty customers give the export the known total that the last report is checked against.
  for (int i = 0; i < 50; ++i) host.result("SaveCustomer", json::array({{{"id", 0}, {"name", "流客户" + std::to_string(i)}}}));

  // The page's stream, read on a thread of its own until the last report of its work.
  std::string events;
  // Set by the reader and polled by the test, hence atomic. The events text needs no lock, because
  // the test looks at it only after the join.
  std::atomic<bool> opened{false};
  std::thread reader([&] {
    httplib::Client cli("127.0.0.1", host.port());
    // Longer than the pauses between events: an idle stream still sends a comment about every two
    // seconds.
    cli.set_read_timeout(30, 0);
    cli.Get("/bridge/events?stream=page0123abcd", host.withToken(), [&](const httplib::Response& res) {
      // Runs once the answer's head has arrived. Returning false for another status gives up the
      // request before its body is read.
      opened = res.status == 200;
      return opened.load();
    }, [&](const char* data, std::size_t n) {
      events.append(data, n);
      // The search covers everything received so far, because a piece need not end where an event
      // ends. Returning false stops the request, which would otherwise stay open. The pattern has
      // no space after the colon because eventText writes compact JSON.
      return events.find("\"last\":true") == std::string::npos;
    });
  });
  // Waits up to 100 times 20 ms, two seconds in all. The export must not start sooner, since
  // reports for a stream that is not open are dropped. serve registers the stream before the head
  // is sent, so opened means that reports will be queued.
  for (int i = 0; i < 100 && !opened; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(opened);
  TempDir out;
  // The part before the dot names the stream opened above; the whole id comes back in each report.
  const json answer = host.call("ExportCustomers", json::array({out.file("流.xlsx"), {{"workId", "page0123abcd.1"}}}));
  // The reader returns once it has seen the last report; from here on events belongs to this
  // thread alone.
  reader.join();
  ASSERT_TRUE(answer.contains("result")) << answer.dump();

  std::vector<json> reports;
  // Collects the events by their "data: " prefix, which the keep-alive comments do not have, so
  // those are passed over.
  for (std::size_t at = 0; (at = events.find("data: ", at)) != std::string::npos;) {
    const std::size_t end = events.find("\n\n", at);
    // The prefix is 6 characters long. For an event starting at 0 with its blank line at 80, the
    // JSON is the 74 characters from 6 on.
    reports.push_back(json::parse(events.substr(at + 6, end - at - 6)));
    at = end;
  }
  ASSERT_FALSE(reports.empty());
  // Progress may stand still between two reports but must not go back, and it must not pass the
  // total.
  std::uint64_t previous = 0;
  for (const auto& r : reports) {
    EXPECT_EQ(r["id"], "page0123abcd.1");
    EXPECT_LE(r["done"].get<std::uint64_t>(), r["total"].get<std::uint64_t>());
    EXPECT_GE(r["done"].get<std::uint64_t>(), previous);
    previous = r["done"].get<std::uint64_t>();
  }
  EXPECT_EQ(reports.back()["last"], true);
  // The final report counts every customer, so a page's progress bar ends full.
  EXPECT_EQ(reports.back()["done"], 50);
  EXPECT_EQ(reports.back()["total"], 50);
}

TEST(BrowserHostRouting, UnknownOperationsAndPathsAnswer404) {
  RunningHost host;
  // Names that come close: "login" differs in case, and SetContext is a function of the service
  // class that must not be callable from a page.
  for (const char* name : {"NoSuchOperation", "login", "SetContext", "Login%2FX"}) {
    SCOPED_TRACE(name);
    auto res = host.post(std::string("/bridge/") + name, "[]", host.withToken());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    // "Login%2FX" is decoded to a path of its own, no operation's.
    if (std::string_view(name).find('%') != std::string_view::npos) continue;
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // charset open.
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/json", 0), 0u);
    // The name comes back as it was sent, within an error of the same shape as an operation's own.
    EXPECT_EQ(json::parse(res->body), json({{"error", std::string("未知的操作: ") + name}}));
  }

  struct Case {
    const char* method;
    const char* path;
  };
  // Paths that do not exist, real paths with a segment missing or added, and real paths under a
  // method they do not serve. "/index.html" is among them because the page is to be had at "/"
  // only.
  const std::vector<Case> cases = {
      {"GET", "/nothing"},          {"GET", "/index.html"},        {"GET", "/bridge/Login"},
      {"GET", "/bridge/"},          {"POST", "/bridge"},           {"POST", "/bridge/Login/extra"},
      {"POST", "/"},                {"GET", "/assets/missing.js"}, {"GET", "/assets/"},
      {"GET", "/test/nothing"},     {"POST", "/test/clipboard"},   {"GET", "/test/context"},
      {"PUT", "/bridge/Login"},     {"DELETE", "/test/dialogs"},   {"GET", "/assets/../index.html"},
  };
  auto cli = host.client();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const std::string method = c.method;
    // The token goes with each request; without it a 403 could hide how the path is routed.
    auto res = method == "GET"    ? cli.Get(c.path, host.withToken())
               : method == "POST" ? cli.Post(c.path, host.withToken(), "[]", "application/json")
               : method == "PUT"  ? cli.Put(c.path, host.withToken(), "[]", "application/json")
                                  : cli.Delete(c.path, host.withToken());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
  }
}

TEST(BrowserHostBridge, ResultsErrorsAndNullAreEncodedAsTheServiceGaveThem) {
  RunningHost host;
  // An operation's error text arrives byte for byte.
  auto wrong = host.post("/bridge/Login", json::array({"admin", "wrong-password"}).dump(), host.withToken());
  ASSERT_TRUE(wrong);
  // An operation that fails is still a 200: the bridge did its work, and the caller tells failure
  // from success by the key in the body.
  EXPECT_EQ(wrong->status, 200);
  EXPECT_EQ(wrong->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(wrong->body, "{\"error\":\"账号或密码错误\"}");

  EXPECT_EQ(host.result("Login", kAdminLogin), kAdminResult);
  // A separate request sees the sign-in, so the host keeps the session and not the connection.
  EXPECT_EQ(host.result("CurrentUserInfo"), kAdminResult);

  // An operation without a value answers null, and it did run.
  auto logout = host.post("/bridge/Logout", "[]", host.withToken());
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->status, 200);
  // The key must be present with null. A body without it would leave the page unable to tell
  // success from a malformed answer.
  EXPECT_EQ(logout->body, "{\"result\":null}");
  EXPECT_EQ(host.error("CurrentUserInfo"), "尚未登录");
}

TEST(BrowserHostBridge, RefusedCallsAnswerTheBridgeTextAndDoNotRun) {
  RunningHost host;
  struct Case {
    const char* what;
    std::string body;
    std::string errorStart;
  };
  // The bodies fail at different points: parsing, the array shape, the number of arguments, and
  // the type of one. Arguments are counted from 1 in the text. The case with too many holds the
  // right account and password, so ignoring the extra one would sign in and be noticed.
  const std::vector<Case> cases = {
      {"too few arguments", R"(["admin"])", "参数个数不对"},
      {"too many arguments", R"(["admin", "tulip4Rx", 1])", "参数个数不对"},
      {"a number for a text", R"([1, "tulip4Rx"])", "第 1 个参数"},
      {"an object instead of an array", R"({"username": "admin"})", "参数应为 JSON 数组"},
      {"not JSON", "admin tulip4Rx", "参数不是有效的 JSON"},
      {"no body", "", "参数不是有效的 JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = host.post("/bridge/Login", c.body, host.withToken());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const json answer = json::parse(res->body);
    ASSERT_TRUE(answer.contains("error")) << res->body;
    EXPECT_FALSE(answer.contains("result"));
    // Only the start is fixed, so the details that follow may change without breaking the test.
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with(c.errorStart)) << answer["error"];
    EXPECT_EQ(host.error("CurrentUserInfo"), "尚未登录");
  }
}

TEST(BrowserHostDialogs, QueuedAnswersComeBackInOrderThenTheEmptyText) {
  RunningHost host;
  auto cli = host.client();
  // The empty text is a real entry in the queue and stands for a dialog the user cancelled.
  auto queued = cli.Post("/test/dialogs", host.withToken(), R"(["/tmp/a.xlsx", ""])", "application/json");
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->status, 200);

  const json options = json::array({{{"defaultName", "a.xlsx"}}});
  EXPECT_EQ(host.result("SaveFile", options), "/tmp/a.xlsx");
  EXPECT_EQ(host.result("SaveFile", options), "");  // the queued cancel
  EXPECT_EQ(host.result("SaveFile", options), "");  // nothing left

  // One queue serves every kind of dialog, in the order the answers were given.
  cli.Post("/test/dialogs", host.withToken(), R"(["/srv/in.xlsx"])", "application/json");
  // A second post adds to the queue and does not replace it: the answer from the first must still
  // come out first.
  cli.Post("/test/dialogs", host.withToken(), R"(["/srv/backups"])", "application/json");
  EXPECT_EQ(host.result("SelectFile", json::array({json::object()})), "/srv/in.xlsx");
  EXPECT_EQ(host.result("SelectDirectory", json::array({json::object()})), "/srv/backups");
}

TEST(BrowserHostDialogs, AQueueOtherThanTextsIsRefusedWhole) {
  RunningHost host;
  auto cli = host.client();
  // The first body starts with a usable text. The route gathers the texts in a list of its own and
  // queues them only after the last one is checked, so "/tmp/a" must not stay behind. Text that is
  // not JSON, or no text, counts as something other than an array.
  for (const char* body : {R"(["/tmp/a", 1])", R"({"answers": ["/tmp/a"]})", R"("/tmp/a")", "not json", ""}) {
    SCOPED_TRACE(body);
    auto res = cli.Post("/test/dialogs", host.withToken(), body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
  }
  // An empty answer shows that none of the refused bodies left a text in the queue.
  EXPECT_EQ(host.result("SelectFile", json::array({json::object()})), "");
}

TEST(BrowserHostDialogs, RecordsTheOptionsEachOperationHandedToTheHost) {
  RunningHost host;
  const json excel = {{"pattern", "*.xlsx"}, {"name", "Excel 文件 (*.xlsx)"}};
  const json all = {{"pattern", "*.*"}, {"name", "所有文件"}};
  // What is sent differs on purpose from what should be recorded: the empty title is to be filled
  // in, and the default name dropped, because choosing an existing file has no use for one.
  host.result("SelectFile", json::array({{{"title", ""},
                                          {"defaultDir", "/tmp"},
                                          {"defaultName", "ignored.xlsx"},
                                          {"filters", json::array({excel, all})}}}));
  // Saving keeps the default name, and its relative folder has to reach the host as an absolute
  // path.
  host.result("SaveFile", json::array({{{"title", ""},
                                        {"defaultDir", "exports/2024"},
                                        {"defaultName", "客户清单.xlsx"},
                                        {"filters", json::array({excel})}}}));
  // No title at all gets the default as an empty one does. A directory dialog drops both the name
  // and the filters.
  host.result("SelectDirectory",
              json::array({{{"defaultDir", "/srv"}, {"defaultName", "x"}, {"filters", json::array({excel})}}}));
  // A title that was given is kept, and a folder left out stays empty instead of becoming the
  // working directory.
  host.result("SelectFile", json::array({{{"title", "导入客户"}}}));

  // The host runs in the test's working directory, so that is where a relative folder resolves.
  const std::string exportsDir = (std::filesystem::current_path() / "exports/2024").string();
  // Oldest first, as recordedDialogs returns them. The whole list is compared, so a wrong order or
  // an extra dialog fails too.
  const json expected = json::array({
      {{"operation", "SelectFile"},
       {"title", "选择文件"},
       {"defaultDir", "/tmp"},
       {"defaultName", ""},
       {"filters", json::array({excel, all})}},
      {{"operation", "SaveFile"},
       {"title", "保存文件"},
       {"defaultDir", exportsDir},
       {"defaultName", "客户清单.xlsx"},
       {"filters", json::array({excel})}},
      {{"operation", "SelectDirectory"},
       {"title", "选择目录"},
       {"defaultDir", "/srv"},
       {"defaultName", ""},
       {"filters", json::array()}},
      {{"operation", "SelectFile"},
       {"title", "导入客户"},
       {"defaultDir", ""},
       {"defaultName", ""},
       {"filters", json::array()}},
  });
  auto cli = host.client();
  auto res = cli.Get("/test/dialogs", host.withToken());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(json::parse(res->body), expected);
}

TEST(BrowserHostClipboard, KeepsTheLastTextGiven) {
  RunningHost host;
  auto cli = host.client();
  auto before = cli.Get("/test/clipboard", host.withToken());
  ASSERT_TRUE(before);
  // A new host starts with an empty clipboard, so the text found later can only come from this
  // test.
  EXPECT_EQ(json::parse(before->body), json({{"text", ""}}));

  EXPECT_TRUE(host.result("SetClipboard", json::array({"第一段"})).is_null());
  // Replaces the first text and does not add to it. The line break and the Chinese characters must
  // survive JSON in both directions.
  EXPECT_TRUE(host.result("SetClipboard", json::array({"客户电话 138 0000 0000\n第二行"})).is_null());
  auto after = cli.Get("/test/clipboard", host.withToken());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
  EXPECT_EQ(json::parse(after->body), json({{"text", "客户电话 138 0000 0000\n第二行"}}));
}

TEST(BrowserHostContext, WithoutAContextDialogsAndClipboardAnswerNotReady) {
  RunningHost host;
  auto cli = host.client();
  // An answer and a clipboard text are put in place first, so that any call reaching the host
  // while it is away would leave a trace.
  cli.Post("/test/dialogs", host.withToken(), R"(["/tmp/kept.xlsx"])", "application/json");
  host.result("SetClipboard", json::array({"之前"}));

  auto off = cli.Post("/test/context", host.withToken(), R"({"ready": false})", "application/json");
  ASSERT_TRUE(off);
  EXPECT_EQ(off->status, 200);
  for (const char* name : {"SelectFile", "SaveFile", "SelectDirectory"}) {
    // An error and not the empty text, which a page would take for a cancelled dialog.
    EXPECT_EQ(host.error(name, json::array({json::object()})), "应用尚未就绪") << name;
  }
  EXPECT_EQ(host.error("SetClipboard", json::array({"之后"})), "应用尚未就绪");
  // Operations that need no host go on working.
  EXPECT_EQ(host.result("Login", kAdminLogin), kAdminResult);

  auto on = cli.Post("/test/context", host.withToken(), R"({"ready": true})", "application/json");
  ASSERT_TRUE(on);
  EXPECT_EQ(on->status, 200);
  // Nothing reached the host while it was away: the queued answer and the clipboard are as they were.
  EXPECT_EQ(host.result("SaveFile", json::array({json::object()})), "/tmp/kept.xlsx");
  auto clip = cli.Get("/test/clipboard", host.withToken());
  ASSERT_TRUE(clip);
  EXPECT_EQ(json::parse(clip->body), json({{"text", "之前"}}));
  auto dialogs = cli.Get("/test/dialogs", host.withToken());
  ASSERT_TRUE(dialogs);
  // Only the SaveFile after the return is on record; the three dialogs refused before it never
  // reached showDialog.
  EXPECT_EQ(json::parse(dialogs->body).size(), 1u);
  EXPECT_TRUE(host.result("SetClipboard", json::array({"之后"})).is_null());

  // The text "false" is no boolean, {} lacks the key, and the last two are not objects. None of
  // them may change the context.
  for (const char* body : {R"({"ready": "false"})", R"({})", R"([false])", ""}) {
    SCOPED_TRACE(body);
    auto res = cli.Post("/test/context", host.withToken(), body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
  }
  // The empty text, and not the error, shows that the context is still in place. The one queued
  // answer was used up above.
  EXPECT_EQ(host.result("SelectDirectory", json::array({json::object()})), "");
}

// Idle connections that have sent nothing yet, as a browser keeps them open between calls.
class IdleConnections {
 public:
  // A connection that fails is closed and left out, so the test sees the shortfall in size()
  // before it relies on the number.
  IdleConnections(int port, int count) {
    for (int i = 0; i < count; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port));
      // The socket API expects both address and port in network byte order.
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        fds_.push_back(fd);
      } else if (fd >= 0) {
        close(fd);
      }
    }
  }
  ~IdleConnections() {
    // The connections stay open as long as the object lives, which keeps them idle for the whole
    // test.
    for (int fd : fds_) close(fd);
  }
  size_t size() const { return fds_.size(); }

 private:
  std::vector<int> fds_;
};

TEST(BrowserHostConcurrency, CallsAreAnsweredWhileManyConnectionsSitIdle) {
  RunningHost host;
  // More idle connections than a default-sized pool has workers: if each pinned a worker the
  // calls below would wait for the keep-alive time-out, well past the client's read time-out.
  IdleConnections idle(host.port(), 24);
  ASSERT_EQ(idle.size(), 24u);

  // The threads only count good answers, and the total is checked once after they have ended.
  std::atomic<int> answered = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      auto cli = host.client();
      // Short on purpose: a call stuck behind an idle connection fails here instead of succeeding
      // late.
      cli.set_read_timeout(3);
      for (int i = 0; i < 20; ++i) {
        auto res = cli.Post("/bridge/CurrentUserInfo", host.withToken(), "[]", "application/json");
        // A time-out gives a result that tests false, so it is checked before the status and
        // simply goes uncounted. Nobody has signed in, so the expected answer is the error text.
        if (res && res->status == 200 && json::parse(res->body) == json({{"error", "尚未登录"}})) ++answered;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads with 20 calls each: all 160 must have been answered.
  EXPECT_EQ(answered, 8 * 20);
}

// Reads one HTTP answer from a connected socket: the head, then as many body bytes as it announces.
bool readAnswer(int fd, std::string& head, std::string& body) {
  // Local to one call, so bytes after the announced body are lost with it. The caller must
  // therefore wait for each answer before it sends the next request.
  std::string data;
  char buf[4096];
  size_t headEnd = std::string::npos;
  size_t length = 0;
  for (;;) {
    // Looks for the blank line until it is found; after that the head is not parsed again.
    if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
      head = data.substr(0, headEnd);
      const auto at = head.find("Content-Length: ");
      // An answer without a length, such as a chunked one, cannot be measured here and counts as a
      // failure.
      if (at == std::string::npos) return false;
      // 16 is the length of "Content-Length: "; stoul stops at the line break after the digits.
      length = std::stoul(head.substr(at + 16));
    }
    // The 4 is the blank line's "\r\n\r\n". With a head of 120 bytes and a length of 25, the
    // answer is complete at 149.
    if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length) {
      body = data.substr(headEnd + 4, length);
      return true;
    }
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    // 0 means the host closed the connection and a negative value an error; in both cases the
    // answer stayed incomplete.
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
}

TEST(BrowserHostConcurrency, OneConnectionCarriesCallAfterCall) {
  RunningHost host;
  // A bare socket, because an HTTP client may quietly reconnect and so hide a connection the host
  // had closed.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(host.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A page makes its calls over a few long-lived connections; the host must not close one after
  // a handful of requests (the library's default is five).
  const std::string request = "POST /bridge/CurrentUserInfo HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(host.port()) + "\r\nX-Bridge-Token: " + host.token() +
                              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n[]";
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    // With MSG_NOSIGNAL a connection closed by the host makes send fail, and the test reports it;
    // otherwise the signal could end the whole test program.
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string head, body;
    ASSERT_TRUE(readAnswer(fd, head, body));
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
    // Catches the round in which the host announces the end, before the next send would run into
    // it.
    EXPECT_EQ(head.find("Connection: close"), std::string::npos) << head;
    EXPECT_EQ(body, "{\"error\":\"尚未登录\"}");
  }
  close(fd);
}

}  // namespace
}  // namespace velmora::browser_host::testing

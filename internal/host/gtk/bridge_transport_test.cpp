// The desktop transport in a real WebKit view (needs a display: run under scripts/with-display).
// A small test page of its own is served through the program's asset scheme and calls the real
// service through window.go.service.Service, plus a few test operations added to the table.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "bridge/dispatcher.h"
#include "host/gtk/asset_scheme.h"
#include "host/gtk/gtk_host_context.h"
#include "host/gtk/web_view_harness.h"
#include "service/service.h"
#include "service/startup.h"
#include "testing/services_in_temp_dir.h"

namespace velmora::host::gtk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::WebViewHarness;

// --- The test page ------------------------------------------------------------------------

constexpr std::string_view kIndex = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge test</title>
<script src="/assets/watch.js"></script>
<script type="module" src="/assets/checks.js"></script>
<link rel="stylesheet" href="/assets/page.css">
</head><body>
<p id="text">中文页面</p>
<input id="field">
<a id="outside" href="http://127.0.0.1:9/">outside</a>
<a id="popup" href="velmora://app/second.html" target="_blank">popup</a>
<script>window.inlineRan = true;</script>
</body></html>)";

// Classic script: runs first, so it sees every refusal of the page's policy.
constexpr std::string_view kWatch = R"(
window.violations = [];
document.addEventListener("securitypolicyviolation",
  (e) => violations.push(e.effectiveDirective.replace(/-(elem|attr)$/, "")));
window.keys = [];
const modifiers = ["Control", "Shift", "Alt", "Meta"];
addEventListener("keydown", (e) => {
  if (!modifiers.includes(e.key)) keys.push((e.ctrlKey ? "ctrl+" : "") + (e.altKey ? "alt+" : "") + e.key);
}, true);
window.wheels = { plain: 0, ctrl: 0 };
addEventListener("wheel", (e) => wheels[e.ctrlKey ? "ctrl" : "plain"]++, true);
window.marker = "first page";
)";

// The page's own checks: a result, a Chinese error text and a refused call.
constexpr std::string_view kChecks = R"(
import { settle } from "./helper.js";
const service = window.go.service.Service;
window.scenario = (async () => ({
  login: await settle(service.Login("admin", "tulip4Rx")),
  wrongPassword: await settle(service.Login("admin", "wrong-password")),
  wrongCount: await settle(service.Login("admin")),
  logout: await settle(service.Logout()),
}))();
)";

// settle turns either outcome into a plain object, so that a rejection can travel back to the test
// as JSON. The kind is recorded because JSON drops an undefined value. The function is also put on
// window, where scripts run by the tests reach it without an import, and helperLoaded is what
// SetUp polls for.
constexpr std::string_view kHelper = R"(
export async function settle(promise) {
  try {
    const value = await promise;
    return { ok: true, kind: value === undefined ? "undefined" : value === null ? "null" : typeof value, value };
  } catch (e) {
    return { ok: false, isError: e instanceof Error, message: String(e && e.message) };
  }
}
window.settle = settle;
window.helperLoaded = true;
)";

// Generated text shows up only in the computed style, not in textContent, so a test can tell that
// the sheet was applied.
constexpr std::string_view kCss = R"(#text::after { content: "页面样式"; })";

// No charset in the document: it must come from the response.
constexpr std::string_view kSecond = R"(<!doctype html><html><head><title>second</title></head>
<body><p id="text">第二页</p></body></html>)";

// Paths have no leading slash, the form assetPathFor produces. Names the tests ask for but that
// are not listed here, such as assets/missing.js, are meant to give a 404.
const EmbeddedFile kTestPage[] = {
    {"index.html", kIndex, "text/html; charset=utf-8"},
    {"assets/watch.js", kWatch, "text/javascript; charset=utf-8"},
    {"assets/checks.js", kChecks, "text/javascript; charset=utf-8"},
    {"assets/helper.js", kHelper, "text/javascript; charset=utf-8"},
    {"assets/page.css", kCss, "text/css; charset=utf-8"},
    {"second.html", kSecond, "text/html; charset=utf-8"},
};

// The pointer leads into the static table, so it stays valid for as long as a response may read
// from it.
const EmbeddedFile* findTestFile(std::string_view path) {
  for (const auto& file : kTestPage) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

// --- Test operations beside the real ones ---------------------------------------------------

struct Rendezvous {
  // Guards every field below, which worker threads and the test's main thread both use.
  std::mutex mutex;
  std::condition_variable changed;
  // Calls that have entered Meet. It is never counted down, so a test sets it to 0 before it
  // starts.
  int inside = 0;
  std::set<std::thread::id> threads;
  // Set by Hold once its call is on a worker, so the test knows that the call has really begun.
  bool holding = false;
  // Set by the test to let Hold return.
  bool released = false;
};
// Shared by all tests of the process, so each test that uses it first puts back the fields it
// depends on.
Rendezvous gRendezvous;
// Atomic because Count raises it on worker threads while the test reads it on the main thread.
std::atomic<int> gCounted{0};

// Each operation gets its arguments as the text of a JSON array and must return JSON text, since
// the success envelope takes it in unparsed. They run on worker threads, so whatever they share is
// locked or atomic.
void addTestOperations(bridge::Dispatcher& dispatcher) {
  // Parsing and dumping the first argument sends it through JSON both ways: "[5]" answers "5".
  dispatcher.add("Echo", [](service::Service&, std::string_view args) { return json::parse(args).at(0).dump(); });
  dispatcher.add("Fail", [](service::Service&, std::string_view args) -> std::string {
    throw Error(json::parse(args).at(0).get<std::string>());
  });
  // Answers only once `count` calls are inside at the same time: serialised calls would time out.
  dispatcher.add("Meet", [](service::Service&, std::string_view args) -> std::string {
    const int count = json::parse(args).at(0).get<int>();
    std::unique_lock lock(gRendezvous.mutex);
    // Recorded under the lock and as a set, so a thread that served two calls would count once.
    gRendezvous.threads.insert(std::this_thread::get_id());
    ++gRendezvous.inside;
    gRendezvous.changed.notify_all();
    // With a count of 4 the first three calls wait here, giving up the lock, and the fourth raises
    // inside to 4 and finds the condition met. As inside never falls, the woken calls find it met
    // too, in whatever order they get the lock.
    if (!gRendezvous.changed.wait_for(lock, 10s, [&] { return gRendezvous.inside >= count; })) {
      throw Error("没有等到其他调用");
    }
    return "true";
  });
  // Counts the calls that reached the service.
  dispatcher.add("Count", [](service::Service&, std::string_view) { return std::to_string(++gCounted); });
  // Blocks until the test releases it, to finish after the window has gone.
  dispatcher.add("Hold", [](service::Service&, std::string_view) -> std::string {
    std::unique_lock lock(gRendezvous.mutex);
    gRendezvous.holding = true;
    gRendezvous.changed.notify_all();
    // Waiting gives up the mutex, without which the test could neither read holding nor set
    // released.
    gRendezvous.changed.wait(lock, [] { return gRendezvous.released; });
    // The quotes belong to the answer: it has to be a JSON string, not a bare word.
    return "\"late\"";
  });
}

// --- Fixture ------------------------------------------------------------------------------

class DesktopTransport : public ::testing::Test {
 protected:
  // Runs once for the suite. The display is checked first, as nothing that follows can work
  // without GTK, and the one services_ object then serves every test.
  static void SetUpTestSuite() {
    ASSERT_TRUE(testing::initGtk()) << "no display: run under scripts/with-display";
    services_ = std::make_unique<velmora::testing::ServicesInTempDir>();
  }
  static void TearDownTestSuite() { services_.reset(); }

  // The operations have to be added before the harness is built: the bridge script is made from
  // the dispatcher's names at that moment, and a name added later would have no function in the
  // page.
  void SetUp() override {
    addTestOperations(dispatcher_);
    harness_ = std::make_unique<WebViewHarness>(findTestFile, dispatcher_);
    ASSERT_TRUE(harness_->load()) << harness_->lastError();
    // On a busy machine the module scripts may still be running when the load is reported
    // finished; give them a few seconds before calling them missing.
    ASSERT_EQ(run("for (let i = 0; i < 100 && window.helperLoaded !== true; ++i) "
                  "await new Promise((r) => setTimeout(r, 50)); return window.helperLoaded === true;"),
              json(true))
        << "the module scripts did not run";
    // The page's own checks call the service at load; let them end before a test begins.
    ASSERT_TRUE(run("await window.scenario; return true;").is_boolean());
  }
  // Takes the view down while dispatcher_ and service_, which its calls use, still exist.
  void TearDown() override { harness_.reset(); }

  // Runs body as the inside of an async function, so it may await and must return its result. A
  // failing script is reported but does not end the test; the caller goes on with a null value.
  json run(const std::string& body) {
    auto result = harness_->evaluate(body);
    if (!result) ADD_FAILURE() << "script failed: " << harness_->lastError() << "\n" << body;
    return result ? json::parse(*result) : json();
  }
  // Calls one operation through the bridge: settle(Service.NAME(ARGS)).
  json call(const std::string& name, const std::string& args = "") {
    // args is JavaScript source, not JSON, so a test can also pass undefined or several arguments.
    // JSON text works as well, being valid as a literal: "5" gives Service.Echo(5).
    return run("return await settle(window.go.service.Service." + name + "(" + args + "));");
  }

  std::string uri() const { return webkit_web_view_get_uri(harness_->view()); }

  // Real input through the X server, the way a user's keyboard and mouse arrive. "%W" in the
  // commands stands for the test window.
  void xdotool(std::string commands) {
    const auto xid = std::to_string(harness_->xid());
    // Ends because the number put in holds no "%W" of its own.
    for (size_t at; (at = commands.find("%W")) != std::string::npos;) commands.replace(at, 2, xid);
    // The window is activated first, and --sync waits for that, so that the keys which follow go
    // to it and not to another window.
    const std::string line = "xdotool windowactivate --sync " + xid + " " + commands;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    // The main loop stands still while std::system blocks; the view gets to handle the input only
    // in this time.
    testing::runFor(300ms);
  }

  // The order matters: dispatcher_ refers to service_ and the harness to dispatcher_, and members
  // are destroyed from the last to the first.
  service::Service service_;
  bridge::Dispatcher dispatcher_{service_};
  std::unique_ptr<WebViewHarness> harness_;
  static inline std::unique_ptr<velmora::testing::ServicesInTempDir> services_;
};

// --- Calls --------------------------------------------------------------------------------

TEST_F(DesktopTransport, ThePagesOwnChecksSeeAResultAnErrorTextAndARefusal) {
  // The promise was started by checks.js at load, so this reads its outcome and makes no new
  // calls.
  const json scenario = run("return await window.scenario;");

  const json& login = scenario["login"];
  // Stops here on a failure, since the fields read next exist only in a successful answer.
  ASSERT_TRUE(login["ok"].get<bool>()) << login;
  EXPECT_EQ(login["value"]["username"], "admin");
  EXPECT_EQ(login["value"]["role"], "admin");
  EXPECT_TRUE(login["value"]["userId"].is_number_integer()) << login;

  const json& wrongPassword = scenario["wrongPassword"];
  EXPECT_FALSE(wrongPassword["ok"].get<bool>());
  EXPECT_TRUE(wrongPassword["isError"].get<bool>());
  EXPECT_EQ(wrongPassword["message"], "账号或密码错误");

  const json& wrongCount = scenario["wrongCount"];
  EXPECT_FALSE(wrongCount["ok"].get<bool>());
  EXPECT_TRUE(wrongCount["isError"].get<bool>());
  // Asking the dispatcher directly with the same arguments gives the expected text, so the check
  // holds whatever the wording. The next line makes sure that it is the complaint about the number
  // of arguments and not some other refusal.
  EXPECT_EQ(wrongCount["message"], dispatcher_.call("Login", R"(["admin"])").error);
  EXPECT_NE(wrongCount["message"].get<std::string>().find("参数个数"), std::string::npos) << wrongCount;

  // An operation with no value resolves with no value.
  EXPECT_TRUE(scenario["logout"]["ok"].get<bool>());
  // Either kind counts as no value.
  EXPECT_TRUE(scenario["logout"]["kind"] == "null" || scenario["logout"]["kind"] == "undefined") << scenario;
}

TEST_F(DesktopTransport, PublishesEveryOperationAsAFunctionReturningAPromise) {
  // The page sorts its keys, so the comparison by position below needs names() to give the same
  // order.
  const json published = run(R"(
    const service = window.go.service.Service;
    return Object.keys(service).sort().map((name) => [name, typeof service[name]]);)");
  std::vector<std::string> names = dispatcher_.names();
  // Equal sizes keep the indexing in the loop within the published list.
  ASSERT_EQ(published.size(), names.size()) << published;
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(published[i], json::array({names[i], "function"}));
  // Every function answers with a promise, a refused call too (the arguments are wrong here).
  EXPECT_EQ(run(R"(
    const answer = window.go.service.Service.ResetUserPassword();
    answer.catch(() => {});
    return answer instanceof Promise;)"), json(true));
  EXPECT_EQ(run("return Object.isFrozen(window.go.service.Service);"), json(true));
  // The product's own table is part of it.
  const bridge::Dispatcher product(service_);
  // A dispatcher without the test operations stands for the product's table; its names must all be
  // found among those the page was given.
  for (const auto& name : product.names()) EXPECT_TRUE(dispatcher_.has(name)) << name;
}

TEST_F(DesktopTransport, ValuesArriveAsTheirJson) {
  // Each entry is read both as JavaScript source and as JSON. 9007199254740991 is 2^53 - 1, the
  // largest integer that a JavaScript number holds together with all those below it exactly.
  const char* values[] = {"0", "-42", "9007199254740991", "1.5", "\"中文 ✓\"", "\"\"", "true", "[]",
                          R"({"a":[1,{"b":null}],"名":"值"})"};
  for (const char* value : values) {
    const json answer = call("Echo", value);
    EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
    EXPECT_EQ(answer["value"], json::parse(value)) << value;
  }
  // Checked by kind, where settle tells null from undefined.
  EXPECT_EQ(call("Echo", "null")["kind"], "null");
}

TEST_F(DesktopTransport, ErrorsRejectWithAnErrorWhoseMessageIsTheTextUnchanged) {
  // The texts try what could be changed on the way: quotes and backslashes, a line break like
  // those that separate the parts of a call, markup, a character beyond 16 bits, and spaces at
  // both ends.
  const std::string texts[] = {"账号或密码错误", "保存密码失败: disk I/O error", "带\"引号\"和\\反斜杠",
                               "两行\n文本", "</script><b>粗</b>", "😀 表情", " 前后空格 "};
  for (const auto& text : texts) {
    // Dumping the text as JSON makes a JavaScript string literal with its quotes and line breaks
    // escaped.
    const json answer = call("Fail", json(text).dump());
    EXPECT_FALSE(answer["ok"].get<bool>()) << text;
    EXPECT_TRUE(answer["isError"].get<bool>()) << text;
    EXPECT_EQ(answer["message"], text);
  }
}

TEST_F(DesktopTransport, RefusedCallsRejectWithTheBridgesOwnMessage) {
  // args is what the script writes between the parentheses, and argsJson is the array the page
  // should send for it. The two differ for undefined, which JSON.stringify turns into null within
  // an array, so Logout(undefined) arrives as a call with one argument.
  const struct {
    const char* name;
    const char* args;
    const char* argsJson;
  } refused[] = {
      {"Login", "", "[]"},
      {"Login", "1, 2", "[1,2]"},
      {"Login", "'a', 'b', 'c'", R"(["a","b","c"])"},
      {"ToggleUserEnable", "1.5", "[1.5]"},
      {"ToggleUserEnable", "'7'", R"(["7"])"},
      {"Logout", "undefined", "[null]"},
  };
  for (const auto& c : refused) {
    const std::string expected = dispatcher_.call(c.name, c.argsJson).error;
    // An empty text would mean that the dispatcher accepted the call, and the row would then test
    // no refusal.
    ASSERT_FALSE(expected.empty()) << c.name << c.argsJson;
    const json answer = call(c.name, c.args);
    EXPECT_FALSE(answer["ok"].get<bool>()) << c.name << "(" << c.args << ")";
    EXPECT_TRUE(answer["isError"].get<bool>());
    EXPECT_EQ(answer["message"], expected) << c.name << "(" << c.args << ")";
  }
  // Arguments JSON cannot carry never reach the service.
  const json cyclic = run("const a = []; a.push(a); return await settle(window.go.service.Service.Echo(a));");
  // An array that holds itself makes JSON.stringify throw, and the script answers with a rejection
  // without posting anything.
  EXPECT_FALSE(cyclic["ok"].get<bool>());
  EXPECT_TRUE(cyclic["isError"].get<bool>());
}

TEST_F(DesktopTransport, EachCallRunsOnAThreadOfItsOwn) {
  {
    std::lock_guard lock(gRendezvous.mutex);
    // Counts left from an earlier run would let calls through before all four are inside.
    gRendezvous.inside = 0;
    gRendezvous.threads.clear();
  }
  // map starts all four calls before the first is awaited. Awaited one by one, the first would
  // wait for the others until its time ran out.
  const json answers = run(R"(
    const service = window.go.service.Service;
    return await Promise.all([1, 2, 3, 4].map(() => settle(service.Meet(4))));)");
  for (const auto& answer : answers) EXPECT_TRUE(answer["ok"].get<bool>()) << answers;
  std::lock_guard lock(gRendezvous.mutex);
  // No thread can have served two of the calls, as all four were held inside Meet at the same
  // time.
  EXPECT_EQ(gRendezvous.threads.size(), 4u);
  EXPECT_EQ(gRendezvous.threads.count(std::this_thread::get_id()), 0u) << "a call ran on the main thread";
}

TEST_F(DesktopTransport, ManyCallsAtOnceEachGetTheirOwnAnswer) {
  // Every third call fails, which makes 100 errors among 300 calls. Promise.all keeps the order of
  // the calls and not that of the answers, so a reply given to the wrong call shows at its index:
  // 3 must give "错误 3" and 4 the value 4.
  const json answers = run(R"(
    const service = window.go.service.Service;
    const calls = [];
    for (let i = 0; i < 300; i++) calls.push(i % 3 === 0 ? settle(service.Fail("错误 " + i)) : settle(service.Echo(i)));
    return await Promise.all(calls);)");
  ASSERT_EQ(answers.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    if (i % 3 == 0) {
      EXPECT_EQ(answers[i]["message"], "错误 " + std::to_string(i));
    } else {
      EXPECT_EQ(answers[i]["value"], i);
    }
  }
}

// Calls reuse threads, but a call that waits must never hold up the next: here a real folder
// dialog keeps one call waiting on the main thread while others come and go.
TEST_F(DesktopTransport, CallsAnswerWhileAnotherWaitsInADialog) {
  auto context = GtkHostContext::create(harness_->window());
  service::Service::SetContext(context);
  // The promise is kept on window and not awaited, because it settles only after the dialog is
  // closed further down.
  run("window.folder = settle(window.go.service.Service.SelectDirectory({})); return true;");
  GtkWidget* chooser = nullptr;
  // The dialog opens on this same thread, so the main loop has to run while the test looks for it.
  ASSERT_TRUE(testing::runUntil([&] {
    GList* list = gtk_window_list_toplevels();
    for (GList* item = list; item != nullptr; item = item->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
        chooser = GTK_WIDGET(item->data);
      }
    }
    // The list belongs to the caller, but the windows in it do not, so chooser stays usable after
    // this.
    g_list_free(list);
    return chooser != nullptr;
  })) << "no folder dialog appeared";

  // Twenty calls one after another, then three at once, all while the folder call is still waiting
  // for its answer.
  const json answers = run(R"(
    const service = window.go.service.Service;
    const one = [];
    for (let i = 0; i < 20; i++) one.push(await settle(service.Echo(i)));
    const together = await Promise.all([1, 2, 3].map((i) => settle(service.Echo(i))));
    return { one, together };)");
  ASSERT_EQ(answers["one"].size(), 20u) << answers;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(answers["one"][i]["value"], i);
  // Index 2 holds the answer to Echo(3).
  EXPECT_EQ(answers["together"][2]["value"], 3);
  // Shows that the calls were answered during the wait and not after it.
  EXPECT_TRUE(gtk_widget_get_visible(chooser)) << "the dialog went away by itself";

  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  const json folder = run("return await window.folder;");
  EXPECT_TRUE(folder["ok"].get<bool>()) << folder;
  EXPECT_EQ(folder["value"], "") << "a cancelled dialog answers no folder";
  // The context is static, so it is cleared for the tests that follow, and before close() so that
  // the service no longer holds a closed one.
  service::Service::SetContext(nullptr);
  context->close();
}

// The message handler is there in every frame; only the top frame's bridge script may call.
TEST_F(DesktopTransport, CallsFromAChildFrameAreRefusedUnrun) {
  // The counter outlives a test, so it starts again from 0 here.
  gCounted = 0;
  // The frame has no address, so it stays an empty document of the page's own origin. The attempts
  // differ in where they fail: an empty key has the wrong length, 32 zeros have the right length
  // but the wrong digits, and an object is not text and is never parsed. The last is sent from the
  // top frame, to show that the key decides and not the frame.
  const json answer = run(R"(
    const frame = document.createElement("iframe");
    document.body.append(frame);
    const child = frame.contentWindow;
    const handler = child.webkit && child.webkit.messageHandlers.velmoraBridge;
    const send = (target, message) =>
      target.postMessage(message).then((text) => JSON.parse(text), (e) => ({ thrown: String(e) }));
    return {
      sameOrigin: child.location.origin === location.origin || child.origin === origin,
      childHasHandler: !!handler,
      childHasGo: "go" in child,
      noKey: await send(handler, "\nCount\n[]"),
      guessedKey: await send(handler, "0".repeat(32) + "\nCount\n[]"),
      object: await send(handler, { name: "Count", args: "[]" }),
      topFrameWithoutKey: await send(window.webkit.messageHandlers.velmoraBridge, "\nCount\n[]"),
    };)");
  // Without a handler in the child frame there would be nothing to refuse, so the test stops here.
  ASSERT_TRUE(answer["childHasHandler"].get<bool>()) << "no handler in the child frame: the test proves nothing";
  EXPECT_TRUE(answer["sameOrigin"].get<bool>()) << answer;
  EXPECT_FALSE(answer["childHasGo"].get<bool>()) << "the bridge script ran in the child frame";
  const json refused = {{"ok", false}, {"error", "调用不是来自程序页面，已拒绝"}};
  EXPECT_EQ(answer["noKey"], refused);
  EXPECT_EQ(answer["guessedKey"], refused);
  EXPECT_EQ(answer["topFrameWithoutKey"], refused) << "a message without the key passed in the top frame";
  EXPECT_EQ(answer["object"], json({{"ok", false}, {"error", "调用格式不对"}}));
  // The error texts alone would not show that the operation was left unrun.
  EXPECT_EQ(gCounted, 0) << "a refused call reached the service";

  // The page's own calls still go through.
  EXPECT_EQ(call("Count")["value"], 1);
}

// A script that replaces postMessage after the bridge script ran (the page's, or a same-origin
// frame reaching into it) sees no call go by, so it cannot learn the key.
TEST_F(DesktopTransport, ReplacingPostMessageLaterRevealsNothing) {
  // Tries both places where the function could be replaced, the prototype and the handler object
  // itself. The second assignment may throw, so own notes how it went, for the failure message
  // only. The prototype is put back at the end.
  const json answer = run(R"(
    const seen = [];
    const handler = window.webkit.messageHandlers.velmoraBridge;
    const proto = Object.getPrototypeOf(handler);
    const original = proto.postMessage;
    proto.postMessage = function (message) { seen.push(JSON.stringify(message)); return original.call(this, message); };
    let own = "refused";
    try {
      handler.postMessage = (message) => { seen.push(JSON.stringify(message)); return original.call(handler, message); };
      own = "replaced";
    } catch (e) {}
    const result = await settle(window.go.service.Service.Echo(5));
    proto.postMessage = original;
    return { result, seen, own };)");
  EXPECT_TRUE(answer["result"]["ok"].get<bool>()) << answer;
  EXPECT_EQ(answer["result"]["value"], 5);
  // The script bound the original function at document start, so its calls pass neither
  // replacement, while the answer above shows that the call was made.
  EXPECT_EQ(answer["seen"], json::array()) << answer;
}

TEST_F(DesktopTransport, AnAnswerAfterTheWindowHasGoneIsDropped) {
  {
    // Both flags are cleared first, or a Hold from an earlier run would make this one return at
    // once.
    std::lock_guard lock(gRendezvous.mutex);
    gRendezvous.holding = false;
    gRendezvous.released = false;
  }
  // Not awaited: the promise must still be open when the window goes.
  run("window.go.service.Service.Hold(); return true;");
  // The window may go only once the call is inside Hold; a call that arrived after closing would
  // be refused without running.
  ASSERT_TRUE(testing::runUntil([] {
    std::lock_guard lock(gRendezvous.mutex);
    return gRendezvous.holding;
  }));
  harness_->destroyWindow();
  {
    std::lock_guard lock(gRendezvous.mutex);
    // Released only after the window has gone, which fixes the order that the test is about.
    gRendezvous.released = true;
    gRendezvous.changed.notify_all();
  }
  harness_->transport().waitForCalls();
  // waitForCalls covers the worker only. The answer is queued for the main thread before the
  // worker counts as finished, so the loop has to run until it is taken up and counted as dropped.
  EXPECT_TRUE(testing::runUntil([&] { return harness_->transport().droppedReplies() == 1; }, 5s));
}

TEST_F(DesktopTransport, DialogOperationsAnswerNotReadyUntilTheHostContextIsSet) {
  // Needs the context to be unset at this point, which is why the tests that set one clear it
  // again.
  for (const char* call_ : {"SetClipboard('x')", "SelectFile({})", "SaveFile({})", "SelectDirectory({})"}) {
    const json answer = run(std::string("return await settle(window.go.service.Service.") + call_ + ");");
    EXPECT_EQ(answer["message"], "应用尚未就绪") << call_;
  }

  auto context = GtkHostContext::create(harness_->window());
  service::Service::SetContext(context);
  const std::string text = "墨衡簿 剪贴板 ✓ 😀";
  const json answer = call("SetClipboard", json(text).dump());
  EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
  // Returns a copy for the caller to free, or null when the clipboard holds no text.
  gchar* pasted = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(std::string(pasted), text);
  g_free(pasted);

  service::Service::SetContext(nullptr);
  context->close();
}

// --- What the page may load ---------------------------------------------------------------

TEST_F(DesktopTransport, ServesTheTreeWithItsTypesAndAPolicyAnd404Otherwise) {
  // These requests go to the page's own origin, which connect-src allows, so they show what the
  // scheme answers. The missing file fails in the lookup, while the folder already gets an empty
  // path from assetPathFor.
  const json answer = run(R"(
    const index = await fetch("/");
    const script = await fetch("/assets/helper.js");
    const missing = await fetch("/assets/missing.js");
    const folder = await fetch("/assets/");
    return {
      index: [index.status, index.headers.get("content-type"), index.headers.get("content-security-policy")],
      script: [script.status, script.headers.get("content-type")],
      missing: missing.status,
      folder: folder.status,
      text: document.getElementById("text").textContent,
      styled: getComputedStyle(document.getElementById("text"), "::after").content,
    };)");
  EXPECT_EQ(answer["index"], json::array({200, "text/html; charset=utf-8", kContentSecurityPolicy}));
  EXPECT_EQ(answer["script"], json::array({200, "text/javascript; charset=utf-8"}));
  EXPECT_EQ(answer["missing"], 404);
  EXPECT_EQ(answer["folder"], 404);
  EXPECT_EQ(answer["text"], "中文页面");
  // The computed value of content is a CSS string, so the quotes are part of it.
  EXPECT_EQ(answer["styled"], "\"页面样式\"");
}

TEST_F(DesktopTransport, ThePolicyRefusesEverythingFromElsewhere) {
  // A refused connection and a refusal by the policy look alike to the script, so the list of
  // violations is what tells them apart. The frame gets 300 ms in which it could load before its
  // document is searched.
  const json answer = run(R"(
    const image = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve("loaded");
      img.onerror = () => resolve("refused");
      img.src = src;
    });
    let remoteFetch;
    try { await fetch("http://127.0.0.1:9/"); remoteFetch = "fetched"; } catch (e) { remoteFetch = "refused"; }
    // Frames are refused even from the page's own origin.
    const frame = document.createElement("iframe");
    frame.src = "/second.html";
    document.body.append(frame);
    let worker;
    try { new Worker("/assets/helper.js"); worker = "started"; } catch (e) { worker = "refused"; }
    const result = {
      inlineRan: window.inlineRan === true,
      remoteImage: await image("http://127.0.0.1:9/x.png"),
      dataImage: await image("data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw=="),
      ownImage: await image("/assets/missing.png"),
      remoteFetch,
    };
    await new Promise((r) => setTimeout(r, 300));
    let framed = null;
    try { framed = frame.contentDocument && frame.contentDocument.getElementById("text"); } catch (e) {}
    result.framed = framed ? framed.textContent : null;
    result.worker = worker;
    result.violations = [...new Set(violations)].sort();
    return result;)");
  EXPECT_FALSE(answer["inlineRan"].get<bool>()) << "an inline script ran";
  EXPECT_EQ(answer["remoteImage"], "refused");
  // The one picture that must load: img-src allows data: beside the page's own origin.
  EXPECT_EQ(answer["dataImage"], "loaded");
  EXPECT_EQ(answer["remoteFetch"], "refused");
  // Stays null unless the paragraph of second.html is found within the frame.
  EXPECT_EQ(answer["framed"], nullptr) << "a page of the own origin loaded in a frame";
  EXPECT_EQ(answer["worker"], "refused");
  // The inline script is reported as script-src-elem, which watch.js shortens to script-src. The
  // worker appears as worker-src although the policy only sets child-src, which stands in for it.
  EXPECT_EQ(answer["violations"], json::array({"connect-src", "frame-src", "img-src", "script-src", "worker-src"}))
      << answer;
}

TEST_F(DesktopTransport, NavigationElsewhereAndNewWindowsAreRefused) {
  // Kept to show at the end that no attempt finished a load, not even one that led back to the
  // same address.
  const int loads = harness_->finishedLoads();
  // Counts the top-level windows, so that a window opened by the page shows as a higher number.
  const auto toplevels = [] {
    GList* list = gtk_window_list_toplevels();
    const guint count = g_list_length(list);
    g_list_free(list);
    return count;
  };
  const guint windows = toplevels();
  // about:blank and another host of the scheme would load if they were let through.
  const char* attempts[] = {"location.href = 'about:blank'",
                            "location.href = 'velmora://other/'",
                            "location.href = 'http://127.0.0.1:9/'",
                            "document.getElementById('outside').click()",
                            "location.href = 'file:///etc/passwd'",
                            "window.open('velmora://app/second.html')",
                            "document.getElementById('popup').click()",
                            "window.open('https://example.com/')"};
  for (const char* attempt : attempts) {
    run(std::string(attempt) + "; return true;");
    // Navigation starts after the script has returned, so each attempt gets time to take effect
    // before the checks.
    testing::runFor(300ms);
    EXPECT_EQ(uri(), "velmora://app/") << attempt;
    // The marker was set by watch.js in this document and would be missing in any that does not
    // load that script.
    EXPECT_EQ(run("return window.marker;"), "first page") << attempt;
    EXPECT_EQ(toplevels(), windows) << attempt;
  }
  EXPECT_EQ(harness_->finishedLoads(), loads);

  // Inside its own origin the page does navigate; its charset comes from the response.
  run("location.href = 'velmora://app/second.html'; return true;");
  // Waits for a further finished load, as the old document is still there right after the
  // assignment.
  ASSERT_TRUE(testing::runUntil([&] { return harness_->finishedLoads() > loads; }));
  EXPECT_EQ(uri(), "velmora://app/second.html");
  // second.html names no charset, so this text is read correctly only if the one from the response
  // header is used.
  EXPECT_EQ(run("return document.getElementById('text').textContent;"), "第二页");
}

// --- What the user cannot do with the view ------------------------------------------------

TEST_F(DesktopTransport, BrowserShortcutsAndZoomKeysNeverReachThePage) {
  run("document.getElementById('field').focus(); return true;");
  xdotool("type --delay 20 ab");
  // Shows that typed keys arrive at all; without it the empty list of keys further down would mean
  // nothing.
  ASSERT_EQ(run("return document.getElementById('field').value;"), "ab") << "typing does not reach the page";

  const int loads = harness_->finishedLoads();
  // Forgets the two letters typed above, so that only the shortcuts could fill the list.
  run("window.keys.length = 0; return true;");
  xdotool("key F5 ctrl+r ctrl+shift+r alt+Left alt+Right ctrl+plus ctrl+equal ctrl+minus ctrl+0 F7 F12");
  // The listener in watch.js sits on window in the capture phase, so it would note a key before
  // any other part of the page.
  EXPECT_EQ(run("return window.keys;"), json::array()) << "a shortcut reached the page";
  EXPECT_EQ(harness_->finishedLoads(), loads) << "the page was reloaded";
  EXPECT_EQ(run("return window.marker;"), "first page");
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(harness_->view()), 1.0);
  // F7 is the usual key for caret browsing, so the setting must still be off after it was pressed.
  EXPECT_FALSE(webkit_settings_get_enable_caret_browsing(webkit_web_view_get_settings(harness_->view())));

  // Editing keys still work.
  xdotool("key ctrl+a BackSpace");
  // The field held "ab"; selecting all and deleting leaves it empty only if both keys got through.
  EXPECT_EQ(run("return document.getElementById('field').value;"), "");
}

TEST_F(DesktopTransport, TheWheelScrollsButDoesNotZoom) {
  // Buttons 4 and 5 are the wheel turned up and down. The first turn is made without Ctrl, the
  // other two while it is held.
  xdotool("mousemove --window %W 300 300 click 5 keydown ctrl click 4 click 5 keyup ctrl");
  const json wheels = run("return window.wheels;");
  // The plain turn has to arrive, or the missing Ctrl turns would prove nothing.
  EXPECT_GT(wheels["plain"].get<int>(), 0) << "the wheel does not reach the page";
  EXPECT_EQ(wheels["ctrl"], 0) << "Ctrl+wheel reached the page";
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(harness_->view()), 1.0);
}

TEST_F(DesktopTransport, ThereIsNoContextMenuAndNoDeveloperTools) {
  // Button 3 is the right one, which would normally open the menu.
  xdotool("mousemove --window %W 200 200 click 3");
  GList* list = gtk_window_list_toplevels();
  int menus = 0;
  for (GList* item = list; item != nullptr; item = item->next) {
    // An open GTK menu sits as the child of a top-level window of its own, so it is looked for
    // there and not inside the test window.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (gtk_widget_get_visible(GTK_WIDGET(item->data)) && child != nullptr && GTK_IS_MENU(child)) ++menus;
  }
  g_list_free(list);
  EXPECT_EQ(menus, 0) << "a context menu opened";
  EXPECT_FALSE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(harness_->view())));
  // The inspector object may exist without ever being opened, so the test is whether it has a
  // view. The null check has to come first, as the second call needs an inspector.
  EXPECT_EQ(webkit_web_view_get_inspector(harness_->view()) != nullptr &&
                webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(harness_->view())) != nullptr,
            false);
}

}  // namespace
}  // namespace velmora::host::gtk

// The real embedded front end in the program's web view, against the real service (needs a
// display: scripts/with-display). It must load under the page's policy without a single refusal
// or script error, show the sign-in screen and sign a user in through the desktop transport.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.h"
#include "host/embedded_files.h"
#include "host/gtk/first_frame.h"
#include "host/gtk/web_view_harness.h"
#include "service/service.h"
#include "service/startup.h"
#include "testing/services_in_temp_dir.h"

namespace velmora::host::gtk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::WebViewHarness;

// Put in before the page's own scripts: it keeps every refusal of the policy and every error.
constexpr const char* kSpy = R"(
window.__spy = { violations: [], errors: [] };
document.addEventListener("securitypolicyviolation",
  (e) => __spy.violations.push(e.effectiveDirective + " " + e.blockedURI));
addEventListener("error", (e) => {
  // Browsers report a resize observer that needed a second pass as an error event; it is none.
  if (!String(e.message).startsWith("ResizeObserver loop")) __spy.errors.push(String(e.message || e.type));
});
addEventListener("unhandledrejection", (e) => __spy.errors.push(String(e.reason && e.reason.message || e.reason)));
)";

class FrontEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testing::initGtk()) << "no display: run under scripts/with-display";
    services_ = std::make_unique<velmora::testing::ServicesInTempDir>();
  }
  static void TearDownTestSuite() { services_.reset(); }

  void SetUp() override {
    ASSERT_NE(findEmbeddedFile("index.html"), nullptr) << "the front end is not embedded";
    harness_ = std::make_unique<WebViewHarness>(findEmbeddedFile, dispatcher_);
    WebKitUserScript* spy = webkit_user_script_new(kSpy, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(harness_->view()), spy);
    webkit_user_script_unref(spy);
    ASSERT_TRUE(harness_->load()) << harness_->lastError();
    ASSERT_TRUE(waitFor("!!document.querySelector('input[type=password]')")) << "no sign-in form appeared";
  }

  json run(const std::string& body) {
    auto result = harness_->evaluate(body);
    if (!result) ADD_FAILURE() << "script failed: " << harness_->lastError() << "\n" << body;
    return result ? json::parse(*result) : json();
  }
  bool waitFor(const std::string& condition) {
    return testing::runUntil([&] {
      auto result = harness_->evaluate("return !!(" + condition + ");");
      return result && *result == "true";
    });
  }
  // Real keyboard input through the X server into the emptied field, then Return.
  void typeInto(const std::string& selector, const std::string& text, bool thenReturn = false) {
    run("const field = document.querySelector('" + selector + "'); field.value = '';"
        "field.dispatchEvent(new Event('input', { bubbles: true })); field.focus(); return true;");
    xdotool("type --delay 10 '" + text + "'");
    ASSERT_TRUE(waitFor("document.querySelector('" + selector + "').value === '" + text + "'"))
        << text << " was typed, the field holds " << run("return document.querySelector('" + selector + "').value;");
    if (thenReturn) xdotool("key Return");
  }
  void xdotool(const std::string& commands) {
    const std::string line = "xdotool windowactivate --sync " + std::to_string(harness_->xid()) + " " + commands;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  }

  service::Service service_;
  bridge::Dispatcher dispatcher_{service_};
  std::unique_ptr<WebViewHarness> harness_;
  static inline std::unique_ptr<velmora::testing::ServicesInTempDir> services_;
};

TEST_F(FrontEnd, LoadsUnderThePolicyWithoutRefusalsOrErrorsAndShowsTheSignInScreen) {
  testing::runFor(500ms);  // let late work (fonts, images, lazy screens) happen
  const json page = run(R"(
    return {
      title: document.title,
      route: location.hash,
      text: document.body.innerText,
      logo: [...document.images].every((img) => img.complete && img.naturalWidth > 0),
      styled: getComputedStyle(document.body).margin,
      spy: window.__spy,
    };)");
  EXPECT_EQ(page["title"], "墨衡簿");
  EXPECT_EQ(page["route"], "#/login");
  EXPECT_NE(page["text"].get<std::string>().find("账号"), std::string::npos) << page["text"];
  EXPECT_NE(page["text"].get<std::string>().find("密码"), std::string::npos) << page["text"];
  EXPECT_TRUE(page["logo"].get<bool>()) << "an image of the page did not load";
  EXPECT_EQ(page["spy"]["violations"], json::array()) << "the page's policy refused something";
  EXPECT_EQ(page["spy"]["errors"], json::array()) << "the page raised errors";
}

TEST_F(FrontEnd, AWrongPasswordShowsTheServicesTextAndTheRightOneSignsIn) {
  typeInto("form input:not([type=password])", "admin");
  typeInto("input[type=password]", "wrong-password", true);
  EXPECT_TRUE(waitFor("document.body.innerText.includes('账号或密码错误')")) << "the error text was not shown";
  EXPECT_EQ(run("return location.hash;"), "#/login");

  typeInto("input[type=password]", "tulip4Rx", true);
  EXPECT_TRUE(waitFor("location.hash !== '#/login'")) << "signing in did not leave the sign-in screen";
  const json user = run("return await window.go.service.Service.CurrentUserInfo();");
  EXPECT_EQ(user["username"], "admin");
  EXPECT_EQ(run("return window.__spy;"), json({{"violations", json::array()}, {"errors", json::array()}}));
}

// Work the sign-in screen does not need waits for its first frame, runs once, and only once the
// window is shown (before that the data may not be open yet).
TEST(AfterFirstFrame, RunsOnceWhenThePageHasDrawnItsFirstScreenAndTheWindowIsShown) {
  ASSERT_TRUE(testing::initGtk()) << "no display: run under scripts/with-display";
  velmora::testing::ServicesInTempDir services;
  service::Service service;
  const bridge::Dispatcher dispatcher(service);
  WebViewHarness harness(findEmbeddedFile, dispatcher);
  int ran = 0;
  FirstFrameWatch watch(webkit_web_view_get_user_content_manager(harness.view()), [&] { ++ran; });
  ASSERT_TRUE(harness.load()) << harness.lastError();
  ASSERT_TRUE(testing::runUntil([&] {
    auto drawn = harness.evaluate("return !!document.querySelector('input[type=password]');");
    return drawn && *drawn == "true";
  }));
  testing::runFor(1s);
  EXPECT_EQ(ran, 0) << "ran before the window was shown";
  // The page has reported its frame already, so showing the window runs it at once rather than
  // after the fallback's ten seconds.
  watch.start();
  EXPECT_EQ(ran, 1);
  // A second load of the page reports again; the work is not started twice.
  ASSERT_TRUE(harness.load()) << harness.lastError();
  testing::runFor(1s);
  EXPECT_EQ(ran, 1);
}

// A page that never says it has drawn (one that failed to load) does not hold that work back for
// ever.
TEST(AfterFirstFrame, APageThatNeverReportsLetsTheWorkStartAfterTheFallback) {
  ASSERT_TRUE(testing::initGtk()) << "no display: run under scripts/with-display";
  static const EmbeddedFile blank{"index.html", "<!doctype html><title>blank</title>", "text/html; charset=utf-8"};
  velmora::testing::ServicesInTempDir services;
  service::Service service;
  const bridge::Dispatcher dispatcher(service);
  WebViewHarness harness([](std::string_view path) { return path == "index.html" ? &blank : nullptr; }, dispatcher);
  int ran = 0;
  FirstFrameWatch watch(webkit_web_view_get_user_content_manager(harness.view()), [&] { ++ran; });
  ASSERT_TRUE(harness.load()) << harness.lastError();
  watch.start(1);
  testing::runFor(300ms);
  EXPECT_EQ(ran, 0) << "ran before the fallback's time";
  EXPECT_TRUE(testing::runUntil([&] { return ran == 1; }, 5s));
  testing::runFor(1500ms);
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace velmora::host::gtk

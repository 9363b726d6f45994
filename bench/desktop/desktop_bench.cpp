// Benchmarks of the desktop program (needs a display with a window manager: bench/desktop/run).
//
//   desktop_bench startup VELMORA [RUNS]  the real program, started RUNS times: from process start
//                                         to its window being mapped and to the sign-in screen
//                                         being drawn in it (read back from the X server), on a
//                                         first start (empty directory) and on a later start.
//   desktop_bench page [RUNS]             the embedded front end in the program's web view, in
//                                         process: from creating the view to load-finished and to
//                                         the sign-in form being in the page.
//   desktop_bench bridge [CALLS]          round trips through the desktop transport from the page,
//                                         one after another and many at once, beside the same
//                                         calls made straight on the dispatcher.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatcher.h"
#include "platform/embedded_files.h"
#include "platform/gtk/web_view_harness.h"
#include "service/service.h"
#include "service/startup.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Summary {
  double median, min, max;
};
Summary summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}
void printSummary(const char* label, const std::vector<double>& values, const char* unit = "ms") {
  if (values.empty()) {
    std::printf("%-58s no samples\n", label);
    return;
  }
  const Summary s = summarise(values);
  std::printf("%-58s median %8.1f %s   min %8.1f   max %8.1f   (%zu runs)\n", label, s.median, unit, s.min, s.max,
              values.size());
}

fs::path freshDirectory() {
  std::string pattern = (fs::temp_directory_path() / "zvr_bench_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// --- The real program, seen from the X server ------------------------------------------------

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

std::optional<Window> windowOfProcess(Display* display, pid_t pid) {
  const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
  const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), clientList, 0, 4096, False, XA_WINDOW, &type, &format,
                         &count, &remaining, &data) != Success || data == nullptr) {
    return std::nullopt;
  }
  std::optional<Window> found;
  const auto* windows = reinterpret_cast<Window*>(data);
  for (unsigned long i = 0; i < count && !found; ++i) {
    unsigned char* pidData = nullptr;
    unsigned long n, left;
    if (XGetWindowProperty(display, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left,
                           &pidData) == Success && pidData != nullptr) {
      if (n == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(pidData)) == pid) found = windows[i];
      XFree(pidData);
    }
  }
  XFree(data);
  return found;
}

// A blank page is one colour; the sign-in screen (gradient, card, fields, text) is many.
bool pageIsDrawn(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  std::set<unsigned long> colours;
  for (int row : {attributes.height / 3, attributes.height / 2, attributes.height * 2 / 3}) {
    XImage* image = XGetImage(display, window, 0, row, attributes.width, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    for (int x = 0; x < attributes.width; x += 2) colours.insert(XGetPixel(image, x, 0));
    XDestroyImage(image);
  }
  return colours.size() >= 12;
}

void closeLikeAUser(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager or a user's tool
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

struct StartSample {
  double mapped = -1, drawn = -1;
  int status = -1;
};

StartSample startOnce(Display* display, const fs::path& program, const fs::path& workingDirectory) {
  StartSample sample;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(workingDirectory.c_str()) != 0) _exit(127);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::optional<Window> window;
  while (millisSince(start) < 30000) {
    if (!window && (window = windowOfProcess(display, pid))) sample.mapped = millisSince(start);
    if (window && pageIsDrawn(display, *window)) {
      sample.drawn = millisSince(start);
      break;
    }
    if (waitpid(pid, &sample.status, WNOHANG) == pid) return sample;  // ended early: a failure
    std::this_thread::sleep_for(2ms);
  }
  if (window) closeLikeAUser(display, *window);
  int status = 0;
  for (int i = 0; i < 2000 && waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  sample.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::this_thread::sleep_for(300ms);  // the web view's helper processes wind down
  return sample;
}

int benchStartup(const fs::path& program, int runs) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  XSetErrorHandler(ignoreXErrors);
  std::vector<double> firstMapped, firstDrawn, laterMapped, laterDrawn;
  for (int run = 0; run < runs; ++run) {
    const fs::path dir = freshDirectory();
    fs::copy_file(program, dir / "velmora");
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    for (int start = 0; start < 2; ++start) {
      const StartSample sample = startOnce(display, dir / "velmora", elsewhere);
      if (sample.drawn < 0 || sample.status != 0) {
        std::fprintf(stderr, "run %d: the program did not show its page or failed (status %d)\n", run, sample.status);
        continue;
      }
      (start == 0 ? firstMapped : laterMapped).push_back(sample.mapped);
      (start == 0 ? firstDrawn : laterDrawn).push_back(sample.drawn);
    }
    fs::remove_all(dir);
  }
  XCloseDisplay(display);
  std::printf("Real program (%s), process start to:\n", program.c_str());
  printSummary("  window mapped, first start (database created)", firstMapped);
  printSummary("  sign-in screen drawn, first start (database created)", firstDrawn);
  printSummary("  window mapped, later start", laterMapped);
  printSummary("  sign-in screen drawn, later start", laterDrawn);
  return 0;
}

// --- In process: the page in the program's web view --------------------------------------------

struct ServiceFixture {
  fs::path dir = freshDirectory();
  velmora::service::Service service;
  velmora::bridge::Dispatcher dispatcher{service};
  ServiceFixture() { velmora::service::startServices(dir.string()); }
  ~ServiceFixture() {
    velmora::service::stopServices();
    fs::remove_all(dir);
  }
};

int benchPage(int runs) {
  if (!velmora::platform::gtk::testing::initGtk()) return 1;
  ServiceFixture fixture;
  std::vector<double> finished, form;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    velmora::platform::gtk::testing::WebViewHarness harness(velmora::platform::findEmbeddedFile, fixture.dispatcher);
    if (!harness.load()) continue;
    finished.push_back(millisSince(start));
    velmora::platform::gtk::testing::runUntil([&] {
      auto result = harness.evaluate("return !!document.querySelector('input[type=password]');");
      return result && *result == "true";
    });
    form.push_back(millisSince(start));
  }
  std::printf("Embedded front end in the program's web view (in process), view created to:\n");
  printSummary("  load-finished", finished);
  printSummary("  sign-in form in the page", form);
  return 0;
}

// --- Round trips through the transport --------------------------------------------------------

constexpr std::string_view kBridgePage = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module" src="/assets/loop.js"></script></head><body>bridge</body></html>)";
constexpr std::string_view kLoop = R"(
const service = window.go.service.Service;
const settle = (p) => p.then(() => true, () => false);
// The engine's own limit: a message answered at once on the main thread, no operation, no thread.
window.rawSequential = async (count) => {
  const start = performance.now();
  for (let i = 0; i < count; i++) await window.webkit.messageHandlers.benchEcho.postMessage(i);
  return performance.now() - start;
};
window.rawConcurrent = async (count, inFlight) => {
  const start = performance.now();
  let started = 0;
  const worker = async () => {
    while (started < count) { started++; await window.webkit.messageHandlers.benchEcho.postMessage(started); }
  };
  await Promise.all(Array.from({ length: inFlight }, worker));
  return performance.now() - start;
};
// Calls one after another; answers the wall time in ms.
window.sequential = async (name, args, count) => {
  const start = performance.now();
  for (let i = 0; i < count; i++) await settle(service[name](...args));
  return performance.now() - start;
};
// `inFlight` calls kept going at once until `count` have been answered.
window.concurrent = async (name, args, count, inFlight) => {
  const start = performance.now();
  let started = 0;
  const worker = async () => { while (started < count) { started++; await settle(service[name](...args)); } };
  await Promise.all(Array.from({ length: inFlight }, worker));
  return performance.now() - start;
};
)";
const velmora::platform::EmbeddedFile kBridgeFiles[] = {
    {"index.html", kBridgePage, "text/html; charset=utf-8"},
    {"assets/loop.js", kLoop, "text/javascript; charset=utf-8"},
};
const velmora::platform::EmbeddedFile* findBridgeFile(std::string_view path) {
  for (const auto& file : kBridgeFiles) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

int benchBridge(int calls) {
  if (!velmora::platform::gtk::testing::initGtk()) return 1;
  ServiceFixture fixture;
  velmora::platform::gtk::testing::WebViewHarness harness(findBridgeFile, fixture.dispatcher);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(harness.view());
  g_signal_connect(content, "script-message-with-reply-received::benchEcho",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "{\"ok\":true}");
                     webkit_script_message_reply_return_value(reply, value);
                     g_object_unref(value);
                     return TRUE;
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "benchEcho", nullptr);
  if (!harness.load()) return 1;
  velmora::platform::gtk::testing::runUntil([&] {
    auto result = harness.evaluate("return typeof window.sequential === 'function';");
    return result && *result == "true";
  });

  struct Case {
    const char* label;
    const char* name;
    const char* args;
  } cases[] = {
      {"CurrentUserInfo, signed out (answers 尚未登录)", "CurrentUserInfo", "[]"},
      {"Logout (no value)", "Logout", "[]"},
      {"ToggleUserEnable(\"x\") (refused by the bridge)", "ToggleUserEnable", "[\"x\"]"},
  };
  std::printf("Bridge round trips, %d calls each:\n", calls);
  std::printf("  %-46s %14s %14s %14s\n", "operation", "direct µs", "page seq µs", "page ×16 /s");
  {
    const std::string n = std::to_string(calls);
    auto sequential = harness.evaluate("return await window.rawSequential(" + n + ");");
    auto concurrent = harness.evaluate("return await window.rawConcurrent(" + n + ", 16);");
    if (!sequential || !concurrent) {
      std::fprintf(stderr, "the page loop failed: %s\n", harness.lastError().c_str());
      return 1;
    }
    std::printf("  %-46s %14s %14.1f %14.0f\n", "WebKit message answered at once (the limit)", "-",
                std::stod(*sequential) * 1000.0 / calls, calls / (std::stod(*concurrent) / 1000.0));
  }
  for (const auto& c : cases) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) fixture.dispatcher.call(c.name, c.args);
    const double direct = millisSince(start) * 1000.0 / calls;

    const std::string n = std::to_string(calls);
    auto sequential =
        harness.evaluate(std::string("return await window.sequential('") + c.name + "', " + c.args + ", " + n + ");");
    auto concurrent = harness.evaluate(std::string("return await window.concurrent('") + c.name + "', " + c.args +
                                       ", " + n + ", 16);");
    if (!sequential || !concurrent) {
      std::fprintf(stderr, "the page loop failed: %s\n", harness.lastError().c_str());
      return 1;
    }
    const double perCall = std::stod(*sequential) * 1000.0 / calls;
    const double perSecond = calls / (std::stod(*concurrent) / 1000.0);
    std::printf("  %-46s %14.1f %14.1f %14.0f\n", c.label, direct, perCall, perSecond);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "startup" && argc > 2) return benchStartup(fs::absolute(argv[2]), argc > 3 ? std::atoi(argv[3]) : 7);
    if (mode == "page") return benchPage(argc > 2 ? std::atoi(argv[2]) : 7);
    if (mode == "bridge") return benchBridge(argc > 2 ? std::atoi(argv[2]) : 2000);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: desktop_bench startup VELMORA [RUNS] | page [RUNS] | bridge [CALLS]\n");
  return 2;
}

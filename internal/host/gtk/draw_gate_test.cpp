// The web view's drawing is held back until it is released, a load fails or its web process ends
// (needs a display: run under scripts/with-display).
#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.h"
#include "host/gtk/draw_gate.h"
#include "host/gtk/web_view_harness.h"
#include "service/service.h"
#include "testing/services_in_temp_dir.h"

namespace velmora::host::gtk {
namespace {

using namespace std::chrono_literals;
using testing::WebViewHarness;

constexpr std::string_view kPage = R"(<!doctype html><html><head><meta charset="utf-8"></head>
<body style="background:#1d4ed8"><p>画面</p></body></html>)";
const EmbeddedFile kFiles[] = {{"index.html", kPage, "text/html; charset=utf-8"}};
const EmbeddedFile* findFile(std::string_view path) {
  for (const auto& file : kFiles) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

// Whether a draw of the view stops before the view's own drawing: the gate's handler ends it.
bool drawStopsAtTheGate(WebKitWebView* view) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(surface);
  gboolean stopped = FALSE;
  g_signal_emit_by_name(view, "draw", cr, &stopped);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return stopped == TRUE;
}

// What the gate was at each load event, seen by a handler connected after it.
struct Seen {
  std::vector<std::pair<WebKitLoadEvent, bool>> events;
};
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  static_cast<Seen*>(data)->events.emplace_back(event, drawingHeld(view));
}

class DrawGate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testing::initGtk()) << "no display: run under scripts/with-display";
    services_ = std::make_unique<velmora::testing::ServicesInTempDir>();
  }
  static void TearDownTestSuite() { services_.reset(); }
  void SetUp() override { harness_ = std::make_unique<WebViewHarness>(findFile, dispatcher_); }
  void TearDown() override { harness_.reset(); }

  static inline std::unique_ptr<velmora::testing::ServicesInTempDir> services_;
  service::Service service_;
  bridge::Dispatcher dispatcher_{service_};
  std::unique_ptr<WebViewHarness> harness_;
};

TEST_F(DrawGate, HoldsTheViewsDrawingThroughTheLoadUntilReleased) {
  WebKitWebView* view = harness_->view();
  EXPECT_FALSE(drawingHeld(view));
  holdDrawing(view);
  holdDrawing(view);  // a second hold is the same gate
  EXPECT_TRUE(drawingHeld(view));
  EXPECT_TRUE(drawStopsAtTheGate(view));

  Seen seen;
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &seen);
  ASSERT_TRUE(harness_->load()) << harness_->lastError();
  g_signal_handlers_disconnect_by_data(view, &seen);
  // Through every stage of a load that went well the gate stays closed.
  ASSERT_FALSE(seen.events.empty());
  EXPECT_EQ(seen.events.back().first, WEBKIT_LOAD_FINISHED);
  for (const auto& [event, held] : seen.events) EXPECT_TRUE(held) << "load event " << event;
  EXPECT_TRUE(drawStopsAtTheGate(view));

  releaseDrawing(view);
  EXPECT_FALSE(drawingHeld(view));
  // Open for good: the view's own drawing runs again, and a later load does not close it.
  EXPECT_FALSE(drawStopsAtTheGate(view));
  releaseDrawing(view);
  ASSERT_TRUE(harness_->load()) << harness_->lastError();
  EXPECT_FALSE(drawingHeld(view));
}

TEST_F(DrawGate, TheEndOfTheWebProcessOpensIt) {
  WebKitWebView* view = harness_->view();
  holdDrawing(view);
  webkit_web_view_load_uri(view, WebViewHarness::kStartUri);
  ASSERT_TRUE(testing::runUntil([&] { return webkit_web_view_get_estimated_load_progress(view) > 0.0; }, 10s));
  webkit_web_view_terminate_web_process(view);
  EXPECT_TRUE(testing::runUntil([&] { return !drawingHeld(view); }, 10s));
  EXPECT_FALSE(drawStopsAtTheGate(view));
}

}  // namespace
}  // namespace velmora::host::gtk

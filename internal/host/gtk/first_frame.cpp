/*
 * Holds back a callback until the page has reported its first frame and the window is shown, or
 * until a timeout after showing. The constructor puts a script into the page, whose messages
 * arrive in onMessage; start() and the timer are the other two ways in. All three lead to
 * State::finish, which lets the callback through once. The shared State lives on the heap, so the
 * pointer given to GLib as callback data stays valid until the destructor has withdrawn both
 * callbacks.
 */
#include "host/gtk/first_frame.h"

#include <array>
#include <string>

#include "platform/startup_trace.h"

namespace velmora::host::gtk {

// What the signal handler, the timer and start() share. It has no lock, since all of them run on
// the main thread.
struct FirstFrameWatch::State {
  WebKitUserContentManager* manager = nullptr;  // a reference is held
  gulong handlerId = 0;
  // Nonzero only while the timer is pending, so that an id GLib has already dropped is never
  // removed again.
  guint fallbackSource = 0;
  bool started = false;  // the window is shown
  bool framed = false;   // the page has drawn its first screen
  bool done = false;
  std::function<void()> afterFirstFrame;

  // Only once the window is shown: before, the data may not be open yet.
  void finish() {
    if (done || !started) return;
    // Set before the callback runs, so a call that comes back here from inside it ends at the
    // check above.
    done = true;
    if (fallbackSource != 0) g_source_remove(fallbackSource);
    fallbackSource = 0;
    if (afterFirstFrame) afterFirstFrame();
  }
};

namespace {

// These texts must match what kScript posts, letter for letter; any other message is ignored.
constexpr std::array<std::string_view, 3> kStages = {"page scripts run", "first screen in the page",
                                                     kFirstFrameStage};

// The frame a screen first appears in is the one after the animation frame that follows its
// insertion; a task queued from that callback runs once the frame has been handed over.
constexpr const char* kScript = R"JS(
(() => {
  const handler = window.webkit.messageHandlers.%HANDLER%;
  const post = (stage) => handler.postMessage(stage);
  if (%TRACE%) document.addEventListener("DOMContentLoaded", () => post("page scripts run"), { once: true });
  addEventListener("velmora:first-screen", () => {
    if (%TRACE%) post("first screen in the page");
    requestAnimationFrame(() => setTimeout(() => post("first frame")));
  }, { once: true });
})();
)JS";

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains the placeholder
  // cannot loop for ever.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* state = static_cast<FirstFrameWatch::State*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // The view returned points at the constant in kStages, not at the message, so it can still be
  // compared after g_free.
  const std::string_view stage = startupStageOf(text);
  // A reload of the page posts its stages again; once the first frame is in, they are no longer
  // traced.
  if (!stage.empty() && !state->framed) platform::traceStartupStage(stage);
  g_free(text);
  if (stage == kFirstFrameStage) {
    state->framed = true;
    state->finish();
  }
}

gboolean onFallback(gpointer data) {
  auto* state = static_cast<FirstFrameWatch::State*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first and finish() does not
  // try to remove it as well.
  state->fallbackSource = 0;
  platform::traceStartupStage("first frame not reported; deferred work started anyway");
  state->finish();
  return G_SOURCE_REMOVE;
}

}  // namespace

std::string firstFrameScript(bool traceStages) {
  std::string script = kScript;
  replaceAll(script, "%HANDLER%", kFirstFrameHandlerName);
  replaceAll(script, "%TRACE%", traceStages ? "true" : "false");
  return script;
}

std::string_view startupStageOf(std::string_view message) {
  for (const std::string_view stage : kStages) {
    if (message == stage) return stage;
  }
  return {};
}

FirstFrameWatch::FirstFrameWatch(WebKitUserContentManager* manager, std::function<void()> afterFirstFrame)
    : state_(std::make_unique<State>()) {
  // The extra reference keeps the manager alive for the disconnect in the destructor, even if the
  // web view has gone by then.
  state_->manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager));
  state_->afterFirstFrame = std::move(afterFirstFrame);
  const std::string signal = std::string("script-message-received::") + kFirstFrameHandlerName;
  // Connected before the handler is registered, so no message can arrive unheard.
  state_->handlerId = g_signal_connect(manager, signal.c_str(), G_CALLBACK(onMessage), state_.get());
  webkit_user_content_manager_register_script_message_handler(manager, kFirstFrameHandlerName);
  const std::string text = firstFrameScript(platform::startupTraceEnabled());
  WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

FirstFrameWatch::~FirstFrameWatch() {
  // Timer and signal both carry the raw State pointer and must be gone before state_ is freed.
  if (state_->fallbackSource != 0) g_source_remove(state_->fallbackSource);
  g_signal_handler_disconnect(state_->manager, state_->handlerId);
  g_object_unref(state_->manager);
}

void FirstFrameWatch::start(unsigned fallbackSeconds) {
  if (state_->started) return;
  state_->started = true;
  // The page was quicker than the window: the work runs now, inside start(), and no timer is
  // needed.
  if (state_->framed) {
    state_->finish();
    return;
  }
  state_->fallbackSource = g_timeout_add_seconds(fallbackSeconds, onFallback, state_.get());
}

}  // namespace velmora::host::gtk

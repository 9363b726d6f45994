/*
 * Turns each report into a script and queues it on the default main context, where runReport
 * evaluates it if the channel is still open. The channel and the queued reports own State together
 * while the sink holds it weakly, so a report still queued when the channel is destroyed finds
 * valid memory and a closed flag.
 */
#include "host/gtk/progress_channel.h"

#include <string>

#include <nlohmann/json.hpp>

#include "base/work.h"
#include "host/gtk/bridge_script.h"

namespace velmora::host::gtk {

struct ProgressChannel::State {
  WebKitWebView* view = nullptr;  // weak; cleared on close or when the view goes
  bool open = true;               // main thread only
};

namespace {

struct PendingReport {
  std::shared_ptr<ProgressChannel::State> state;
  std::string script;
};

gboolean runReport(gpointer data) {
  auto* report = static_cast<PendingReport*>(data);
  if (report->state->open && report->state->view != nullptr) {
    webkit_web_view_evaluate_javascript(report->state->view, report->script.c_str(),
                                        static_cast<gssize>(report->script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

ProgressChannel::ProgressChannel(WebKitWebView* view) : state_(std::make_shared<State>()) {
  state_->view = view;
  // GObject writes null into this field of State when the view goes, so close() must unregister
  // the address before State can be freed.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&state_->view));
  std::weak_ptr<State> weak = state_;
  work::setSink([weak](const work::Report& report) {
    auto state = weak.lock();
    if (!state) return;
    auto* pending = new PendingReport{state, progressScript(report)};
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority; this one puts reports level with ordinary events.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The destroy notify frees the report even if the source is removed without running.
    g_source_set_callback(source, runReport, pending, [](gpointer data) { delete static_cast<PendingReport*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
  });
}

ProgressChannel::~ProgressChannel() { close(); }

void ProgressChannel::close() {
  // The destructor calls this again after an explicit close.
  if (!state_->open) return;
  state_->open = false;
  work::setSink(nullptr);
  if (state_->view != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(state_->view), reinterpret_cast<gpointer*>(&state_->view));
    state_->view = nullptr;
  }
}

}  // namespace velmora::host::gtk

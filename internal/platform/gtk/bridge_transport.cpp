#include "platform/gtk/bridge_transport.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "bridge/dispatcher.h"
#include "platform/gtk/bridge_script.h"

namespace velmora::platform::gtk {

struct BridgeTransport::Channel {
  const bridge::Dispatcher* dispatcher = nullptr;
  WebKitUserContentManager* manager = nullptr;  // a reference is held until close()
  gulong handlerId = 0;
  bool open = true;  // main thread only

  std::atomic<std::size_t> dropped{0};
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;  // calls whose worker has not finished
};

namespace {

using Channel = BridgeTransport::Channel;

// One call in flight. It is created and destroyed on the main thread; the worker only carries
// it and fills in the answer, so the WebKit objects are never touched off the main thread.
struct PendingCall {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::shared_ptr<Channel> channel;
  std::string name;
  std::string args;
  std::string envelope;

  PendingCall(WebKitScriptMessageReply* r, JSCContext* c, std::shared_ptr<Channel> ch)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))), channel(std::move(ch)) {}
  ~PendingCall() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
};

// Main thread: hands the envelope to the page unless the transport has closed meanwhile.
gboolean deliver(gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  if (call->channel->open) {
    JSCValue* value = jsc_value_new_string(call->context, call->envelope.c_str());
    webkit_script_message_reply_return_value(call->reply, value);
    g_object_unref(value);
  } else {
    call->channel->dropped.fetch_add(1);
  }
  return G_SOURCE_REMOVE;
}

void deliverLater(PendingCall* call) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver, call,
                             [](gpointer data) { delete static_cast<PendingCall*>(data); });
}

void runOnWorker(PendingCall* call) {
  const bridge::Reply reply = call->channel->dispatcher->call(call->name, call->args);
  call->envelope = reply.ok ? successEnvelope(reply.value) : errorEnvelope(reply.error);
  std::shared_ptr<Channel> channel = call->channel;
  deliverLater(call);
  std::lock_guard lock(channel->mutex);
  if (--channel->running == 0) channel->idle.notify_all();
}

std::string stringProperty(JSCValue* object, const char* name, bool& ok) {
  JSCValue* property = jsc_value_object_get_property(object, name);
  std::string text;
  if (property != nullptr && jsc_value_is_string(property)) {
    char* raw = jsc_value_to_string(property);
    text = raw;
    g_free(raw);
  } else {
    ok = false;
  }
  if (property != nullptr) g_object_unref(property);
  return text;
}

gboolean onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  auto call = new PendingCall(reply, jsc_value_get_context(message), nullptr);
  // The handler holds the transport's reference; the call keeps the channel alive on its own.
  bool ok = jsc_value_is_object(message);
  if (ok) {
    call->name = stringProperty(message, "name", ok);
    call->args = stringProperty(message, "args", ok);
  }
  if (!ok) {
    // Only the bridge script posts here, and it always sends both texts.
    call->channel = std::shared_ptr<Channel>(channel, [](Channel*) {});
    call->envelope = errorEnvelope("调用格式不对");
    deliver(call);
    delete call;
    return TRUE;
  }
  return TRUE;  // replaced below; see startCall
}

}  // namespace
}  // namespace velmora::platform::gtk

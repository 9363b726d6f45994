#include "host/gtk/bridge_transport.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>

#include "bridge/dispatcher.h"
#include "host/gtk/bridge_script.h"
#include "host/gtk/worker_pool.h"

namespace velmora::host::gtk {

struct BridgeTransport::Channel {
  const bridge::Dispatcher* dispatcher = nullptr;
  WebKitUserContentManager* manager = nullptr;  // a reference is held until close()
  gulong handlerId = 0;
  bool open = true;  // main thread only
  std::string key;   // what the page's own calls carry; see bridgeScript()
  WorkerPool workers;

  std::atomic<std::size_t> dropped{0};
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;  // calls whose worker has not finished
};

namespace {

using Channel = BridgeTransport::Channel;
using ChannelRef = std::shared_ptr<Channel>;

// One call in flight. It is created and destroyed on the main thread; the worker only carries
// it and fills in the envelope, so the WebKit objects are never touched off the main thread.
struct PendingCall {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  ChannelRef channel;
  std::string name;
  std::string args;
  std::string envelope;

  PendingCall(WebKitScriptMessageReply* r, JSCContext* c, ChannelRef ch)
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

// Any thread: the call is delivered and freed on the main thread. An idle source rather than
// g_main_context_invoke, which may run the function at once on a thread that can acquire the
// context (the main thread does not hold it between iterations).
void deliverOnMainThread(PendingCall* call) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, deliver, call, [](gpointer data) { delete static_cast<PendingCall*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void finishWorker(const ChannelRef& channel) {
  std::lock_guard lock(channel->mutex);
  if (--channel->running == 0) channel->idle.notify_all();
}

void runOnWorker(PendingCall* call) {
  const ChannelRef channel = call->channel;
  const bridge::Reply reply = channel->dispatcher->call(call->name, call->args);
  call->envelope = reply.ok ? successEnvelope(reply.value) : errorEnvelope(reply.error);
  deliverOnMainThread(call);
  finishWorker(channel);
}

gboolean onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  const ChannelRef& channel = *static_cast<ChannelRef*>(data);
  auto* call = new PendingCall(reply, jsc_value_get_context(message), channel);
  std::optional<CallMessage> parsed;
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    parsed = parseCallMessage(text);
    g_free(text);
  }
  if (!parsed || !channel->open) {
    // The bridge script always sends a text of that shape.
    call->envelope = errorEnvelope("调用格式不对");
    deliverOnMainThread(call);
    return TRUE;
  }
  call->name = std::move(parsed->name);
  call->args = std::move(parsed->args);
  if (!sameKey(parsed->key, channel->key)) {
    // A child frame, or anything else that is not the page's own bridge script.
    call->envelope = errorEnvelope("调用不是来自程序页面，已拒绝");
    deliverOnMainThread(call);
    return TRUE;
  }
  {
    std::lock_guard lock(channel->mutex);
    ++channel->running;
  }
  try {
    channel->workers.submit([call] { runOnWorker(call); });
  } catch (const std::system_error&) {
    finishWorker(channel);
    call->envelope = errorEnvelope("无法启动调用线程");
    deliverOnMainThread(call);
  }
  return TRUE;
}

}  // namespace

BridgeTransport::BridgeTransport(WebKitUserContentManager* manager, const bridge::Dispatcher& dispatcher)
    : channel_(std::make_shared<Channel>()) {
  channel_->dispatcher = &dispatcher;
  channel_->manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager));
  channel_->key = newCallKey();

  // The top frame only: a child frame gets no window.go, and its own messages lack the key.
  const std::string source = bridgeScript(dispatcher.names(), channel_->key);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  channel_->handlerId = g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(onMessage), new ChannelRef(channel_),
      [](gpointer data, GClosure*) { delete static_cast<ChannelRef*>(data); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandlerName, nullptr);
}

BridgeTransport::~BridgeTransport() { close(); }

void BridgeTransport::close() {
  if (!channel_->open) return;
  channel_->open = false;
  webkit_user_content_manager_unregister_script_message_handler(channel_->manager, kBridgeHandlerName);
  g_signal_handler_disconnect(channel_->manager, channel_->handlerId);
  g_object_unref(channel_->manager);
  channel_->manager = nullptr;
}

void BridgeTransport::waitForCalls() {
  std::unique_lock lock(channel_->mutex);
  channel_->idle.wait(lock, [this] { return channel_->running == 0; });
}

std::size_t BridgeTransport::droppedReplies() const { return channel_->dropped.load(); }

}  // namespace velmora::host::gtk

#include "host/gtk/app_web_view.h"

#include "host/gtk/asset_scheme.h"
#include "host/gtk/web_view_guard.h"

namespace velmora::host::gtk {

void prepareWebKitProcess() {
  // The view draws in software (see below), so the frames it hands over need no GPU buffers;
  // without this the first view spends 100-150 ms setting up EGL only to find out whether they
  // could have been shared as DMA-BUFs, and the web process starts that much later.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

AppWebView createAppWebView(AssetLookup assets, const bridge::Dispatcher& dispatcher) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  registerAssetScheme(context, std::move(assets));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  AppWebView out;
  out.transport = std::make_unique<BridgeTransport>(content, dispatcher);
  out.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  guardWebView(out.view);
  out.progress = std::make_unique<ProgressChannel>(out.view);
  // Drawn in software. The page is forms and tables, and where no GPU is to be had (a virtual
  // display, many office machines) setting up the compositor's GL context alone kept the first
  // frame off the screen for about 200 ms after the page had painted it.
  g_object_set(webkit_web_view_get_settings(out.view), "hardware-acceleration-policy",
               WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  return out;
}

}  // namespace velmora::host::gtk

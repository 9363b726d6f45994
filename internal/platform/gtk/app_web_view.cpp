/*
 * Builds a web view on an ephemeral context, registering the asset scheme before the view exists.
 * The transport and the view share one content manager, which is why it is created separately and
 * handed to both.
 */
#include "platform/gtk/app_web_view.h"

#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/web_view_guard.h"

namespace velmora::platform::gtk {

AppWebView createAppWebView(AssetLookup assets, const bridge::Dispatcher& dispatcher) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  registerAssetScheme(context, std::move(assets));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  AppWebView out;
  out.transport = std::make_unique<BridgeTransport>(content, dispatcher);
  out.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          content, nullptr));
  // The view took its own references at construction, so the local ones end here.
  g_object_unref(content);
  g_object_unref(context);
  guardWebView(out.view);
  return out;
}

}  // namespace velmora::platform::gtk

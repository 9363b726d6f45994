/*
 * Answers the page's requests from a lookup held in memory. registerAssetScheme gives the context
 * a heap copy of the lookup, serve gets it back as its data pointer with each request and turns
 * the URI into a path through assetPathFor, and finish sends the bytes with the policy headers. An
 * unparsable URI, an empty path, an empty lookup and an unknown file all end in the same 404.
 */
#include "host/gtk/asset_scheme.h"

#include <memory>

#include <libsoup/soup.h>

namespace velmora::host::gtk {
namespace {

constexpr std::string_view kNotFound = "Not Found";

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, std::string_view body,
            std::string_view mimeType) {
  // The stream reads the bytes in place and frees nothing, so body must stay valid until WebKit
  // has read it, after this function has returned.
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, reason);
  // A string_view need not end in NUL, which the C calls below rely on.
  const std::string contentType(mimeType);
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", contentType.c_str());
  soup_message_headers_replace(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers

  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetLookup*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string path;
  if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)) {
    const char* host = g_uri_get_host(parsed);
    path = assetPathFor(host != nullptr ? host : "", g_uri_get_path(parsed));
    g_uri_unref(parsed);
  }
  const EmbeddedFile* file = path.empty() || !assets ? nullptr : assets(path);
  if (file == nullptr) {
    finish(request, 404, "Not Found", kNotFound, "text/plain; charset=utf-8");
    return;
  }
  finish(request, 200, "OK", file->data, file->mimeType);
}

}  // namespace

bool isAppUri(std::string_view uri) {
  constexpr std::string_view prefix = "velmora://app/";
  return uri.starts_with(prefix) || uri == "velmora://app";
}

std::string assetPathFor(std::string_view host, std::string_view path) {
  if (host != kAppHost) return {};
  if (path.empty() || path == "/") return "index.html";
  // Folders are refused before the slashes are stripped, so "//" gives "" while "//assets/a.css"
  // becomes "assets/a.css".
  if (path.back() == '/') return {};
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(path);
}

void registerAssetScheme(WebKitWebContext* context, AssetLookup assets) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  // The context owns this copy from here on and frees it through the destroy function below.
  auto* owned = new AssetLookup(std::move(assets));
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve, owned,
                                         [](gpointer p) { delete static_cast<AssetLookup*>(p); });
}

}  // namespace velmora::host::gtk

#pragma once
// Serves the program's embedded files to the web view under its own URI scheme. The page
// lives at velmora://app/; "/" is index.html and "/assets/…" are the files beside it. Every
// answer carries a Content-Security-Policy that lets the page load from its own origin only.
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "host/window_host.h"

namespace velmora::host::gtk {

inline constexpr const char* kAppScheme = "velmora";
inline constexpr const char* kAppHost = "app";
inline constexpr const char* kAppStartUri = "velmora://app/";

// Scripts, styles and images from the page's own origin only; pictures may also be data: URIs
// (the page's icon is one). Nothing may be fetched or posted anywhere else. No frame or worker
// (child-src covers both) may load at all, not even from the page's own origin: the page needs
// none, and a frame would be a second document beside the one the bridge serves.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src 'self'; "
    "frame-src 'none'; child-src 'none'; "
    "object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";

// True for addresses inside the page's own origin (velmora://app/…).
bool isAppUri(std::string_view uri);

// The embedded path that a request for host and (decoded) path names: "/" gives "index.html",
// "/assets/a.js" gives "assets/a.js"; "" when the request names nothing that can be served
// (another host, a folder).
std::string assetPathFor(std::string_view host, std::string_view path);

// Registers the scheme on the context as secure and CORS-enabled (module scripts need both)
// and answers its requests from the lookup: the file with its MIME type, or 404.
void registerAssetScheme(WebKitWebContext* context, AssetLookup assets);

}  // namespace velmora::host::gtk
